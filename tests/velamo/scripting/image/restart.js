"use strict";
// A restart with loads in flight is clean: the ended engine's callbacks are never called, and loads
// in the new engine work. A 512x512 picture keeps the three decoding threads busy well past the
// restart, so engine cleanup meets queued and running decodes and completions still to be delivered.
const big = testing.writable + "big.png";
const side = 512;
if (testing.restarts === 0) {
    const pixels = new Uint8Array(side * side * 4);
    let seed = 1;
    for (let i = 0; i < pixels.length; ++i) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        pixels[i] = seed >> 16;
    }
    assertEq(jsb.saveImageData(pixels, side, side, big), true, "big picture saved");
    for (let i = 0; i < 60; ++i) {
        const path = i % 3 === 0 ? big : i % 3 === 1 ? "images/jpeg/s444.jpg" : "images/png/rgba16_interlaced.png";
        jsb.loadImage(path, function () {
            testing.fail("a callback of the ended engine was called");
        });
    }
    __restartVM();
} else {
    let outstanding = 2;
    const finish = function () {
        if (--outstanding === 0) testing.done();
    };
    jsb.loadImage("images/png/palette8_trns.png", function (info) {
        assertEq(info.width, 7, "width after restart");
        finish();
    });
    jsb.loadImage(big, function (info) {
        assertEq(info.width, side, "big picture after restart");
        finish();
    });
}
