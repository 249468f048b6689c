// __restartVM: the script runs on, the next VM has fresh globals and a clock from its own start.
if (testing.restarts === 0) {
    requireModule("mods/counter", "");
    globalThis.fromFirstVM = true;
    __restartVM();
    globalThis.afterRestartCall = true;
    assertEq(globalThis.afterRestartCall, true, "the script runs on");
} else {
    assertEq(globalThis.fromFirstVM, undefined, "a new VM");
    requireModule("mods/counter", "");
    assertEq(globalThis.counterEvals, 1, "the module cache was emptied");
    assert(performance.now() < 5000, "the clock starts again");
    assert(testing.jsbHandle() === jsb, "jsb made again");
    assert(__gl instanceof WebGLRenderingContext, "__gl made again");
    console.log("restarted " + testing.restarts);
}
