// Shader programs for the script tests that draw through __gl.

// A program linked from the two shader sources, with attribute i bound to attributes[i]; asserts
// that it links.
function linkProgram(gl, vertexSource, fragmentSource, attributes) {
    const shaders = [[0x8B31, vertexSource], [0x8B30, fragmentSource]].map(function (s) {
        const shader = gl.createShader(s[0]);
        gl.shaderSource(shader, s[1]);
        gl.compileShader(shader);
        return shader;
    });
    const program = gl.createProgram();
    shaders.forEach(function (shader) { gl.attachShader(program, shader); });
    attributes.forEach(function (name, i) { gl.bindAttribLocation(program, i, name); });
    gl.linkProgram(program);
    assertEq(gl.getProgramParameter(program, 0x8B82), true, "program links: " + gl.getProgramInfoLog(program));
    return program;
}
