// A cube map with a different colour on each face, sampled along the six axes.
oracleScene("cube_map", function (G, out) {
    var vs = "attribute vec2 a_pos; attribute vec2 a_uv; uniform vec2 u_size; varying vec2 v_uv;" +
        "void main() { v_uv = a_uv; gl_Position = vec4(a_pos / u_size * 2.0 - 1.0, 0.0, 1.0); }";
    var fs = "precision mediump float; uniform samplerCube u_cube; uniform vec3 u_dir;" +
        "void main() { gl_FragColor = textureCube(u_cube, u_dir); }";
    var program = oracleProgram(G, vs, fs, ["a_pos", "a_uv"]);
    G.useProgram(program);
    G.uniform2f(G.getUniformLocation(program, "u_size"), G.drawingBufferWidth, G.drawingBufferHeight);
    G.uniform1i(G.getUniformLocation(program, "u_cube"), 1);
    var dir = G.getUniformLocation(program, "u_dir");
    G.activeTexture(G.TEXTURE1);
    var cube = G.createTexture();
    G.bindTexture(G.TEXTURE_CUBE_MAP, cube);
    G.texParameteri(G.TEXTURE_CUBE_MAP, G.TEXTURE_MIN_FILTER, G.NEAREST);
    G.texParameteri(G.TEXTURE_CUBE_MAP, G.TEXTURE_MAG_FILTER, G.NEAREST);
    var faces = [0x8515, 0x8516, 0x8517, 0x8518, 0x8519, 0x851A];
    faces.forEach(function (face, k) {
        G.texImage2D(face, 0, G.RGBA, 1, 1, 0, G.RGBA, G.UNSIGNED_BYTE,
                     new Uint8Array([40 * k, 255 - 40 * k, (k * 97) & 0xFF, 255]));
    });
    out.param("cube binding", G.TEXTURE_BINDING_CUBE_MAP);
    out.param("active unit", G.ACTIVE_TEXTURE);
    var rects = [];
    for (var k = 0; k < 6; ++k) {
        rects.push([(k % 3) * 10, Math.floor(k / 3) * 10, 8, 8]);
    }
    oracleRectBuffer(G, rects);
    [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]].forEach(function (d, k) {
        G.uniform3fv(dir, d);
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
    });
    G.activeTexture(G.TEXTURE0);
    out.error("no error");
});
