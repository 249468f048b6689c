// The draw checks: only the attributes the current program reads are checked, as WebGL 1 checks
// them, and every range sum is overflow-safe in the functions and in the batched commands alike.
var gl = __gl;
var TRIANGLE_FAN = 6, POINTS = 0;

function batch(commands) {
    var flat = [];
    commands.forEach(function (c) { flat = flat.concat(c); });
    var data = new Float32Array(flat);
    gl._flushCommands(data.length, data, commands.length);
}

var twoAttributes = linkProgram(gl,
    "attribute vec2 pos; attribute vec4 col; varying vec4 v;" +
    " void main() { v = col; gl_Position = vec4(pos, 0.0, 1.0); gl_PointSize = 1.0; }",
    "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }",
    ["pos", "col"]);
var positionOnly = linkProgram(gl,
    "attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); gl_PointSize = 1.0; }",
    "precision mediump float; void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }",
    ["pos"]);

function arrayBuffer(values) {
    var b = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, b);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array(values), GL.STATIC_DRAW);
    return b;
}

// Program A draws with a three-vertex colour buffer; program B, which reads no colour, then draws
// four vertices while attribute 1 stays enabled, as widely used libraries leave it.
(function attributesOfAnotherProgramDoNotStopADraw() {
    var quad = arrayBuffer([-1, -1, 1, -1, 1, 1, -1, 1]);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(0);
    arrayBuffer([1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1]);
    gl.vertexAttribPointer(1, 4, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(1);
    gl.useProgram(twoAttributes);
    gl.drawArrays(GL.TRIANGLES, 0, 3);
    assertEq(gl.getError(), GL.NO_ERROR, "program A within its colour buffer");
    gl.drawArrays(TRIANGLE_FAN, 0, 4);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "program A reads a fourth colour: refused");

    gl.useProgram(positionOnly);
    var indices = gl.createBuffer();
    gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
    gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 0, 2, 3]), GL.STATIC_DRAW);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    gl.drawElements(GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 0);
    assertEq(gl.getError(), GL.NO_ERROR, "program B's elements over four vertices");
    assertPixel(2, 2, [0, 0, 255, 255], "drawn");
    gl.drawArrays(TRIANGLE_FAN, 0, 4);
    assertEq(gl.getError(), GL.NO_ERROR, "program B's fan over four vertices");
    batch([[38, TRIANGLE_FAN, 0, 4], [39, GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 0]]);
    assertEq(gl.getError(), GL.NO_ERROR, "the same draws batched");
    gl.drawArrays(TRIANGLE_FAN, 0, 5);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "but program B's own attribute is still checked");
    gl.disableVertexAttribArray(1);
})();

// Offsets so large that offset + size * count leaves 64 bits: refused as out of range, never
// wrapped round into range (which would let GL or the index scan read far outside the buffer).
(function hugeOffsetsAreRefused() {
    gl.useProgram(positionOnly);
    arrayBuffer([-1, -1, 1, -1, 1, 1, -1, 1]);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    var indices = gl.createBuffer();
    gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
    gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint8Array([0, 1, 2, 3]), GL.STATIC_DRAW);
    var cases = [
        [[[39, GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 1e30]], "batched drawElements at offset 1e30"],
        [[[39, GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 9.2e18]], "batched drawElements near INT64_MAX"],
        [[[96, 0, 2, GL.UNSIGNED_BYTE, 0, 0, 1e30], [38, POINTS, 0, 3]], "batched attribute at offset 1e30"],
        [[[96, 0, 2, GL.UNSIGNED_BYTE, 0, 252, 0], [38, POINTS, 0, 2147483647]], "stride times a huge count"],
    ];
    cases.forEach(function (c) {
        batch(c[0]);
        assertEq(gl.getError(), GL.INVALID_OPERATION, c[1]);
        gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    });
    gl.vertexAttribPointer(0, 2, GL.UNSIGNED_BYTE, false, 0, 2147483646);
    gl.drawArrays(POINTS, 0, 3);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "function: attribute offset past the buffer");
    gl.drawElements(GL.TRIANGLES, 2147483647, GL.UNSIGNED_BYTE, 2147483646);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "function: indices past the buffer");
    gl.disableVertexAttribArray(0);
    gl.useProgram(null);
})();

// What the draw checks keep of the program and of each attribute's buffer follows GL: a relinked
// program is checked with its new attribute locations (linked by function or batched), and an
// attribute whose buffer was deleted reads none until it is pointed again.
(function drawChecksFollowRelinksAndDeletedBuffers() {
    var relinkedBy = [
        ["function", function (p) { gl.linkProgram(p); }],
        ["batch", function (p) { batch([[50, p._id]]); }],
    ];
    relinkedBy.forEach(function (c) {
        var program = linkProgram(gl,
            "attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); gl_PointSize = 1.0; }",
            "precision mediump float; void main() { gl_FragColor = vec4(1.0); }",
            ["pos"]);
        gl.useProgram(program);
        arrayBuffer([-1, -1, 1, -1, 1, 1, -1, 1]);
        gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
        gl.enableVertexAttribArray(0);
        arrayBuffer([0, 0, 1, 1]);
        gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 0, 0);
        gl.enableVertexAttribArray(1);
        gl.drawArrays(TRIANGLE_FAN, 0, 4);
        assertEq(gl.getError(), GL.NO_ERROR, c[0] + ": attribute 1 is not read yet");
        gl.bindAttribLocation(program, 1, "pos");
        c[1](program);
        gl.drawArrays(TRIANGLE_FAN, 0, 4);
        assertEq(gl.getError(), GL.INVALID_OPERATION, c[0] + ": relinked, pos reads the two-vertex buffer");
        gl.disableVertexAttribArray(1);
        gl.useProgram(null);
        gl.deleteProgram(program);
    });

    gl.useProgram(positionOnly);
    var old = arrayBuffer([-1, -1, 1, -1, 1, 1]);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(0);
    gl.deleteBuffer(old);
    arrayBuffer([-1, -1, 1, -1, 1, 1, -1, 1]);
    gl.drawArrays(GL.TRIANGLES, 0, 3);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "the attribute lost its buffer with the delete");
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    gl.drawArrays(TRIANGLE_FAN, 0, 4);
    assertEq(gl.getError(), GL.NO_ERROR, "pointed at the new buffer");
    gl.disableVertexAttribArray(0);
    gl.useProgram(null);
})();

// A draw that passed is checked again after any change to what it reads, never waved through on
// the strength of the pass: each change below makes the same three-vertex draw read past a buffer.
(function aPassedDrawIsCheckedAgainAfterEachChange() {
    var bufferOf = {};
    function setUp() {
        bufferOf.pos = arrayBuffer([-1, -1, 1, -1, 1, 1]);
        gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
        gl.enableVertexAttribArray(0);
        bufferOf.col = arrayBuffer([1, 0, 0, 1, 1, 0, 0, 1]);
        gl.vertexAttribPointer(1, 4, GL.FLOAT, false, 0, 0);
        gl.disableVertexAttribArray(1);
        gl.useProgram(twoAttributes);
    }
    var changes = [
        ["a smaller store", function () {
            gl.bindBuffer(GL.ARRAY_BUFFER, bufferOf.pos);
            gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1]), GL.STATIC_DRAW);
        }],
        ["a later offset", function () {
            gl.bindBuffer(GL.ARRAY_BUFFER, bufferOf.pos);
            gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 8);
        }],
        ["the buffer deleted", function () { gl.deleteBuffer(bufferOf.pos); }],
        ["a two-vertex attribute enabled", function () { gl.enableVertexAttribArray(1); }],
        ["a program reading it", function () {
            gl.enableVertexAttribArray(1);
            gl.useProgram(positionOnly);
            gl.drawArrays(GL.TRIANGLES, 0, 3);
            gl.useProgram(twoAttributes);
        }],
    ];
    var drawnBy = [
        ["function", function () { gl.drawArrays(GL.TRIANGLES, 0, 3); }],
        ["batch", function () { batch([[38, GL.TRIANGLES, 0, 3]]); }],
    ];
    drawnBy.forEach(function (d) {
        changes.forEach(function (c) {
            setUp();
            d[1]();
            d[1]();
            assertEq(gl.getError(), GL.NO_ERROR, d[0] + ", before " + c[0] + ": drawn");
            c[1]();
            assertEq(gl.getError(), GL.NO_ERROR, d[0] + ": " + c[0] + " is allowed");
            d[1]();
            assertEq(gl.getError(), GL.INVALID_OPERATION, d[0] + ", after " + c[0] + ": refused");
            gl.disableVertexAttribArray(0);
            gl.disableVertexAttribArray(1);
            gl.useProgram(null);
        });
    });
})();
