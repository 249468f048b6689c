// Every upload format and type, each a 4 × 4 texture drawn texel for pixel (NEAREST, one texel
// per pixel centre); a 3 × 3 RGB image with rows padded to the unpack alignment, and one without.
oracleScene("upload_formats", function (G, out) {
    function bytes(count, seed) {
        var data = new Uint8Array(count);
        for (var i = 0; i < count; ++i) {
            data[i] = (i * 37 + seed * 11 + 5) & 0xFF;
        }
        return data;
    }
    function shorts(count, seed) {
        var data = new Uint16Array(count);
        for (var i = 0; i < count; ++i) {
            data[i] = (i * 4099 + seed * 771 + 0x1234) & 0xFFFF;
        }
        return data;
    }
    var uploads = [
        [G.RGBA, G.UNSIGNED_BYTE, bytes(64, 1)],
        [G.RGB, G.UNSIGNED_BYTE, bytes(48, 2)],
        [G.LUMINANCE, G.UNSIGNED_BYTE, bytes(16, 3)],
        [G.LUMINANCE_ALPHA, G.UNSIGNED_BYTE, bytes(32, 4)],
        [G.ALPHA, G.UNSIGNED_BYTE, bytes(16, 5)],
        [G.RGB, G.UNSIGNED_SHORT_5_6_5, shorts(16, 6)],
        [G.RGBA, G.UNSIGNED_SHORT_4_4_4_4, shorts(16, 7)],
        [G.RGBA, G.UNSIGNED_SHORT_5_5_5_1, shorts(16, 8)],
    ];
    var rects = [];
    uploads.forEach(function (u, k) { rects.push([(k % 4) * 8, Math.floor(k / 4) * 8, 4, 4]); });
    rects.push([0, 20, 3, 3], [8, 20, 3, 3]);
    oracleTextureProgram(G);
    oracleRectBuffer(G, rects);
    var textures = uploads.map(function (u) {
        var texture = oracleTexture(G);
        G.texImage2D(G.TEXTURE_2D, 0, u[0], 4, 4, 0, u[0], u[1], u[2]);
        return texture;
    });
    // 3 × 3 RGB: rows of 9 bytes, padded to 12 under the default alignment of 4.
    var padded = oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGB, 3, 3, 0, G.RGB, G.UNSIGNED_BYTE, bytes(33, 9));
    G.pixelStorei(G.UNPACK_ALIGNMENT, 1);
    var tight = oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGB, 3, 3, 0, G.RGB, G.UNSIGNED_BYTE, bytes(27, 10));
    out.param("unpack alignment", G.UNPACK_ALIGNMENT);
    textures.push(padded, tight);
    textures.forEach(function (texture, k) {
        G.bindTexture(G.TEXTURE_2D, texture);
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
    });
    out.param("texture binding", G.TEXTURE_BINDING_2D);
    out.error("no error");
});
