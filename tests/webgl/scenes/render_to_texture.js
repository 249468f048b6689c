// Drawing into a texture through a framebuffer, then drawing that texture on the screen.
oracleScene("render_to_texture", function (G, out) {
    var target = oracleTexture(G);
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 8, 8, 0, G.RGBA, G.UNSIGNED_BYTE, null);
    var fbo = G.createFramebuffer();
    G.bindFramebuffer(G.FRAMEBUFFER, fbo);
    G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, target, 0);
    out.status("complete");
    out.value("attached type", G.getFramebufferAttachmentParameter(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0,
                                                                    G.FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    out.value("attached object", G.getFramebufferAttachmentParameter(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0,
                                                                      G.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    G.viewport(0, 0, 8, 8);
    G.clearColor(0, 0.5, 0, 1);
    G.clear(G.COLOR_BUFFER_BIT);
    var colour = oracleColorProgram(G, 8, 8);
    oracleRectBuffer(G, [[2, 2, 4, 4], [0, 0, 2, 8]]);
    G.uniform4f(colour.color, 1, 0, 1, 1);
    G.drawArrays(G.TRIANGLES, 0, 6);
    G.uniform4f(colour.color, 1, 1, 0, 1);
    G.drawArrays(G.TRIANGLES, 6, 6);
    out.pixels("texture contents", 0, 0, 8, 8);

    G.bindFramebuffer(G.FRAMEBUFFER, null);
    G.viewport(0, 0, G.drawingBufferWidth, G.drawingBufferHeight);
    oracleTextureProgram(G);
    oracleRectBuffer(G, [[4, 4, 8, 8], [16, 8, 8, 8]]);
    G.bindTexture(G.TEXTURE_2D, target);
    G.drawArrays(G.TRIANGLES, 0, 12);
    // A mipmapped copy, minified 2:1 with NEAREST_MIPMAP_NEAREST: level 1 is drawn.
    G.generateMipmap(G.TEXTURE_2D);
    G.texParameterf(G.TEXTURE_2D, G.TEXTURE_MIN_FILTER, G.NEAREST_MIPMAP_NEAREST);
    oracleRectBuffer(G, [[24, 24, 4, 4]]);
    G.drawArrays(G.TRIANGLES, 0, 6);
    G.bindFramebuffer(G.FRAMEBUFFER, fbo);
    G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, null, 0);
    out.value("detached", G.getFramebufferAttachmentParameter(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0,
                                                               G.FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    out.error("no error");
});
