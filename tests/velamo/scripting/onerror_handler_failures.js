// A jsb.onError handler that fails while a promise rejection is reported: its exception is reported
// and contained, a rejection it raises itself is reported without calling it again, and the script
// that rejected goes on with working console and log.

var calls = 0;
jsb.onError(function () {
    calls++;
    Promise.reject(2);
    throw new Error("handler fails");
});

var reached = false;
try {
    Promise.reject(1);
    reached = true;
} catch (e) {
    throw new Error("the handler's exception reached the rejecting script: " + e.message);
}
console.log("console works after the handler failed");
log("log works after the handler failed");
assert(reached, "the rejecting statement completed");
assertEq(calls, 1, "the handler ran once for the rejection, not again for its own");

Promise.reject(3);
assertEq(calls, 2, "the next rejection reaches the handler again");

var chained = 0;
jsb.onError(function () {
    chained++;
    Promise.reject(chained);
});
Promise.reject(0);
assertEq(chained, 1, "a handler that rejects another promise is not re-entered");
jsb.onError(function () {});
