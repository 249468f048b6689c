"use strict";
// Every PNG and JPEG fixture loaded by path, by "file://" URL and as a data URL gives the tools'
// pixels as RGBA, with the documented fields.
const index = JSON.parse(String.fromCharCode.apply(null, testing.readBytes("expected/index.json")));

function base64(bytes) {
    const abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let out = "";
    for (let i = 0; i < bytes.length; i += 3) {
        const n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
        out += abc[n >> 18] + abc[(n >> 12) & 63];
        out += i + 1 < bytes.length ? abc[(n >> 6) & 63] : "=";
        out += i + 2 < bytes.length ? abc[n & 63] : "=";
    }
    return out;
}

function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
}

const names = Object.keys(index);
const kinds = ["path", "file", "data"];
let outstanding = names.length * kinds.length;
assert(names.length > 40, "fixtures found: " + names.length);

function check(name, kind, info) {
    const what = name + " by " + kind;
    assert(info !== undefined, what + ": decoded");
    assertEq(info.width, index[name][0], what + " width");
    assertEq(info.height, index[name][1], what + " height");
    assert(info.data instanceof Uint8Array, what + " data is a Uint8Array");
    assert(sameBytes(info.data, testing.readBytes("expected/" + name + ".rgba")), what + " pixels");
    assertEq(info.glFormat, 0x1908, what + " glFormat");
    assertEq(info.glInternalFormat, 0x1908, what + " glInternalFormat");
    assertEq(info.glType, 0x1401, what + " glType");
    assertEq(info.bpp, 32, what + " bpp");
    assertEq(info.compressed, false, what + " compressed");
    assertEq(info.numberOfMipmaps, 0, what + " numberOfMipmaps");
    assert(!("mipmaps" in info), what + " has no mipmaps");
    assertEq(Object.keys(info).join(), "data,width,height,premultiplyAlpha,bpp,hasAlpha,compressed," +
             "numberOfMipmaps,glFormat,glInternalFormat,glType", what + " keys");
}

for (const name of names) {
    const ext = name.startsWith("png/") ? ".png" : ".jpg";
    const path = "images/" + name + ext;
    const paths = {
        path: path,
        file: "file://" + testing.fullPath(path),
        data: "data:image/whatever;base64," + base64(testing.readBytes(path)),
    };
    for (const kind of kinds) {
        const ret = jsb.loadImage(paths[kind], function (info) {
            try {
                assertEq(this, undefined, "this");
                assertEq(arguments.length, 1, name + " by " + kind + " argument count");
                check(name, kind, info);
            } catch (e) {
                testing.fail(String(e));
            }
            if (--outstanding === 0) testing.done();
        });
        assertEq(ret, undefined, "loadImage returns undefined");
    }
}
