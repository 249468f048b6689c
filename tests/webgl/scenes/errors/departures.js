// Where the runtime departs from WebGL on purpose (see tests/webgl/harness/browser_differences.py):
// both answers are recorded and the comparison holds each side to its own.
oracleScene("departures", function (G, out) {
    // One pending code, not one flag per kind: the later refusal replaces the earlier.
    G.enable(0x1234);
    G.depthRange(1, 0);
    out.error("two refusals: first read");
    out.error("two refusals: second read");
    // GL's own errors are reported and consumed by the call that raised them.
    G.disable(0x1234);
    out.error("GL error of disable");
    var program = oracleColorProgram(G);
    oracleRectBuffer(G, [[0, 0, 4, 4]]);
    G.drawArrays(G.TRIANGLES, 0, -1);
    out.error("GL error of a negative draw count");
    // isEnabled leaves GL's error queued in both.
    out.value("isEnabled unknown", G.isEnabled(0x1234));
    out.error("after isEnabled unknown");
    // Argument forms the binding accepts beyond WebGL's.
    oracleTexture(G);
    out.attempt("ArrayBuffer as pixels", function () {
        G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 1, 1, 0, G.RGBA, G.UNSIGNED_BYTE, new Uint8Array([1, 2, 3, 4]).buffer);
    });
    out.error("after ArrayBuffer pixels");
    G.bindAttribLocation(program, -1, "a_pos");
    out.error("negative attribute index");
    out.value("info log length", G.getProgramParameter(program, G.INFO_LOG_LENGTH));
    out.error("after info log length");
    // Answers of their own.
    var extensions = G.getSupportedExtensions();
    out.value("extension names keep GL_", extensions.some(function (n) { return n.indexOf("GL_") === 0; }));
    out.value("precision high float", G.getShaderPrecisionFormat(G.FRAGMENT_SHADER, G.HIGH_FLOAT));
    out.value("precision low int", G.getShaderPrecisionFormat(G.VERTEX_SHADER, G.LOW_INT));
    out.param("alpha bits", G.ALPHA_BITS);
    out.param("compressed formats", G.COMPRESSED_TEXTURE_FORMATS);
    out.param("screen framebuffer binding", G.FRAMEBUFFER_BINDING);
    out.param("colorspace conversion", G.UNPACK_COLORSPACE_CONVERSION_WEBGL);
    out.error("after the queries");
    // Flags are the low byte of the number: 256 is false.
    G.vertexAttribPointer(1, 4, G.UNSIGNED_BYTE, 256, 4, 0);
    out.value("normalized 256", G.getVertexAttrib(1, G.VERTEX_ATTRIB_ARRAY_NORMALIZED));
    G.colorMask(true, 1, 0, 256);
    out.param("colour mask of 256", G.COLOR_WRITEMASK);
    G.colorMask(true, true, true, true);
    // A deleted object passes its neutral name: binding or using it is no error.
    var deleted = G.createBuffer();
    G.deleteBuffer(deleted);
    G.bindBuffer(G.ARRAY_BUFFER, deleted);
    out.error("binding a deleted buffer");
    var deletedProgram = G.createProgram();
    G.deleteProgram(deletedProgram);
    G.useProgram(deletedProgram);
    out.error("using a deleted program");
    // A deleted framebuffer's record names the screen's framebuffer.
    var framebuffer = G.createFramebuffer();
    G.deleteFramebuffer(framebuffer);
    out.value("isFramebuffer of a deleted framebuffer", G.isFramebuffer(framebuffer));
    // A deleted shader leaves the attached list (GL still holds it until detached).
    var shaders = oracleProgram(G, ORACLE_PIXEL_VS, ORACLE_COLOR_FS, ["a_pos"]);
    var attached = G.getAttachedShaders(shaders);
    G.deleteShader(attached[1]);
    out.value("attached after deleteShader", G.getAttachedShaders(shaders).map(function (shader) {
        return shader === attached[0] ? "first" : shader === attached[1] ? "second" : String(shader);
    }));
    out.error("after the deleted objects");
    // ALPHA data is uploaded unflipped under UNPACK_FLIP_Y_WEBGL.
    oracleTextureProgram(G);
    oracleRectBuffer(G, [[0, 0, 1, 2]]);
    oracleTexture(G);
    G.pixelStorei(G.UNPACK_ALIGNMENT, 1);
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, true);
    G.texImage2D(G.TEXTURE_2D, 0, G.ALPHA, 1, 2, 0, G.ALPHA, G.UNSIGNED_BYTE, new Uint8Array([10, 200]));
    G.drawArrays(G.TRIANGLES, 0, 6);
    out.pixels("flipped alpha", 0, 0, 1, 2);
    G.clear(G.COLOR_BUFFER_BIT);
});
