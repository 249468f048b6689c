// The fixed-function state setters, each read back; culling and polygon state also draw.
oracleScene("render_state", function (G, out) {
    G.stencilFuncSeparate(G.BACK, G.LEQUAL, 3, 0x0F);
    G.stencilOpSeparate(G.BACK, G.INCR, G.DECR, G.INVERT);
    G.stencilMaskSeparate(G.BACK, 0x33);
    G.stencilFunc(G.GEQUAL, 5, 0x7F);
    G.stencilOp(G.REPLACE, G.INCR_WRAP, G.DECR_WRAP);
    G.stencilMask(0xF0);
    G.clearStencil(7);
    G.clearDepth(0.25);
    G.depthFunc(G.GEQUAL);
    G.depthMask(false);
    G.depthRange(0.25, 0.75);
    G.hint(G.GENERATE_MIPMAP_HINT, G.NICEST);
    G.lineWidth(1);
    G.polygonOffset(1.5, 2);
    G.sampleCoverage(0.5, true);
    G.activeTexture(G.TEXTURE3);
    [["stencil back func", G.STENCIL_BACK_FUNC], ["stencil back ref", G.STENCIL_BACK_REF],
     ["stencil back value mask", G.STENCIL_BACK_VALUE_MASK], ["stencil back fail", G.STENCIL_BACK_FAIL],
     ["stencil back depth fail", G.STENCIL_BACK_PASS_DEPTH_FAIL],
     ["stencil back depth pass", G.STENCIL_BACK_PASS_DEPTH_PASS], ["stencil back writemask", G.STENCIL_BACK_WRITEMASK],
     ["stencil func", G.STENCIL_FUNC], ["stencil ref", G.STENCIL_REF], ["stencil value mask", G.STENCIL_VALUE_MASK],
     ["stencil fail", G.STENCIL_FAIL], ["stencil depth fail", G.STENCIL_PASS_DEPTH_FAIL],
     ["stencil depth pass", G.STENCIL_PASS_DEPTH_PASS], ["stencil writemask", G.STENCIL_WRITEMASK],
     ["stencil clear", G.STENCIL_CLEAR_VALUE], ["depth clear", G.DEPTH_CLEAR_VALUE], ["depth func", G.DEPTH_FUNC],
     ["depth writemask", G.DEPTH_WRITEMASK], ["depth range", G.DEPTH_RANGE],
     ["mipmap hint", G.GENERATE_MIPMAP_HINT], ["line width", G.LINE_WIDTH],
     ["offset factor", G.POLYGON_OFFSET_FACTOR], ["offset units", G.POLYGON_OFFSET_UNITS],
     ["coverage value", G.SAMPLE_COVERAGE_VALUE], ["coverage invert", G.SAMPLE_COVERAGE_INVERT],
     ["active texture", G.ACTIVE_TEXTURE]].forEach(function (q) { out.param(q[0], q[1]); });
    G.activeTexture(G.TEXTURE0);
    G.stencilMask(0xFF);
    G.depthMask(true);
    G.depthRange(0, 1);

    // Culling: the front face is clockwise, back faces culled; only the clockwise quad stays.
    var program = oracleColorProgram(G);
    var buffer = G.createBuffer();
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    // Counter-clockwise rectangle at the left, clockwise one at the right (x, y, u, v).
    G.bufferData(G.ARRAY_BUFFER, new Float32Array([
        2, 2, 0, 0, 14, 2, 0, 0, 2, 14, 0, 0, 2, 14, 0, 0, 14, 2, 0, 0, 14, 14, 0, 0,
        18, 2, 0, 0, 18, 14, 0, 0, 30, 2, 0, 0, 30, 2, 0, 0, 18, 14, 0, 0, 30, 14, 0, 0]), G.STATIC_DRAW);
    G.enableVertexAttribArray(0);
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 0);
    G.enable(G.CULL_FACE);
    G.frontFace(G.CW);
    G.cullFace(G.BACK);
    G.uniform4f(program.color, 0.9, 0.3, 0.1, 1);
    G.drawArrays(G.TRIANGLES, 0, 12);
    out.param("cull face", G.CULL_FACE);
    out.param("cull face mode", G.CULL_FACE_MODE);
    out.param("front face", G.FRONT_FACE);
    // Front and back culled together: nothing more is drawn.
    G.cullFace(G.FRONT_AND_BACK);
    G.uniform4f(program.color, 1, 1, 1, 1);
    G.drawArrays(G.TRIANGLES, 0, 12);
    G.disable(G.CULL_FACE);
    // The stencil reference and masks drawn with: only where the stencil (cleared to 7) passes.
    G.clearStencil(7);
    G.clear(G.STENCIL_BUFFER_BIT);
    G.enable(G.STENCIL_TEST);
    G.stencilFunc(G.EQUAL, 0x17, 0x0F);
    G.uniform4f(program.color, 0, 0.5, 0.5, 1);
    G.drawArrays(G.TRIANGLES, 0, 6);
    G.stencilFunc(G.EQUAL, 0x17, 0xFF);
    G.uniform4f(program.color, 1, 0, 0, 1);
    G.drawArrays(G.TRIANGLES, 6, 6);
    G.disable(G.STENCIL_TEST);
    G.finish();
    G.flush();
    out.error("no error");
});
