// The screen's framebuffer (a framebuffer object of the host's, not GL name 0) stays the screen:
// nothing can be attached to it, and deleting the bound framebuffer (by call, by batch or by the
// collector) leaves the screen bound rather than GL's name 0.
var gl = __gl;

function clearShows(rgba, what) {
    gl.clearColor(rgba[0] / 255, rgba[1] / 255, rgba[2] / 255, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    assertPixel(5, 5, [rgba[0], rgba[1], rgba[2], 255], what);
}

(function attachingToTheScreenIsRefused() {
    gl.bindFramebuffer(GL.FRAMEBUFFER, null);
    var texture = gl.createTexture();
    gl.bindTexture(0x0DE1, texture);
    gl.texImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, GL.UNSIGNED_BYTE, null, 0);
    gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, 0x0DE1, texture, 0);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "a texture attached to the screen");
    gl.framebufferRenderbuffer(GL.FRAMEBUFFER, 0x8D00, GL.RENDERBUFFER, null); // DEPTH_ATTACHMENT
    assertEq(gl.getError(), GL.INVALID_OPERATION, "a renderbuffer attached to the screen");
    clearShows([10, 200, 30], "the screen keeps its colour buffer");
    // A framebuffer of the script's still takes attachments.
    var framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, 0x0DE1, texture, 0);
    assertEq(gl.getError(), GL.NO_ERROR, "attaching to a framebuffer object");
    gl.deleteFramebuffer(framebuffer);
})();

(function deletingTheBoundFramebufferBindsTheScreen() {
    var byCall = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, byCall);
    gl.deleteFramebuffer(byCall);
    clearShows([200, 10, 10], "after deleteFramebuffer");
    var byBatch = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, byBatch);
    gl._flushCommands(2, new Float32Array([27, byBatch._id]), 1);
    clearShows([10, 10, 200], "after the batch's delete");
    // An unbound framebuffer's deletion leaves the binding alone.
    var other = gl.createFramebuffer();
    var bound = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, bound);
    gl.deleteFramebuffer(other);
    assertEq(gl.getParameter(0x8CA6), bound, "the bound framebuffer stays bound");
    gl.bindFramebuffer(GL.FRAMEBUFFER, null);
})();

(function collectingTheBoundFramebufferBindsTheScreen() {
    (function () {
        gl.bindFramebuffer(GL.FRAMEBUFFER, gl.createFramebuffer());
    })();
    __test.gc();
    __test.endFrame();
    clearShows([120, 60, 240], "after the collector deleted it");
})();
