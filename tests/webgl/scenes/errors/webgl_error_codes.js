// Calls that WebGL refuses with an error code and no effect: each code read right after its call,
// and the state it must not have changed read back.
oracleScene("webgl_error_codes", function (G, out) {
    var program = oracleColorProgram(G);
    var buffer = oracleRectBuffer(G, [[0, 0, 8, 8]]);
    var cases = [
        ["enable unknown capability", function () { G.enable(0x1234); }],
        ["depth range inverted", function () { G.depthRange(1, 0); }],
        ["blend equation unknown", function () { G.blendEquation(0x8007); }],
        ["blend equation separate alpha", function () { G.blendEquationSeparate(G.FUNC_ADD, 0); }],
        ["blend constant colour with alpha", function () { G.blendFunc(G.CONSTANT_COLOR, G.CONSTANT_ALPHA); }],
        ["blend separate mixed", function () {
            G.blendFuncSeparate(G.ONE_MINUS_CONSTANT_ALPHA, G.CONSTANT_COLOR, G.ONE, G.ZERO);
        }],
        ["attribute stride 256", function () { G.vertexAttribPointer(0, 2, G.FLOAT, false, 256, 0); }],
        ["attribute float offset 2", function () { G.vertexAttribPointer(0, 2, G.FLOAT, false, 8, 2); }],
        ["attribute short stride 3", function () { G.vertexAttribPointer(0, 2, G.SHORT, false, 3, 0); }],
        ["attribute negative offset", function () { G.vertexAttribPointer(0, 2, G.FLOAT, false, 8, -4); }],
        ["attribute unsigned int", function () { G.vertexAttribPointer(0, 4, G.UNSIGNED_INT, false, 0, 0); }],
        ["upload 63 bytes for 4x4 RGBA", function () {
            oracleTexture(G);
            G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 4, 4, 0, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(63));
        }],
        ["upload 4 bytes for 2x2 luminance alpha", function () {
            G.texImage2D(G.TEXTURE_2D, 0, G.LUMINANCE_ALPHA, 2, 2, 0, G.LUMINANCE_ALPHA, G.UNSIGNED_BYTE,
                         new Uint8Array(4));
        }],
        ["upload float type", function () {
            G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 1, 1, 0, G.RGBA, G.FLOAT, new Float32Array(4));
        }],
        ["upload internal format differs", function () {
            G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 1, 1, 0, G.RGB, G.UNSIGNED_BYTE, new Uint8Array(4));
        }],
        ["sub-image 63 bytes", function () {
            G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 4, 4, 0, G.RGBA, G.UNSIGNED_BYTE, null);
            G.texSubImage2D(G.TEXTURE_2D, 0, 0, 0, 4, 4, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array(63));
        }],
        ["bind texture to unknown target", function () { G.bindTexture(0x1234, null); }],
        ["texture parameter unknown", function () { G.texParameteri(G.TEXTURE_2D, 0x84FE, 2); }],
        ["copy into unknown format", function () { G.copyTexImage2D(G.TEXTURE_2D, 0, 0x1234, 0, 0, 2, 2, 0); }],
        ["pixel store unknown", function () { G.pixelStorei(0x1234, 1); }],
        ["read luminance", function () {
            G.readPixels(0, 0, 1, 1, G.LUMINANCE, G.UNSIGNED_BYTE, new Uint8Array(4));
        }],
        ["buffer data unknown target", function () { G.bufferData(0x1234, 16, G.STATIC_DRAW); }],
        ["buffer data unknown usage", function () { G.bufferData(G.ARRAY_BUFFER, 16, 0); }],
        ["create shader unknown type", function () { G.createShader(0x1234); }],
        ["matrix transposed", function () {
            G.uniformMatrix2fv(G.getUniformLocation(program, "u_color"), true, [1, 0, 0, 1]);
        }],
        ["active attribute negative", function () { G.getActiveAttrib(program, -1); }],
        ["draw arrays negative first", function () { G.drawArrays(G.TRIANGLES, -1, 3); }],
        ["draw arrays beyond the buffer", function () { G.drawArrays(G.TRIANGLES, 1, 6); }],
        ["draw elements unsigned int", function () { G.drawElements(G.TRIANGLES, 3, G.UNSIGNED_INT, 0); }],
        ["draw elements without element buffer", function () {
            G.drawElements(G.TRIANGLES, 3, G.UNSIGNED_SHORT, 0);
        }],
        ["draw elements odd short offset", function () {
            G.bindBuffer(G.ELEMENT_ARRAY_BUFFER, G.createBuffer());
            G.bufferData(G.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 3, 4, 5]), G.STATIC_DRAW);
            G.drawElements(G.TRIANGLES, 3, G.UNSIGNED_SHORT, 3);
        }],
        ["draw elements negative count", function () { G.drawElements(G.TRIANGLES, -1, G.UNSIGNED_SHORT, 0); }],
        ["draw elements beyond the buffer", function () { G.drawElements(G.TRIANGLES, 5, G.UNSIGNED_SHORT, 4); }],
        ["draw without program", function () { G.useProgram(null); G.drawArrays(G.TRIANGLES, 0, 3); }],
        ["bind framebuffer to renderbuffer target", function () { G.bindFramebuffer(G.RENDERBUFFER, null); }],
        ["attach texture at level 1", function () {
            G.bindFramebuffer(G.FRAMEBUFFER, G.createFramebuffer());
            G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, null, 1);
        }],
        ["attach texture at depth-stencil point", function () {
            G.framebufferTexture2D(G.FRAMEBUFFER, G.DEPTH_STENCIL_ATTACHMENT, G.TEXTURE_2D, null, 0);
        }],
        ["attach texture to the screen", function () {
            G.bindFramebuffer(G.FRAMEBUFFER, null);
            G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, null, 0);
        }],
        ["attach renderbuffer to the screen", function () {
            G.framebufferRenderbuffer(G.FRAMEBUFFER, G.DEPTH_ATTACHMENT, G.RENDERBUFFER, null);
        }],
    ];
    cases.forEach(function (c) {
        c[1]();
        out.error(c[0]);
    });
    out.value("status of a wrong target", G.checkFramebufferStatus(G.RENDERBUFFER));
    out.error("checkFramebufferStatus with a renderbuffer target");
    out.param("depth range unchanged", G.DEPTH_RANGE);
    out.param("blend equation unchanged", G.BLEND_EQUATION_RGB);
    out.param("blend source unchanged", G.BLEND_SRC_RGB);
    out.enabled("capability unchanged", 0x0B44);
    // The screen still draws after the refused attachments.
    G.useProgram(program);
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 0);
    G.uniform4f(program.color, 1, 0.5, 0.25, 1);
    G.drawArrays(G.TRIANGLES, 0, 6);
});
