// The unpack flags: flip-Y, premultiplied alpha and both, on byte and packed uploads and on a
// sub-image; the script's own array is left as it was.
oracleScene("upload_flip_premultiply", function (G, out) {
    function image(count, seed) {
        var data = new Uint8Array(count);
        for (var i = 0; i < count; ++i) {
            data[i] = (i * 53 + seed * 29 + 17) & 0xFF;
        }
        return data;
    }
    var rects = [];
    for (var k = 0; k < 8; ++k) {
        rects.push([(k % 4) * 8, Math.floor(k / 4) * 8, 4, 4]);
    }
    oracleTextureProgram(G);
    oracleRectBuffer(G, rects);
    var cases = [
        [true, false, G.RGBA, G.UNSIGNED_BYTE, image(64, 1)],
        [false, true, G.RGBA, G.UNSIGNED_BYTE, image(64, 2)],
        [true, true, G.RGBA, G.UNSIGNED_BYTE, image(64, 3)],
        [true, true, G.LUMINANCE_ALPHA, G.UNSIGNED_BYTE, image(32, 4)],
        [true, false, G.RGB, G.UNSIGNED_BYTE, image(48, 5)],
        [false, true, G.RGBA, G.UNSIGNED_SHORT_4_4_4_4, new Uint16Array(image(32, 6).buffer)],
        [true, true, G.RGBA, G.UNSIGNED_SHORT_5_5_5_1, new Uint16Array(image(32, 7).buffer)],
    ];
    var kept = [];
    cases.forEach(function (c, k) {
        G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, c[0]);
        G.pixelStorei(G.UNPACK_PREMULTIPLY_ALPHA_WEBGL, c[1]);
        var before = Array.prototype.slice.call(c[4]);
        oracleTexture(G);
        G.texImage2D(G.TEXTURE_2D, 0, c[2], 4, 4, 0, c[2], c[3], c[4]);
        kept.push(before.join(",") === Array.prototype.slice.call(c[4]).join(","));
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
    });
    out.value("source arrays unchanged", kept);
    out.param("flip flag", G.UNPACK_FLIP_Y_WEBGL);
    out.param("premultiply flag", G.UNPACK_PREMULTIPLY_ALPHA_WEBGL);
    // A flipped 2 × 2 sub-image into the top-right corner of a cleared 4 × 4 texture.
    G.pixelStorei(G.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 4, 4, 0, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(64));
    G.texSubImage2D(G.TEXTURE_2D, 0, 2, 2, 2, 2, G.RGBA, G.UNSIGNED_BYTE, image(16, 8));
    G.drawArrays(G.TRIANGLES, 6 * 7, 6);
    out.error("no error");
});
