// Every VM starts with the GL state the binding caches at its defaults, whatever the last VM left:
// otherwise an attribute left enabled keeps an offset into a buffer the old VM deleted, which GL
// then reads as a client-memory address. Runs over two engine starts.
var gl = __gl;
var MAX_ATTRIBS = 0x8869, ARRAY_BUFFER_BINDING = 0x8894, ELEMENT_ARRAY_BUFFER_BINDING = 0x8895;
var TEXTURE_BINDING_2D = 0x8069, ACTIVE_TEXTURE = 0x84E0, TEXTURE0 = 0x84C0, TEXTURE_2D = 0x0DE1;
var VERTEX_ATTRIB_ARRAY_ENABLED = 0x8622;

(function startsFromDefaults() {
    var attributes = gl.getParameter(MAX_ATTRIBS);
    for (var i = 0; i < attributes; ++i) {
        assertEq(gl.getVertexAttrib(i, VERTEX_ATTRIB_ARRAY_ENABLED), false, "attribute array " + i + " disabled");
    }
    assertEq(gl.getParameter(ARRAY_BUFFER_BINDING), null, "no array buffer");
    assertEq(gl.getParameter(ELEMENT_ARRAY_BUFFER_BINDING), null, "no element buffer");
    assertEq(gl.getParameter(ACTIVE_TEXTURE), TEXTURE0, "texture unit 0 active");
    gl.activeTexture(TEXTURE0 + 3);
    assertEq(gl.getParameter(TEXTURE_BINDING_2D), null, "no texture on unit 3");
    gl.activeTexture(TEXTURE0);
})();

(function drawWithAConstantAttribute() {
    var program = linkProgram(gl,
        "attribute vec2 pos; attribute vec4 col; varying vec4 v;" +
        " void main() { v = col; gl_Position = vec4(pos, 0.0, 1.0); }",
        "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }",
        ["pos", "col"]);
    gl.useProgram(program);
    var positions = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, positions);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), GL.STATIC_DRAW);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(0);
    gl.vertexAttrib4f(1, 0, 1, 0, 1);
    gl.drawArrays(GL.TRIANGLES, 0, 3);
    assertEq(gl.getError(), GL.NO_ERROR, "attribute 1 comes from its constant value");
    assertPixel(16, 16, [0, 255, 0, 255], "drawn green");
})();

// What a game leaves behind at __restartVM: attribute 1 fed from a buffer at offset 64, a texture on
// unit 3, an element buffer bound.
(function leaveStateBehind() {
    var buffer = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, buffer);
    gl.bufferData(GL.ARRAY_BUFFER, 256, GL.STATIC_DRAW);
    gl.vertexAttribPointer(1, 4, GL.FLOAT, false, 0, 64);
    gl.enableVertexAttribArray(1);
    var indices = gl.createBuffer();
    gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
    gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2]), GL.STATIC_DRAW);
    var texture = gl.createTexture();
    gl.activeTexture(TEXTURE0 + 3);
    gl.bindTexture(TEXTURE_2D, texture);
    assertEq(gl.getError(), GL.NO_ERROR, "state left behind");
})();
