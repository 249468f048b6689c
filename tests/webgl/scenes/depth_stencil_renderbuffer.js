// A framebuffer with a colour texture and one DEPTH_STENCIL renderbuffer on the depth-stencil
// attachment point: depth and stencil tests both decide pixels; the main framebuffer's own
// stencil likewise.
oracleScene("depth_stencil_renderbuffer", function (G, out) {
    var color = oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 16, 16, 0, G.RGBA, G.UNSIGNED_BYTE, null);
    var depthStencil = G.createRenderbuffer();
    G.bindRenderbuffer(G.RENDERBUFFER, depthStencil);
    G.renderbufferStorage(G.RENDERBUFFER, G.DEPTH_STENCIL, 16, 16);
    var fbo = G.createFramebuffer();
    G.bindFramebuffer(G.FRAMEBUFFER, fbo);
    G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, color, 0);
    G.framebufferRenderbuffer(G.FRAMEBUFFER, G.DEPTH_STENCIL_ATTACHMENT, G.RENDERBUFFER, depthStencil);
    out.status("complete");
    out.param("framebuffer binding", G.FRAMEBUFFER_BINDING);
    out.param("renderbuffer binding", G.RENDERBUFFER_BINDING);

    function scene(size) {
        var program = oracleColorProgram(G, size, size);
        // A far quad over everything, a near quad in the middle, one stencil-writing quad.
        oracleRectBuffer(G, [[0, 0, size, size], [size / 4, size / 4, size / 2, size / 2],
                             [0, 0, size / 2, size]]);
        G.clearColor(0, 0, 0, 1);
        G.clearDepth(1);
        G.clearStencil(0);
        G.clear(G.COLOR_BUFFER_BIT | G.DEPTH_BUFFER_BIT | G.STENCIL_BUFFER_BIT);
        G.enable(G.STENCIL_TEST);
        G.stencilFunc(G.ALWAYS, 1, 0xFF);
        G.stencilOp(G.KEEP, G.KEEP, G.REPLACE);
        G.colorMask(false, false, false, false);
        G.drawArrays(G.TRIANGLES, 12, 6); // stencil 1 over the left half
        G.colorMask(true, true, true, true);
        G.enable(G.DEPTH_TEST);
        G.depthFunc(G.LESS);
        G.stencilFunc(G.EQUAL, 1, 0xFF);
        G.stencilOp(G.KEEP, G.KEEP, G.KEEP);
        // Depth comes from the depth range alone: every vertex has z = 0.
        G.depthRange(0.2, 0.2);
        G.uniform4f(program.color, 0, 0, 1, 1);
        G.drawArrays(G.TRIANGLES, 6, 6); // near, blue, left half only
        G.depthRange(0.6, 0.6);
        G.uniform4f(program.color, 1, 0, 0, 1);
        G.drawArrays(G.TRIANGLES, 0, 6); // far, red: hidden behind blue, stencilled to the left
        G.depthRange(0, 1);
        G.disable(G.DEPTH_TEST);
        G.disable(G.STENCIL_TEST);
    }
    G.viewport(0, 0, 16, 16);
    scene(16);
    out.pixels("framebuffer", 0, 0, 16, 16);
    out.param("stencil func", G.STENCIL_FUNC);
    out.param("stencil ref", G.STENCIL_REF);
    out.param("depth range", G.DEPTH_RANGE);
    G.bindFramebuffer(G.FRAMEBUFFER, null);
    G.viewport(0, 0, G.drawingBufferWidth, G.drawingBufferHeight);
    scene(G.drawingBufferWidth);
    out.error("no error");
});
