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

// A game's state when the VM restarts: one object of every kind, held by script variables and in
// use (program current with its shaders attached, buffer feeding an attribute, texture and
// renderbuffer attached to the bound framebuffer). Engine cleanup must delete every GL object, not
// leave any of them only flagged for deletion because GL still holds it.
(function everyKindInUseIsDeletedAtCleanup() {
    var vs = gl.createShader(GL.VERTEX_SHADER);
    gl.shaderSource(vs, "attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }");
    gl.compileShader(vs);
    var fs = gl.createShader(GL.FRAGMENT_SHADER);
    gl.shaderSource(fs, "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    gl.compileShader(fs);
    var program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.bindAttribLocation(program, 0, "a_pos");
    gl.linkProgram(program);
    gl.useProgram(program);
    var buffer = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, buffer);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), GL.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    var texture = gl.createTexture();
    gl.bindTexture(0x0DE1, texture);
    gl.texImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, GL.UNSIGNED_BYTE, null, 0);
    var renderbuffer = gl.createRenderbuffer();
    gl.bindRenderbuffer(GL.RENDERBUFFER, renderbuffer);
    gl.renderbufferStorage(GL.RENDERBUFFER, 0x81A5, 4, 4); // DEPTH_COMPONENT16
    var framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, 0x0DE1, texture, 0);
    gl.framebufferRenderbuffer(GL.FRAMEBUFFER, 0x8D00, GL.RENDERBUFFER, renderbuffer); // DEPTH_ATTACHMENT
    assertEq(gl.checkFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_COMPLETE, "render target complete");
    gl.drawArrays(GL.TRIANGLES, 0, 3);
    assertEq(gl.getError(), GL.NO_ERROR, "the scene draws");
    var kept = [
        ["shader", vs, gl.isShader], ["shader", fs, gl.isShader], ["program", program, gl.isProgram],
        ["buffer", buffer, gl.isBuffer], ["texture", texture, gl.isTexture],
        ["renderbuffer", renderbuffer, gl.isRenderbuffer], ["framebuffer", framebuffer, gl.isFramebuffer],
    ];
    kept.forEach(function (k) {
        assertEq(k[2].call(gl, k[1]), true, k[0] + " live before cleanup");
        __test.expectDeletedAtCleanup(k[0], k[1]._id);
    });
    globalThis.keptAtRestart = kept;
})();
