// Clears through a scissor box, and a quad drawn into a smaller viewport.
oracleScene("clear_scissor_viewport", function (G, out) {
    G.clearColor(0.2, 0.4, 0.6, 1.0);
    G.clear(G.COLOR_BUFFER_BIT);
    G.enable(G.SCISSOR_TEST);
    G.scissor(4, 6, 10, 7);
    G.clearColor(1, 0, 0, 1);
    G.clear(G.COLOR_BUFFER_BIT);
    out.enabled("scissor on", G.SCISSOR_TEST);
    out.param("scissor box", G.SCISSOR_BOX);
    out.param("clear colour", G.COLOR_CLEAR_VALUE);
    G.disable(G.SCISSOR_TEST);
    out.param("scissor off", G.SCISSOR_TEST);

    // A quad filling its viewport: the viewport alone decides which pixels change.
    var program = oracleColorProgram(G, 8, 8);
    oracleRectBuffer(G, [[0, 0, 8, 8]]);
    G.viewport(20, 2, 8, 12);
    G.uniform4f(program.color, 0, 1, 0, 1);
    G.drawArrays(G.TRIANGLES, 0, 6);
    out.param("viewport", G.VIEWPORT);
    G.colorMask(true, false, true, false);
    G.viewport(0, 20, 32, 4);
    G.uniform4f(program.color, 1, 1, 1, 0);
    G.drawArrays(G.TRIANGLES, 0, 6);
    out.param("colour mask", G.COLOR_WRITEMASK);
    out.pixels("corner", 0, 0, 8, 8);
    out.error("no error");
});
