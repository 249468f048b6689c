// copyTexImage2D and copyTexSubImage2D from the main framebuffer, drawn back elsewhere.
oracleScene("copy_tex_image", function (G, out) {
    G.enable(G.SCISSOR_TEST);
    [[0, 0, 4, 4, [1, 0, 0, 1]], [4, 0, 4, 4, [0, 1, 0, 1]], [0, 4, 4, 4, [0, 0, 1, 1]],
     [4, 4, 4, 4, [1, 1, 0, 0.5]]].forEach(function (r) {
        G.scissor(r[0], r[1], r[2], r[3]);
        G.clearColor(r[4][0], r[4][1], r[4][2], r[4][3]);
        G.clear(G.COLOR_BUFFER_BIT);
    });
    G.disable(G.SCISSOR_TEST);
    var whole = oracleTexture(G);
    G.copyTexImage2D(G.TEXTURE_2D, 0, G.RGBA, 0, 0, 8, 8, 0);
    var rgb = oracleTexture(G);
    G.copyTexImage2D(G.TEXTURE_2D, 0, G.RGB, 2, 2, 4, 4, 0);
    var patched = oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 8, 8, 0, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(256));
    G.copyTexSubImage2D(G.TEXTURE_2D, 0, 4, 0, 0, 4, 4, 4);
    oracleTextureProgram(G);
    oracleRectBuffer(G, [[10, 0, 8, 8], [20, 0, 4, 4], [10, 12, 8, 8]]);
    [whole, rgb, patched].forEach(function (texture, k) {
        G.bindTexture(G.TEXTURE_2D, texture);
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
    });
    out.error("no error");
});
