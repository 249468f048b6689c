"use strict";
// What loadImage hands over goes straight into texImage2D and on to the screen: every PNG and JPEG
// fixture (RGBA, RGB and grey, the last two expanded to RGBA by the loader) and a 16-bit TGA (packed
// 5-5-5-1 words that GL widens), each by path, "file://" URL and data URL, drawn as a textured quad
// into the main framebuffer and read back equal to the pixels the tools decode.
const gl = __gl;
const TEXTURE_2D = 0x0DE1, RGBA = 0x1908, UNSIGNED_BYTE = 0x1401, UNSIGNED_SHORT_5_5_5_1 = 0x8034;
const NEAREST = 0x2600, CLAMP_TO_EDGE = 0x812F, ARRAY_BUFFER = 0x8892, FLOAT = 0x1406;
const COLOR_BUFFER_BIT = 0x4000, TRIANGLE_STRIP = 0x0005;

const index = fixtureIndex;

// A quad over the viewport whose fragment centres fall on texel centres: with NEAREST sampling and a
// viewport of the image's size, framebuffer pixel (x, y) shows texel (x, y), so the read-back rows
// come in the order of the uploaded rows.
function makeProgram() {
    gl.useProgram(linkProgram(gl,
        "attribute vec2 a_pos; varying vec2 v_uv;" +
        "void main() { v_uv = a_pos; gl_Position = vec4(a_pos * 2.0 - 1.0, 0.0, 1.0); }",
        "precision mediump float; uniform sampler2D u_tex; varying vec2 v_uv;" +
        "void main() { gl_FragColor = texture2D(u_tex, v_uv); }",
        ["a_pos"]));
    gl.bindBuffer(ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), 0x88E4);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, FLOAT, false, 0, 0);
    gl.disable(0x0BE2); // BLEND: the texel's alpha reaches the framebuffer as it is
}

// Uploads the image info object as the loader gave it, draws it and returns the framebuffer's pixels.
function drawnPixels(info, what) {
    const texture = gl.createTexture();
    gl.bindTexture(TEXTURE_2D, texture);
    gl.texParameteri(TEXTURE_2D, 0x2801, NEAREST);
    gl.texParameteri(TEXTURE_2D, 0x2800, NEAREST);
    gl.texParameteri(TEXTURE_2D, 0x2802, CLAMP_TO_EDGE);
    gl.texParameteri(TEXTURE_2D, 0x2803, CLAMP_TO_EDGE);
    gl.texImage2D(TEXTURE_2D, 0, info.glInternalFormat, info.width, info.height, 0, info.glFormat, info.glType,
                  info.data, 0);
    assertEq(gl.getError(), 0, what + ": texImage2D");
    gl.viewport(0, 0, info.width, info.height);
    // A colour no fixture has, so a draw that did not happen cannot pass on stale pixels.
    gl.clearColor(1, 0, 1, 0.5);
    gl.clear(COLOR_BUFFER_BIT);
    gl.drawArrays(TRIANGLE_STRIP, 0, 4);
    const out = new Uint8Array(info.width * info.height * 4);
    gl.readPixels(0, 0, info.width, info.height, RGBA, UNSIGNED_BYTE, out);
    assertEq(gl.getError(), 0, what + ": draw and readPixels");
    gl.deleteTexture(texture);
    return out;
}

// Index of the first pixel whose channels differ from the reference by more than `tolerance`; -1 when
// none does.
function firstMismatch(got, expected, tolerance) {
    if (got.length !== expected.length) return 0;
    for (let i = 0; i < got.length; ++i) {
        if (Math.abs(got[i] - expected[i]) > tolerance) return i >> 2;
    }
    return -1;
}

// name → [file, reference RGBA, width, height, the loader's glType, bpp, tolerance]. 5-bit channels
// widened by GL may round one step away from the tool's widening.
const cases = {};
for (const name of Object.keys(index)) {
    cases[name] = [fixturePath(name), testing.readBytes("expected/" + name + ".rgba"), index[name][0], index[name][1],
                   UNSIGNED_BYTE, 32, 0];
}
cases["tga/rgb16"] = ["images/tga/rgb16.tga", testing.readBytes("images/tga/rgb16.raw"), 6, 4,
                      UNSIGNED_SHORT_5_5_5_1, 16, 1];
assert(Object.keys(cases).length > 40, "fixtures found: " + Object.keys(cases).length);

function check(name, kind, info) {
    const [, reference, width, height, glType, bpp, tolerance] = cases[name];
    const what = name + " by " + kind;
    assert(info !== undefined, what + ": decoded");
    assertEq(info.width, width, what + " width");
    assertEq(info.height, height, what + " height");
    assertEq(info.glInternalFormat, RGBA, what + " glInternalFormat");
    assertEq(info.glFormat, RGBA, what + " glFormat");
    assertEq(info.glType, glType, what + " glType");
    assertEq(info.bpp, bpp, what + " bpp");
    assertEq(info.compressed, false, what + " compressed");
    assertEq(info.data.length, width * height * bpp / 8, what + " data length");
    const bad = firstMismatch(drawnPixels(info, what), reference, tolerance);
    assertEq(bad, -1, what + ": drawn pixels equal the reference (first differing pixel)");
}

makeProgram();
const kinds = imageSourceKinds;
let outstanding = Object.keys(cases).length * kinds.length;
for (const name of Object.keys(cases)) {
    const paths = imageSources(cases[name][0]);
    for (const kind of kinds) {
        jsb.loadImage(paths[kind], function (info) {
            try {
                check(name, kind, info);
            } catch (e) {
                testing.fail(String(e));
            }
            if (--outstanding === 0) testing.done();
        });
    }
}
