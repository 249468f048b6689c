// Render state: clearing into the main framebuffer, the WebGL checks and the single error slot.
var gl = __gl;

(function clearReachesTheMainFramebuffer() {
    gl.clearColor(1, 0, 0, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    assertPixel(0, 0, [255, 0, 0, 255], "cleared red");
    gl.enable(GL.SCISSOR_TEST);
    gl.scissor(0, 0, 8, 8);
    gl.clearColor(0, 0, 1, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    gl.disable(GL.SCISSOR_TEST);
    assertPixel(0, 31, [0, 0, 255, 255], "scissored corner is blue (bottom-left)");
    assertPixel(31, 0, [255, 0, 0, 255], "outside the scissor box stays red");
    assertEq(gl.getError(), GL.NO_ERROR, "no error after valid calls");
})();

(function validationStoresTheDocumentedCodes() {
    var cases = [
        [function () { gl.enable(0x1234); }, GL.INVALID_ENUM, "enable unknown cap"],
        [function () { gl.enable(null); }, GL.INVALID_ENUM, "enable(null)"],
        [function () { gl.enable(true); }, GL.INVALID_ENUM, "enable(true) is cap 1"],
        [function () { gl.depthRange(1, 0); }, GL.INVALID_OPERATION, "inverted depth range"],
        [function () { gl.depthRange(0.5, 0.5); }, GL.NO_ERROR, "equal depth range"],
        [function () { gl.blendFunc(GL.CONSTANT_COLOR, GL.CONSTANT_ALPHA); }, GL.INVALID_OPERATION, "mixed factors"],
        [function () { gl.blendFunc(GL.ONE_MINUS_CONSTANT_ALPHA, GL.CONSTANT_COLOR); }, GL.INVALID_OPERATION, "mixed, reversed"],
        [function () { gl.blendFunc(GL.CONSTANT_COLOR, GL.ONE_MINUS_CONSTANT_COLOR); }, GL.NO_ERROR, "same group"],
        [function () { gl.blendFuncSeparate(GL.ONE, GL.ZERO, GL.CONSTANT_COLOR, GL.CONSTANT_ALPHA); }, GL.NO_ERROR, "alpha pair unchecked"],
        [function () { gl.blendEquation(0x8007); }, GL.INVALID_ENUM, "blend equation MIN is not WebGL 1"],
        [function () { gl.blendEquationSeparate(GL.FUNC_ADD, 0); }, GL.INVALID_ENUM, "bad alpha equation"],
        [function () { gl.enable("x"); }, GL.NO_ERROR, "conversion failure stores nothing"],
        [function () { gl.depthRange(true, 1); }, GL.NO_ERROR, "boolean float fails conversion"],
        [function () { gl.finish(1); }, GL.NO_ERROR, "wrong count stores nothing"],
    ];
    cases.forEach(function (c) {
        c[0]();
        assertEq(gl.getError(), c[1], c[2]);
    });
})();

(function errorSlotHoldsOnlyTheLastCode() {
    gl.enable(0x1234);
    gl.depthRange(1, 0);
    assertEq(gl.getError(1), undefined, "getError with an argument fails");
    assertEq(gl.getError(), GL.INVALID_OPERATION, "later code replaces the pending one");
    assertEq(gl.getError(), GL.NO_ERROR, "slot is cleared after reading");
})();

(function glErrorsAreConsumedOrLeftQueued() {
    assertEq(gl.disable(0x1234), undefined, "disable of an unknown cap fails in GL");
    assertEq(gl.getError(), GL.NO_ERROR, "the checked GL error was consumed");
    assertEq(gl.isEnabled(0x1234), false, "isEnabled answers false");
    assertEq(gl.getError(), GL.INVALID_ENUM, "unchecked GL error stays queued for getError");
    assertEq(gl.isEnabled(GL.BLEND), false, "blend starts disabled");
    gl.enable(GL.BLEND);
    assertEq(gl.isEnabled(GL.BLEND), true, "blend enabled");
    gl.disable(GL.BLEND);
})();

(function contextCarriesTheFunctionsInOrder() {
    var names = Object.keys(gl);
    assertEq(names.length, 135, "135 functions");
    assertEq(names[0], "getSupportedExtensions", "first");
    assertEq(names[4], "bindBuffer", "fifth");
    assertEq(names[134], "_flushCommands", "last");
})();
