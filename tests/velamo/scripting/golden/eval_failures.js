// The failure lines of evalString and runScript, and a report without stack frames.
jsb.onError(function (location, message, stack) {
    log("onError: [" + location + "] [" + message + "] [" + stack + "]");
});
window.__errorHandler = function (file, line, message, stack) {
    log("__errorHandler: [" + [file, line, message, stack].join("] [") + "]");
};
log("compile error: " + testing.evalString("var = ;", "broken.js"));
log("compile error, quick script: " + testing.evalString("}", "x/temp/quick-scripts/a.js"));
log("missing file: " + testing.runScript("tests/velamo/scripting/golden/no-such-file.js"));
log("empty path: " + testing.runScript(""));
log("fine: " + testing.evalString("1 + 1", "fine.js"));
