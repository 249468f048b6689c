// Assertions for the script-level tests: a failed one throws, which fails the run.
function assert(cond, what) {
    if (!cond) {
        throw new Error("assertion failed: " + what);
    }
}

function assertEq(actual, expected, what) {
    if (!Object.is(actual, expected)) {
        throw new Error("assertion failed: " + what + ": got " + String(actual) + ", expected " + String(expected));
    }
}
