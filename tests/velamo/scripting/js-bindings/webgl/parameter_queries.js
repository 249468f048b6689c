// getParameter answer kinds and getSupportedExtensions on real GL.
(function () {
    const gl = __gl;
    gl.viewport(0, 0, 640, 960);
    const viewport = gl.getParameter(0x0BA2);
    assert(viewport instanceof Int32Array, "viewport is an Int32Array");
    assertEq(Array.from(viewport).join(","), "0,0,640,960", "viewport values");
    const writeMask = gl.getParameter(0x0B98);
    assert(writeMask === 4294967295 || writeMask === 255, "stencil write mask answered unsigned: " + writeMask);
    const formats = gl.getParameter(0x86A3);
    assert(formats instanceof Float32Array && formats.length === 0, "compressed formats: empty Float32Array");
    assertEq(gl.getParameter(0x0D55), null, "unknown pname answers null");
    assertEq(gl.getParameter(true), null, "a boolean asks for pname 1");
    assertEq(gl.getParameter(0x0BE2), false, "blend disabled");
    assertEq(typeof gl.getParameter(0x1F02), "string", "version string");
    assertEq(gl.getParameter(0x8B8D), null, "no program in use");
    gl.pixelStorei(0x9240, 1);
    assertEq(gl.getParameter(0x9240), true, "flip flag set");
    gl.pixelStorei(0x9240, 0);
    assertEq(gl.getParameter(0x9240), false, "flip flag cleared");
    assertEq(gl.getParameter(0x9243), false, "colourspace conversion always false");
    const mask = gl.getParameter(0x0C23);
    assert(Array.isArray(mask) && mask.length === 4 && mask.every(v => v === true), "colour write mask");
    assertEq(gl.getParameter(), undefined, "no argument fails");

    const extensions = gl.getSupportedExtensions();
    assert(Array.isArray(extensions) && extensions.length > 0, "extension list");
    assert(extensions.every(name => typeof name === "string"), "names are strings");
    assert(!extensions.includes("GL_EXT_texture_compression_s3tc"), "s3tc renamed");
    assert(extensions.some(name => name.startsWith("GL_")), "GL names keep their prefix");
    assertEq(gl.getSupportedExtensions(1), undefined, "arguments refused");
    assertEq(gl.getError(), 0, "nothing pending");
})();
