// The context object itself: one instance of its class whose functions are plain properties, kept
// fast (a dictionary of 135 names costs a hash probe at every gl.x), and called on any receiver.
var gl = __gl;

(function contextIsAFastInstanceOfItsClass() {
    assert(%HasFastProperties(gl), "the 135 functions are fast properties");
    assert(gl instanceof WebGLRenderingContext, "an instance of WebGLRenderingContext");
    assertEq(Object.getPrototypeOf(gl), WebGLRenderingContext.prototype, "its class's prototype");
    gl.clearColor(0, 0, 0, 1);
    assert(%HasFastProperties(gl), "still fast after calls");
})();

(function functionsAreTheSamePlainFunctionsOnAnyReceiver() {
    assertEq(gl.clear.name, "", "functions carry no name of their own");
    assertEq(typeof gl.getError, "function", "a function");
    assertEq(Object.getOwnPropertyDescriptor(gl, "clear").writable, true, "writable");
    assertEq(Object.getOwnPropertyDescriptor(gl, "clear").enumerable, true, "enumerable");
    var getError = gl.getError;
    assertEq(getError(), 0, "called without the context");
    assertEq(gl.getError.call({}), 0, "called on another object");
    gl.enable(0x1234);
    assertEq(getError.call(null), 0x0500, "a detached call sees the same pending error");
})();
