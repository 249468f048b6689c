// Every uniform and constant-attribute setter, seen in the colours they draw and read back.
oracleScene("uniforms_attributes", function (G, out) {
    var vs = "attribute vec2 a_pos; attribute vec4 a_c1; attribute vec4 a_c2; attribute vec4 a_c3;" +
        "attribute vec4 a_c4; uniform vec2 u_size; uniform mat2 u_m2; uniform mat3 u_m3; uniform mat4 u_m4;" +
        "varying vec4 v_attr;" +
        "void main() { v_attr = a_c1 * 0.25 + a_c2 * 0.5 + a_c3 + a_c4 * 0.125" +
        "  + vec4(u_m2[1], u_m3[2].xy) * 0.01 + u_m4[3] * 0.01;" +
        "  gl_Position = vec4(a_pos / u_size * 2.0 - 1.0, 0.0, 1.0); }";
    var fs = "precision mediump float; uniform int u_mode; uniform float u_f1; uniform vec2 u_f2;" +
        "uniform vec3 u_f3; uniform vec4 u_f4; uniform int u_i1; uniform ivec2 u_i2; uniform ivec3 u_i3;" +
        "uniform ivec4 u_i4; uniform float u_fa[3]; uniform bool u_b; varying vec4 v_attr;" +
        "void main() {" +
        "  if (u_mode == 0) gl_FragColor = vec4(u_f1, u_f2, u_f3.z);" +
        "  else if (u_mode == 1) gl_FragColor = u_f4 * (u_b ? 1.0 : 0.5);" +
        "  else if (u_mode == 2) gl_FragColor = vec4(float(u_i1), float(u_i2.y), float(u_i3.z), float(u_i4.w)) / 8.0;" +
        "  else if (u_mode == 3) gl_FragColor = vec4(u_fa[0], u_fa[1], u_fa[2], 1.0);" +
        "  else gl_FragColor = v_attr; }";
    var program = oracleProgram(G, vs, fs, ["a_pos", "a_c1", "a_c2", "a_c3", "a_c4"]);
    G.useProgram(program);
    function at(name) { return G.getUniformLocation(program, name); }
    G.uniform2fv(at("u_size"), new Float32Array([G.drawingBufferWidth, G.drawingBufferHeight]));
    var rects = [];
    for (var k = 0; k < 8; ++k) {
        rects.push([(k % 4) * 8, Math.floor(k / 4) * 8, 6, 6]);
    }
    var buffer = G.createBuffer();
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    var data = [];
    rects.forEach(function (r) { data = data.concat(oracleRectVertices(r[0], r[1], r[2], r[3])); });
    G.bufferData(G.ARRAY_BUFFER, new Float32Array(data), G.STATIC_DRAW);
    G.enableVertexAttribArray(0);
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 0);
    var mode = at("u_mode");
    var draw = 0;
    function drawWith(m) {
        G.uniform1i(mode, m);
        G.drawArrays(G.TRIANGLES, 6 * draw++, 6);
    }
    G.uniform1f(at("u_f1"), 0.25);
    G.uniform2f(at("u_f2"), 0.5, 0.75);
    G.uniform3f(at("u_f3"), 0.1, 0.2, 0.3);
    drawWith(0);
    G.uniform1fv(at("u_f1"), [0.75]);
    G.uniform3fv(at("u_f3"), new Float32Array([0.4, 0.5, 0.6]));
    drawWith(0);
    G.uniform4f(at("u_f4"), 0.2, 0.4, 0.6, 0.8);
    G.uniform1i(at("u_b"), 1);
    drawWith(1);
    G.uniform4fv(at("u_f4"), [0.9, 0.7, 0.5, 0.3]);
    G.uniform1iv(at("u_b"), new Int32Array([0]));
    drawWith(1);
    G.uniform1i(at("u_i1"), 3);
    G.uniform2i(at("u_i2"), 1, 5);
    G.uniform3i(at("u_i3"), 1, 2, 6);
    G.uniform4i(at("u_i4"), 1, 2, 3, 7);
    drawWith(2);
    G.uniform2iv(at("u_i2"), [4, 2]);
    G.uniform3iv(at("u_i3"), new Int32Array([0, 0, 4]));
    G.uniform4iv(at("u_i4"), [0, 0, 0, 1]);
    drawWith(2);
    G.uniform1fv(at("u_fa"), new Float32Array([0.3, 0.6, 0.9]));
    G.uniformMatrix2fv(at("u_m2"), false, [1, 2, 3, 4]);
    G.uniformMatrix3fv(at("u_m3"), false, new Float32Array([1, 2, 3, 4, 5, 6, 7, 8, 9]));
    G.uniformMatrix4fv(at("u_m4"), false, new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 8]));
    drawWith(3);
    G.vertexAttrib1f(1, 0.4);
    G.vertexAttrib2f(2, 0.2, 0.6);
    G.vertexAttrib3f(3, 0.1, 0.1, 0.1);
    G.vertexAttrib4f(4, 0.8, 0.8, 0.8, 0.8);
    G.vertexAttrib1fv(1, [0.8]);
    G.vertexAttrib2fv(2, new Float32Array([0.1, 0.3]));
    G.vertexAttrib3fv(3, [0.05, 0.1, 0.15]);
    G.vertexAttrib4fv(4, new Float32Array([0.4, 0.4, 0.8, 1.6]));
    drawWith(4);
    out.value("f3", G.getUniform(program, at("u_f3")));
    out.value("i2", G.getUniform(program, at("u_i2")));
    out.value("b", G.getUniform(program, at("u_b")));
    out.value("m2", G.getUniform(program, at("u_m2")));
    out.value("m4", G.getUniform(program, at("u_m4")));
    out.value("fa", G.getUniform(program, at("u_fa")));
    out.value("attrib 4", G.getVertexAttrib(4, G.CURRENT_VERTEX_ATTRIB));
    out.value("attrib 0 enabled", G.getVertexAttrib(0, G.VERTEX_ATTRIB_ARRAY_ENABLED));
    out.value("attrib 0 buffer", G.getVertexAttrib(0, G.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
    out.value("attrib 0 stride", G.getVertexAttrib(0, G.VERTEX_ATTRIB_ARRAY_STRIDE));
    out.value("attrib 0 offset", G.getVertexAttribOffset(0, G.VERTEX_ATTRIB_ARRAY_POINTER));
    out.value("active uniforms", G.getProgramParameter(program, G.ACTIVE_UNIFORMS));
    out.value("active attributes", G.getProgramParameter(program, G.ACTIVE_ATTRIBUTES));
    out.value("attribute location", G.getAttribLocation(program, "a_c3"));
    out.value("missing uniform", G.getUniformLocation(program, "u_nothing"));
    out.param("current program", G.CURRENT_PROGRAM);
    out.error("no error");
});
