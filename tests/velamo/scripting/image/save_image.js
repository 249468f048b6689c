"use strict";
// saveImageData writes what the script gave: PNG with straight alpha read back exactly by ImageMagick,
// JPEG close to the colour; bad arguments and short arrays write nothing.
const dir = testing.writable;
const w = 13, h = 9;
const pixels = new Uint8Array(w * h * 4);
for (let i = 0; i < w * h; ++i) {
    // Colour above alpha on purpose: a premultiplied reading would change these pixels.
    pixels.set([(i * 37) & 255, (i * 91 + 7) & 255, 255 - ((i * 13) & 255), (i * 29 + 3) & 255], i * 4);
}

function sameBytes(a, b) {
    if (a === null || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
}

// PNG, also under a capitalised extension, round-trips exactly.
for (const name of ["out.png", "OUT.PNG"]) {
    assertEq(jsb.saveImageData(pixels, w, h, dir + name), true, "save " + name);
    assert(sameBytes(testing.decodeWithConvert("png:" + dir + name), pixels), name + " read back by convert");
}

// Any typed array is taken by its bytes.
const asFloats = new Float32Array(pixels.buffer.slice(0));
assertEq(jsb.saveImageData(asFloats, w, h, dir + "floats.png"), true, "save Float32Array");
assert(sameBytes(testing.decodeWithConvert(dir + "floats.png"), pixels), "Float32Array pixels");

// A width of true counts as 1.
assertEq(jsb.saveImageData(pixels, true, 1, dir + "one.png"), true, "width true");
assert(sameBytes(testing.decodeWithConvert(dir + "one.png"), pixels.subarray(0, 4)), "1x1 pixel");

// JPEG drops alpha and keeps the colour within a PSNR bound.
const opaque = new Uint8Array(64 * 64 * 4);
for (let y = 0; y < 64; ++y) {
    for (let x = 0; x < 64; ++x) opaque.set([x * 4, y * 4, (x + y) * 2, 255], (y * 64 + x) * 4);
}
assertEq(jsb.saveImageData(opaque, 64, 64, dir + "out.jpg"), true, "save jpg");
const jpeg = testing.decodeWithConvert("jpg:" + dir + "out.jpg");
assert(jpeg !== null && jpeg.length === opaque.length, "jpg read back");
let squares = 0;
for (let i = 0; i < opaque.length; ++i) {
    if (i % 4 === 3) {
        assertEq(jpeg[i], 255, "jpg is opaque");
    } else {
        squares += (jpeg[i] - opaque[i]) * (jpeg[i] - opaque[i]);
    }
}
const psnr = 10 * Math.log10(255 * 255 / (squares / (64 * 64 * 3)));
assert(psnr > 40, "jpg PSNR " + psnr);

// Refused: false and nothing written.
const refused = [
    ["zero width", pixels, 0, h, "zero_w.png"],
    ["zero height", pixels, w, 0, "zero_h.png"],
    ["array shorter than the pixels", pixels.subarray(0, w * h * 4 - 1), w, h, "short.png"],
    ["size overflowing 32 bits", pixels, 65536, 65536, "huge.png"],
    ["size beyond int", pixels, 0x80000000, 1, "beyond.png"],
    ["missing directory", pixels, w, h, "no/such/dir/x.png"],
];
for (const [what, data, width, height, name] of refused) {
    assertEq(jsb.saveImageData(data, width, height, dir + name), false, what);
    assertEq(testing.readBytes(dir + name), null, what + ": no file");
}

// Argument failures give undefined.
assertEq(jsb.saveImageData(pixels, w, h), undefined, "three arguments");
assertEq(jsb.saveImageData([1, 2, 3, 4], 1, 1, dir + "plain.png"), undefined, "plain array");
assertEq(jsb.saveImageData(pixels.buffer, w, h, dir + "buffer.png"), undefined, "ArrayBuffer");
assertEq(jsb.saveImageData(pixels, "13", h, dir + "string.png"), undefined, "width as a string");

// The saved PNG loads back through loadImage with the same pixels.
jsb.loadImage(dir + "out.png", function (info) {
    try {
        assert(info !== undefined && sameBytes(info.data, pixels), "out.png through loadImage");
    } catch (e) {
        testing.fail(String(e));
    }
    testing.done();
});
