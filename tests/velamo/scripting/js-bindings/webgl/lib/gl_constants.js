// The GL constants the WebGL tests use (the native side defines none on __gl).
var GL = {
    NO_ERROR: 0, INVALID_ENUM: 0x500, INVALID_VALUE: 0x501, INVALID_OPERATION: 0x502,
    COLOR_BUFFER_BIT: 0x4000, DEPTH_BUFFER_BIT: 0x100, BLEND: 0x0BE2, SCISSOR_TEST: 0x0C11,
    FUNC_ADD: 0x8006, CONSTANT_COLOR: 0x8001, ONE_MINUS_CONSTANT_COLOR: 0x8002, CONSTANT_ALPHA: 0x8003,
    ONE_MINUS_CONSTANT_ALPHA: 0x8004, ONE: 1, ZERO: 0,
    ARRAY_BUFFER: 0x8892, ELEMENT_ARRAY_BUFFER: 0x8893, STATIC_DRAW: 0x88E4, BUFFER_SIZE: 0x8764,
    BYTE: 0x1400, UNSIGNED_BYTE: 0x1401, SHORT: 0x1402, UNSIGNED_SHORT: 0x1403, UNSIGNED_INT: 0x1405, FLOAT: 0x1406,
    TRIANGLES: 4, VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: 0x889F, CURRENT_VERTEX_ATTRIB: 0x8626,
    VERTEX_ATTRIB_ARRAY_POINTER: 0x8645,
    FRAMEBUFFER: 0x8D40, RENDERBUFFER: 0x8D41, COLOR_ATTACHMENT0: 0x8CE0, DEPTH_STENCIL_ATTACHMENT: 0x821A,
    DEPTH_STENCIL: 0x84F9, RGBA4: 0x8056, FRAMEBUFFER_COMPLETE: 0x8CD5, RENDERBUFFER_WIDTH: 0x8D42,
    FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: 0x8CD0, FRAMEBUFFER_ATTACHMENT_OBJECT_NAME: 0x8CD1,
    VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30,
};

// Pixel (x, y) of the main framebuffer, y counted from the top.
function pixelAt(x, y) {
    var pixels = __test.readPixels();
    var width = Math.sqrt(pixels.length / 4);
    var i = (y * width + x) * 4;
    return [pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]];
}

function assertPixel(x, y, expected, what) {
    assertEq(pixelAt(x, y).join(","), expected.join(","), what);
}
