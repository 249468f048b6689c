"use strict";
// Every PNG and JPEG fixture loaded by path, by "file://" URL and as a data URL gives the tools'
// pixels as RGBA, with the documented fields.
const index = fixtureIndex;

function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
}

const names = Object.keys(index);
const kinds = imageSourceKinds;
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
    const paths = imageSources(fixturePath(name));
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
