// Buffers, attributes and draw checks, object records and their finalizers.
var gl = __gl;

(function attributePointerNeedsAnArrayBuffer() {
    gl.bindBuffer(GL.ARRAY_BUFFER, null);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 64);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "no ARRAY_BUFFER: refused, offset never reaches GL as a pointer");
})();

(function bufferAndAttributeChecks() {
    var b = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, b);
    var cases = [
        [function () { gl.bufferData(0x1234, 64, GL.STATIC_DRAW); }, GL.INVALID_ENUM, "bufferData target"],
        [function () { gl.bufferData(GL.ARRAY_BUFFER, 64, 0); }, GL.INVALID_ENUM, "bufferData usage"],
        [function () { gl.bufferData(GL.ARRAY_BUFFER, 120, GL.STATIC_DRAW); }, GL.NO_ERROR, "bufferData size"],
        [function () { gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 256, 0); }, GL.INVALID_VALUE, "stride 256"],
        [function () { gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 2); }, GL.INVALID_OPERATION, "FLOAT offset 2"],
        [function () { gl.vertexAttribPointer(0, 4, GL.UNSIGNED_INT, false, 0, 0); }, GL.INVALID_ENUM, "UNSIGNED_INT"],
        [function () { gl.vertexAttribPointer(0, 3, GL.UNSIGNED_BYTE, true, 3, 1); }, GL.NO_ERROR, "bytes unaligned ok"],
        [function () { gl.vertexAttrib4fv(1, [1, 2]); }, GL.INVALID_VALUE, "too few values for vertexAttrib4fv"],
        [function () { gl.drawArrays(GL.TRIANGLES, -1, 3); }, GL.INVALID_VALUE, "negative first"],
        [function () { gl.drawArrays(GL.TRIANGLES, 0, 3); }, GL.INVALID_OPERATION, "no program"],
        [function () { gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_INT, 0); }, GL.INVALID_ENUM, "index type"],
        [function () { gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 3); }, GL.INVALID_OPERATION, "odd offset"],
        [function () { gl.drawElements(GL.TRIANGLES, -1, GL.UNSIGNED_SHORT, 0); }, GL.INVALID_VALUE, "negative count"],
    ];
    cases.forEach(function (c) {
        c[0]();
        assertEq(gl.getError(), c[1], c[2]);
    });
    assertEq(gl.getBufferParameter(GL.ARRAY_BUFFER, GL.BUFFER_SIZE), 120, "buffer size");
    gl.vertexAttribPointer(2, 2, GL.FLOAT, false, 12, 8);
    assertEq(gl.getVertexAttribOffset(2, GL.VERTEX_ATTRIB_ARRAY_POINTER), 8, "offset read back");
    assertEq(gl.getVertexAttrib(2, GL.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), b, "the same buffer object");
    assertEq(gl.getVertexAttrib(2, GL.CURRENT_VERTEX_ATTRIB).length, 4, "current attribute is 4 floats");
    gl.deleteBuffer(b);
    assertEq(gl.getVertexAttrib(2, GL.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), null, "deleted buffer gives null");
    assertEq(gl.getError(), GL.NO_ERROR, "no stray error");
})();

(function recordsAndKinds() {
    var t = gl.createTexture();
    gl.bindTexture(0x0DE1, t); // a GL name becomes an object when first bound
    assert(t instanceof WebGLTexture && t instanceof WebGLObject, "class chain");
    assertEq(gl.isTexture(t), true, "live texture");
    assertEq(gl.isBuffer(t), false, "wrong kind answers false");
    var id = t._id;
    gl.deleteTexture(t);
    assertEq(gl.isTexture(t), false, "deleted");
    assertEq(t._id, id, "_id property unchanged");
    gl.deleteTexture(t);
    assertEq(gl.getError(), GL.NO_ERROR, "second delete is harmless");
    assertEq(gl.deleteProgram(new WebGLProgram()), undefined, "object without record is refused");
    assertEq(gl.deleteBuffer(__gl), undefined, "foreign object is refused");
    assertEq(gl.createShader(0x1234), undefined, "bad shader type");
    assertEq(gl.getError(), GL.INVALID_ENUM, "shader type code");
    var sh = gl.createShader(GL.VERTEX_SHADER);
    assertEq(gl.isShader(sh), true, "shader");
    gl.deleteShader(sh);
    assertEq(gl.isShader(sh), false, "shader deleted");
})();

(function droppedObjectsAreDeletedAtEndOfFrame() {
    var names = [];
    (function () {
        for (var i = 0; i < 4; ++i) {
            names.push(gl.createBuffer()._id);
        }
    })();
    names.forEach(function (n) { assertEq(__test.glIsBuffer(n), false, "not yet bound: glIsBuffer is false"); });
    var bound = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, bound);
    var boundName = bound._id;
    bound = null;
    __test.gc();
    assertEq(__test.glIsBuffer(boundName), true, "collected but not yet destroyed");
    __test.endFrame();
    assertEq(__test.glIsBuffer(boundName), false, "GL buffer deleted by the finalizer at end of frame");
    var kept = gl.createTexture();
    gl.bindTexture(0x0DE1, kept);
    __test.expectDeletedAtCleanup("texture", kept._id);
    globalThis.keptTexture = kept;
})();
