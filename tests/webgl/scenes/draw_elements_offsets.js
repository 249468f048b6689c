// drawElements with byte and short indices, read from byte offsets inside the element buffer.
oracleScene("draw_elements_offsets", function (G, out) {
    var program = oracleColorProgram(G);
    // Four rectangles, 6 vertices each, vertex v of rectangle r at 6r + v.
    oracleRectBuffer(G, [[0, 0, 8, 8], [10, 0, 8, 8], [20, 4, 10, 6], [4, 16, 20, 12]]);
    var bytes = G.createBuffer();
    G.bindBuffer(G.ELEMENT_ARRAY_BUFFER, bytes);
    // 3 bytes of padding, then rectangle 1, then rectangle 3 reversed.
    G.bufferData(G.ELEMENT_ARRAY_BUFFER, new Uint8Array([0, 0, 0, 6, 7, 8, 9, 10, 11, 23, 22, 21, 20, 19, 18]),
                 G.STATIC_DRAW);
    G.uniform4f(program.color, 1, 0.5, 0, 1);
    G.drawElements(G.TRIANGLES, 6, G.UNSIGNED_BYTE, 3);
    G.uniform4f(program.color, 0, 0.5, 1, 1);
    G.drawElements(G.TRIANGLES, 3, G.UNSIGNED_BYTE, 9); // the first triangle of rectangle 3 only
    out.param("element binding", G.ELEMENT_ARRAY_BUFFER_BINDING);
    var shorts = G.createBuffer();
    G.bindBuffer(G.ELEMENT_ARRAY_BUFFER, shorts);
    G.bufferData(G.ELEMENT_ARRAY_BUFFER, 32, G.DYNAMIC_DRAW);
    G.bufferSubData(G.ELEMENT_ARRAY_BUFFER, 4, new Uint16Array([0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17]));
    G.uniform4f(program.color, 0.5, 1, 0.5, 1);
    G.drawElements(G.TRIANGLES, 6, G.UNSIGNED_SHORT, 4);
    G.uniform4f(program.color, 1, 1, 1, 1);
    G.drawElements(G.TRIANGLES, 6, G.UNSIGNED_SHORT, 16);
    out.value("buffer size", G.getBufferParameter(G.ELEMENT_ARRAY_BUFFER, G.BUFFER_SIZE));
    out.value("buffer usage", G.getBufferParameter(G.ELEMENT_ARRAY_BUFFER, G.BUFFER_USAGE));
    out.param("array binding", G.ARRAY_BUFFER_BINDING);
    out.error("no error");
});
