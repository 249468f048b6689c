"use strict";
// A restart with loads in flight is clean: the ended engine's callbacks are never called, and loads
// in the new engine work.
if (testing.restarts === 0) {
    for (let i = 0; i < 60; ++i) {
        jsb.loadImage(i % 2 ? "images/jpeg/s444.jpg" : "images/png/rgba16_interlaced.png", function () {
            testing.fail("a callback of the ended engine was called");
        });
    }
    __restartVM();
} else {
    jsb.loadImage("images/png/palette8_trns.png", function (info) {
        assertEq(info.width, 7, "width after restart");
        testing.done();
    });
}
