// Texture uploads and readPixels on real GL: flip-Y and premultiply read back through a
// framebuffer, size checks with row padding and packed types, readPixels and compressed bounds.
(function () {
    const gl = __gl;
    const TEXTURE_2D = 0x0DE1, RGBA = 0x1908, RGB = 0x1907, UNSIGNED_BYTE = 0x1401, FLOAT = 0x1406;
    const UNSIGNED_SHORT_4_4_4_4 = 0x8033, FRAMEBUFFER = 0x8D40, COLOR_ATTACHMENT0 = 0x8CE0;
    const FLIP_Y = 0x9240, PREMULTIPLY = 0x9241, PACK_ALIGNMENT = 0x0D05;

    gl.getError();
    const tex = gl.createTexture();
    gl.bindTexture(TEXTURE_2D, tex);
    gl.texParameteri(TEXTURE_2D, 0x2801, 0x2601); // MIN_FILTER LINEAR: complete without mipmaps
    assertEq(gl.getTexParameter(TEXTURE_2D, 0x2801), 9729, "min filter read back");
    assertEq(gl.getTexParameter(TEXTURE_2D, 0x2802), 10497, "wrap S default");
    const fb = gl.createFramebuffer();
    gl.bindFramebuffer(FRAMEBUFFER, fb);

    function upload(w, h, format, type, pixels, alignment) {
        gl.texImage2D(TEXTURE_2D, 0, format, w, h, 0, format, type, pixels, alignment || 0);
        return gl.getError();
    }
    function readBack(w, h) {
        gl.framebufferTexture2D(FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, tex, 0);
        const out = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, RGBA, UNSIGNED_BYTE, out);
        assertEq(gl.getError(), 0, "readPixels succeeds");
        return Array.from(out).join(",");
    }

    // Flip-Y on a copy: the same array gives the same texture every time and is never changed.
    const rows = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
    gl.pixelStorei(FLIP_Y, 1);
    assertEq(gl.getParameter(FLIP_Y), true, "flip flag answered");
    for (let i = 0; i < 2; ++i) {
        assertEq(upload(1, 2, RGBA, UNSIGNED_BYTE, rows), 0, "flipped upload " + i);
        assertEq(readBack(1, 2), "5,6,7,8,1,2,3,4", "flipped rows, upload " + i);
    }
    assertEq(Array.from(rows).join(","), "1,2,3,4,5,6,7,8", "script array untouched");

    // Packed 4444, width 3: rows of 6 bytes, flipped by their real size (red row, then green).
    const packed = new Uint16Array([0xF00F, 0xF00F, 0xF00F, 0x0F0F, 0x0F0F, 0x0F0F]);
    assertEq(upload(3, 2, RGBA, UNSIGNED_SHORT_4_4_4_4, packed), 0, "4444 flipped upload");
    assertEq(readBack(3, 2), "0,255,0,255,0,255,0,255,0,255,0,255,255,0,0,255,255,0,0,255,255,0,0,255",
             "4444 rows flipped");
    gl.pixelStorei(FLIP_Y, 0);

    // Premultiply once per upload, on a copy.
    const pixel = new Uint8Array([255, 128, 0, 128]);
    gl.pixelStorei(PREMULTIPLY, 1);
    for (let i = 0; i < 2; ++i) {
        assertEq(upload(1, 1, RGBA, UNSIGNED_BYTE, pixel), 0, "premultiplied upload " + i);
        assertEq(readBack(1, 1), "128,65,0,128", "premultiplied " + i);
    }
    assertEq(Array.from(pixel).join(","), "255,128,0,128", "premultiply left the array alone");
    gl.pixelStorei(PREMULTIPLY, 0);

    // Upload checks: enums, internal format, and every byte GL reads (row padding included).
    const cases = [
        [4, 4, RGBA, UNSIGNED_BYTE, 63, 0, 0x502],
        [4, 4, RGBA, UNSIGNED_BYTE, 64, 0, 0],
        [1, 2, RGB, UNSIGNED_BYTE, 6, 4, 0x502],
        [1, 2, RGB, UNSIGNED_BYTE, 7, 4, 0],
        [3, 2, RGBA, UNSIGNED_SHORT_4_4_4_4, 12, 4, 0x502],
        [3, 2, RGBA, UNSIGNED_SHORT_4_4_4_4, 14, 4, 0],
        [3, 2, RGBA, UNSIGNED_SHORT_4_4_4_4, 12, 0, 0],
        [1, 1, RGBA, UNSIGNED_BYTE, 4, 3, 0x501],
        [1, 1, RGBA, FLOAT, 16, 0, 0x500],
    ];
    for (const [w, h, format, type, bytes, alignment, code] of cases) {
        assertEq(upload(w, h, format, type, new Uint8Array(bytes), alignment), code,
                 `${w}x${h} 0x${format.toString(16)}/0x${type.toString(16)} from ${bytes} bytes, alignment ${alignment}`);
    }
    gl.texImage2D(TEXTURE_2D, 0, RGBA, 1, 1, 0, RGB, UNSIGNED_BYTE, null, 0);
    assertEq(gl.getError(), 0x502, "internal format must equal format");
    gl.texSubImage2D(TEXTURE_2D, 0, 0, 0, 2, 2, RGBA, UNSIGNED_BYTE, new Uint8Array(15), 0);
    assertEq(gl.getError(), 0x502, "short sub-image refused");

    // readPixels writes only into a buffer that holds every padded row.
    assertEq(upload(2, 2, RGBA, UNSIGNED_BYTE, new Uint8Array(16).fill(9)), 0, "2x2 upload");
    gl.framebufferTexture2D(FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, tex, 0);
    const short = new Uint8Array(15).fill(7);
    gl.readPixels(0, 0, 2, 2, RGBA, UNSIGNED_BYTE, short);
    assertEq(gl.getError(), 0x502, "short readPixels buffer refused");
    assert(short.every(v => v === 7), "short buffer untouched");
    const view = new Uint8Array(new ArrayBuffer(24), 8);
    gl.readPixels(0, 0, 2, 2, RGBA, UNSIGNED_BYTE, view);
    assertEq(gl.getError(), 0, "exact view accepted");
    assert(view.every(v => v === 9), "read into the view's own bytes");
    gl.readPixels(0, 0, 1, 1, RGBA, UNSIGNED_BYTE, null);
    assertEq(gl.getError(), 0x501, "null destination refused");
    gl.readPixels(0, 0, 1, 1, 0x1909, UNSIGNED_BYTE, new Uint8Array(4));
    assertEq(gl.getError(), 0x500, "LUMINANCE refused");
    gl.readPixels(0, 0, 1, 1, RGBA, 0x1234, new Uint8Array(64));
    assertEq(gl.getError(), 0x500, "unsizable type refused");
    gl.pixelStorei(PACK_ALIGNMENT, 8);
    gl.readPixels(0, 0, 1, 2, RGBA, UNSIGNED_BYTE, new Uint8Array(11));
    assertEq(gl.getError(), 0x502, "pack alignment padding counted");
    gl.pixelStorei(PACK_ALIGNMENT, 4);

    // Compressed sub-images: GL never reads more than the buffer holds.
    gl.compressedTexSubImage2D(TEXTURE_2D, 0, 0, 0, 4, 4, 0x8D64, 64, new Uint8Array(8));
    assertEq(gl.getError(), 0x501, "imageSize beyond the data refused");
    gl.compressedTexSubImage2D(TEXTURE_2D, 0, 0, 0, 4, 4, 0x8D64, 8, null);
    assertEq(gl.getError(), 0x501, "imageSize with no data refused");
    gl.compressedTexImage2D(TEXTURE_2D, 0, 0x1234, 4, 4, 0, new Uint8Array(8));
    assertEq(gl.getError(), 0, "GL's refusal is reported and consumed");

    // Pixel-store and texture enums.
    gl.pixelStorei(null, 1);
    assertEq(gl.getError(), 0x500, "null pname");
    gl.pixelStorei(0x0D02, 1);
    assertEq(gl.getError(), 0x500, "pname outside the five");
    gl.bindTexture(0x1234, tex);
    assertEq(gl.getError(), 0x500, "bindTexture target");
    gl.texParameteri(TEXTURE_2D, 0x84FE, 4);
    assertEq(gl.getError(), 0x500, "anisotropy pname refused");
    gl.copyTexImage2D(TEXTURE_2D, 0, 0x1902, 0, 0, 1, 1, 0);
    assertEq(gl.getError(), 0x500, "copyTexImage2D internal format");

    gl.bindFramebuffer(FRAMEBUFFER, null);
    gl.deleteFramebuffer(fb);
    gl.deleteTexture(tex);
    assertEq(gl.getError(), 0, "nothing left pending");
})();
