// Uncaught errors: the printed report and what each receiver gets, in order.
jsb.setExceptionCallback = function (message, stack) {
    log("jsb.setExceptionCallback: " + message + " | " + stack);
};
jsb.onError(function (location, message, stack) {
    log("onError: " + location + " | " + message + " | " + stack);
});
window.__errorHandler = function (file, line, message, stack) {
    log("__errorHandler: " + [file, line, typeof line, message, stack].join(" | "));
};

function inner() { throw new Error("deep"); }
function outer() { inner(); }
testing.evalString("outer();", "nested.js");
testing.evalString("throw new TypeError('at top');", "game/temp/quick-scripts/dst/top.js");
testing.evalString("throw 'a string';");
testing.evalString("(function () { throw new Error('anonymous'); })();", "anon.js");

delete window.__errorHandler;
testing.evalString("null.x;", "no-handler.js");
window.__errorHandler = 5;
testing.evalString("undefined();", "handler-not-a-function.js");
delete window.__errorHandler;

try { testing.evalString("throw new Error('caught inside evalString');", "inner.js"); } catch (e) { log("never reaches the script"); }
log("the file goes on");
throw new Error("uncaught at the end of the file");
