// Blend functions, separate factors, equations and the constant colour, over a known background.
oracleScene("blending", function (G, out) {
    var program = oracleColorProgram(G);
    var rects = [];
    for (var k = 0; k < 8; ++k) {
        rects.push([(k % 4) * 8, Math.floor(k / 4) * 8, 6, 6]);
    }
    oracleRectBuffer(G, rects);
    G.clearColor(0.2, 0.4, 0.8, 0.6);
    G.clear(G.COLOR_BUFFER_BIT);
    G.enable(G.BLEND);
    var cases = [
        function () { G.blendFunc(G.SRC_ALPHA, G.ONE_MINUS_SRC_ALPHA); },
        function () { G.blendFunc(G.ONE, G.ONE); },
        function () { G.blendFuncSeparate(G.SRC_ALPHA, G.ONE_MINUS_SRC_ALPHA, G.ONE, G.ZERO); },
        function () { G.blendFunc(G.DST_COLOR, G.ZERO); },
        function () { G.blendFunc(G.ONE, G.ONE); G.blendEquation(G.FUNC_SUBTRACT); },
        function () { G.blendEquationSeparate(G.FUNC_REVERSE_SUBTRACT, G.FUNC_ADD); },
        function () {
            G.blendEquation(G.FUNC_ADD);
            G.blendColor(0.25, 0.5, 0.75, 1.0);
            G.blendFunc(G.CONSTANT_COLOR, G.ONE_MINUS_CONSTANT_COLOR);
        },
        function () { G.blendFuncSeparate(G.CONSTANT_ALPHA, G.ZERO, G.ONE_MINUS_DST_ALPHA, G.ONE); },
    ];
    cases.forEach(function (setUp, k) {
        setUp();
        G.uniform4f(program.color, 0.8, 0.6, 0.2, 0.4);
        G.drawArrays(G.TRIANGLES, 6 * k, 6);
    });
    out.param("equation rgb", G.BLEND_EQUATION_RGB);
    out.param("equation alpha", G.BLEND_EQUATION_ALPHA);
    out.param("src rgb", G.BLEND_SRC_RGB);
    out.param("dst rgb", G.BLEND_DST_RGB);
    out.param("src alpha", G.BLEND_SRC_ALPHA);
    out.param("dst alpha", G.BLEND_DST_ALPHA);
    out.param("blend colour", G.BLEND_COLOR);
    out.enabled("blend on", G.BLEND);
    out.error("no error");
});
