// Arguments that would make GL read or write outside the script's memory: refused (the runtime
// runs these under ASan too), with the codes compared against the browser's.
oracleScene("unsafe_arguments", function (G, out) {
    oracleTexture(G);
    out.attempt("RGB rows padded beyond the data", function () {
        // Two 3-byte rows under alignment 4 need 7 bytes.
        G.texImage2D(G.TEXTURE_2D, 0, G.RGB, 1, 2, 0, G.RGB, G.UNSIGNED_BYTE, new Uint8Array(6));
    });
    out.error("RGB rows padded beyond the data: code");
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 4, 4, 0, G.RGBA, G.UNSIGNED_BYTE, null);
    out.attempt("sub-image rows padded beyond the data", function () {
        G.texSubImage2D(G.TEXTURE_2D, 0, 0, 0, 3, 2, G.RGB, G.UNSIGNED_BYTE, new Uint8Array(17));
    });
    out.error("sub-image rows padded beyond the data: code");
    out.attempt("size overflowing 32 bits", function () {
        G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 32768, 32768, 0, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(16));
    });
    out.error("size overflowing 32 bits: code");
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, true);
    G.pixelStorei(G.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    out.attempt("flagged upload of a short buffer", function () {
        G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 4, 4, 0, G.RGBA, G.UNSIGNED_SHORT_4_4_4_4, new Uint16Array(15));
    });
    out.error("flagged upload of a short buffer: code");
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, false);
    G.pixelStorei(G.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    out.attempt("read into a short buffer", function () {
        G.readPixels(0, 0, 2, 2, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(15));
    });
    out.error("read into a short buffer: code");
    G.pixelStorei(G.PACK_ALIGNMENT, 8);
    out.attempt("read rows padded beyond the buffer", function () {
        G.readPixels(0, 0, 1, 2, G.RGB, G.UNSIGNED_BYTE, new Uint8Array(9));
    });
    out.error("read rows padded beyond the buffer: code");
    G.pixelStorei(G.PACK_ALIGNMENT, 4);
    out.attempt("read into null", function () {
        G.readPixels(0, 0, 1, 1, G.RGBA, G.UNSIGNED_BYTE, null);
    });
    out.error("read into null: code");
    var program = oracleColorProgram(G);
    out.attempt("vec4 from three values", function () { G.uniform4fv(program.color, [1, 0, 0]); });
    out.error("vec4 from three values: code");
    out.attempt("attribute from two values", function () { G.vertexAttrib4fv(1, new Float32Array([1, 2])); });
    out.error("attribute from two values: code");
    out.attempt("attribute from an empty array", function () { G.vertexAttrib1fv(1, []); });
    out.error("attribute from an empty array: code");
    var buffer = oracleRectBuffer(G, [[0, 0, 4, 4]]);
    out.attempt("sub-data past the end", function () {
        G.bufferSubData(G.ARRAY_BUFFER, 90, new Float32Array(2));
    });
    out.error("sub-data past the end: code");
    out.value("buffer size kept", G.getBufferParameter(G.ARRAY_BUFFER, G.BUFFER_SIZE));
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 88);
    out.attempt("attribute pointing past the buffer", function () { G.drawArrays(G.TRIANGLES, 0, 3); });
    out.error("attribute pointing past the buffer: code");
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 0);
    G.uniform4f(program.color, 0.5, 0.5, 1, 1);
    G.drawArrays(G.TRIANGLES, 0, 6);
});
