// Promise events reach the exception callbacks: event name as message, value and stack as report.
jsb.onError(function (location, message, stack) {
    log("onError: [" + location + "] [" + message + "] [" + stack + "]");
});
function rejectIt() { return Promise.reject(new Error("no handler")); }
var p = rejectIt();
p.catch(function () { log("handled late"); });
new Promise(function (resolve, reject) { resolve(1); reject(new Error("after resolve")); });
new Promise(function (resolve) { resolve(1); resolve(2); });
Promise.reject(42);
