// Rows padded to the unpack alignment the scene sets (1, 2, 4, 8), for byte and packed types,
// flipped and plain, whole images and sub-images.
oracleScene("upload_alignment", function (G, out) {
    function bytes(count, seed) {
        var data = new Uint8Array(count);
        for (var i = 0; i < count; ++i) {
            data[i] = (i * 71 + seed * 13 + 3) & 0xFF;
        }
        return data;
    }
    // [alignment, flip, format, type, width, height, bytes]
    var cases = [
        [4, false, G.LUMINANCE, G.UNSIGNED_BYTE, 3, 3, bytes(11, 1)],
        [4, true, G.LUMINANCE_ALPHA, G.UNSIGNED_BYTE, 3, 2, bytes(14, 2)],
        [8, false, G.RGB, G.UNSIGNED_BYTE, 5, 3, bytes(47, 3)],
        [8, true, G.RGB, G.UNSIGNED_BYTE, 5, 3, bytes(47, 4)],
        [2, true, G.RGB, G.UNSIGNED_BYTE, 3, 3, bytes(29, 5)],
        [4, true, G.RGBA, G.UNSIGNED_SHORT_4_4_4_4, 3, 3, new Uint16Array(bytes(22, 6).buffer)],
        [1, false, G.RGB, G.UNSIGNED_SHORT_5_6_5, 3, 2, new Uint16Array(bytes(12, 7).buffer)],
        [8, true, G.RGBA, G.UNSIGNED_SHORT_5_5_5_1, 3, 3, new Uint16Array(bytes(38, 8).buffer)],
    ];
    var rects = [];
    cases.forEach(function (c, k) { rects.push([(k % 4) * 8, Math.floor(k / 4) * 8, c[4], c[5]]); });
    rects.push([0, 20, 6, 6]);
    oracleTextureProgram(G);
    oracleRectBuffer(G, rects);
    cases.forEach(function (c, k) {
        G.pixelStorei(G.UNPACK_ALIGNMENT, c[0]);
        G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, c[1]);
        oracleTexture(G);
        G.texImage2D(G.TEXTURE_2D, 0, c[2], c[4], c[5], 0, c[2], c[3], c[6]);
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
        out.error("upload " + k);
    });
    // Sub-images with padded rows into a 6 × 6 RGB texture, one flipped.
    G.pixelStorei(G.UNPACK_ALIGNMENT, 4);
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, false);
    oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGB, 6, 6, 0, G.RGB, G.UNSIGNED_BYTE, bytes(6 * 20 - 2, 9));
    G.texSubImage2D(G.TEXTURE_2D, 0, 1, 1, 3, 2, G.RGB, G.UNSIGNED_BYTE, bytes(21, 10));
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, true);
    G.texSubImage2D(G.TEXTURE_2D, 0, 2, 3, 3, 3, G.RGB, G.UNSIGNED_BYTE, bytes(33, 11));
    G.drawArrays(G.TRIANGLES, 6 * cases.length, 6);
    out.param("alignment left", G.UNPACK_ALIGNMENT);
    out.error("no error");
});
