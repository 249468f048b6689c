// A jsb.onError callback that throws while an uncaught exception is reported: its failure is
// contained, the report goes on to __errorHandler, and the callback's own exception is not
// reported again.
var handled = [];
window.__errorHandler = function (file, line, message) { handled.push(String(message)); };
var calls = 0;
jsb.onError(function () {
    calls++;
    throw new Error("callback fails");
});

testing.evalString("throw new Error('original');", "original.js");
assertEq(calls, 1, "the callback ran once");
assertEq(handled.length, 1, "one report reached __errorHandler: " + JSON.stringify(handled));
assert(handled[0].indexOf("original") >= 0, "__errorHandler got the original exception: " + handled[0]);

testing.evalString("throw new Error('second');", "second.js");
assertEq(calls, 2, "the next exception reaches the callback again");
assertEq(handled.length, 2, "and __errorHandler once more: " + JSON.stringify(handled));

jsb.onError(function () {});
delete window.__errorHandler;
