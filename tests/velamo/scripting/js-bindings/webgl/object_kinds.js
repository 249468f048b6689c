// Objects are used only as the kind they are, and the batched commands make every check the
// functions make: no attachment to the screen's framebuffer, and deletes only of the script's own
// objects (never the host's, by raw name).
var gl = __gl;
var TEXTURE_2D = 0x0DE1, TEXTURE_BINDING_2D = 0x8069, RGBA = 0x1908, DEPTH_ATTACHMENT = 0x8D00;

function batch(commands) {
    var flat = [];
    commands.forEach(function (c) { flat = flat.concat(c); });
    var data = new Float32Array(flat);
    gl._flushCommands(data.length, data, commands.length);
}

// A texture and a buffer with the same GL name (names are counted per kind).
function textureAndBufferSharingAName() {
    var textures = [], buffers = [];
    for (var i = 0; i < 1000; ++i) {
        textures.push(gl.createTexture());
        buffers.push(gl.createBuffer());
        for (var t = 0; t < textures.length; ++t) {
            for (var b = 0; b < buffers.length; ++b) {
                if (textures[t]._id === buffers[b]._id) {
                    return [textures[t], buffers[b]];
                }
            }
        }
    }
    throw new Error("no shared name");
}

(function wrongKindIsRefused() {
    var pair = textureAndBufferSharingAName();
    var texture = pair[0], buffer = pair[1];
    gl.bindTexture(TEXTURE_2D, texture);
    gl.bindBuffer(GL.ARRAY_BUFFER, buffer);
    gl.bufferData(GL.ARRAY_BUFFER, 16, GL.STATIC_DRAW);
    gl.deleteTexture(buffer);
    assertEq(gl.isTexture(texture), true, "deleteTexture(buffer) leaves the texture");
    gl.bindTexture(TEXTURE_2D, null);
    gl.bindTexture(TEXTURE_2D, buffer);
    assertEq(gl.getParameter(TEXTURE_BINDING_2D), null, "bindTexture(buffer) binds nothing");
    gl.deleteBuffer(texture);
    assertEq(gl.isBuffer(buffer), true, "deleteBuffer(texture) leaves the buffer");
    gl.getError();
    gl.deleteBuffer(buffer);
    assertEq(gl.isBuffer(buffer), false, "the right kind is deleted");
    gl.getError();

    // By raw name in a batch: the name is now only a texture's.
    batch([[3, GL.ARRAY_BUFFER, texture._id]]);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "batched bindBuffer of a name that is no buffer");
    batch([[26, texture._id]]);
    assertEq(gl.isTexture(texture), true, "batched deleteBuffer of a texture's name deletes nothing");
    batch([[6, TEXTURE_2D, texture._id]]);
    assertEq(gl.getError(), GL.NO_ERROR, "batched bindTexture of the texture");
    batch([[31, texture._id]]);
    assertEq(gl.isTexture(texture), false, "batched deleteTexture of the texture");
})();

(function batchKeepsTheScreenFramebuffer() {
    var screenColor = gl.getFramebufferAttachmentParameter(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0,
                                                           GL.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    assertEq(typeof screenColor, "number", "the screen's colour renderbuffer is the host's, seen as a name");
    var texture = gl.createTexture();
    gl.bindTexture(TEXTURE_2D, texture);
    gl.texImage2D(TEXTURE_2D, 0, RGBA, 4, 4, 0, RGBA, GL.UNSIGNED_BYTE, null, 0);
    var renderbuffer = gl.createRenderbuffer();
    gl.bindRenderbuffer(GL.RENDERBUFFER, renderbuffer);
    gl.renderbufferStorage(GL.RENDERBUFFER, 0x81A5, 4, 4);
    var cases = [
        [[45, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, TEXTURE_2D, texture._id, 0], GL.INVALID_OPERATION,
         "texture onto the screen"],
        [[44, GL.FRAMEBUFFER, DEPTH_ATTACHMENT, GL.RENDERBUFFER, renderbuffer._id], GL.INVALID_OPERATION,
         "renderbuffer onto the screen"],
        [[44, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.RENDERBUFFER, 0], GL.INVALID_OPERATION, "detaching the screen's"],
        [[45, GL.RENDERBUFFER, GL.COLOR_ATTACHMENT0, TEXTURE_2D, texture._id, 0], GL.INVALID_ENUM, "target"],
        [[45, GL.FRAMEBUFFER, 0x1234, TEXTURE_2D, texture._id, 0], GL.INVALID_ENUM, "attachment"],
    ];
    cases.forEach(function (c) {
        batch([c[0]]);
        assertEq(gl.getError(), c[1], c[2]);
    });
    batch([[29, screenColor]]);
    assertEq(gl.getError(), GL.NO_ERROR, "deleting a name the script did not make is ignored");

    var framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(GL.FRAMEBUFFER, framebuffer);
    batch([[45, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, TEXTURE_2D, texture._id, 1]]);
    assertEq(gl.getError(), GL.INVALID_VALUE, "level 1");
    batch([[45, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, TEXTURE_2D, renderbuffer._id + 1000, 0]]);
    assertEq(gl.getError(), GL.INVALID_OPERATION, "a name that is no texture of the script's");
    batch([[45, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, TEXTURE_2D, texture._id, 0],
           [44, GL.FRAMEBUFFER, DEPTH_ATTACHMENT, GL.RENDERBUFFER, renderbuffer._id]]);
    assertEq(gl.getError(), GL.NO_ERROR, "the script's own framebuffer takes both");
    assertEq(gl.checkFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_COMPLETE, "complete");
    batch([[27, framebuffer._id], [29, renderbuffer._id]]);
    assertEq(gl.isRenderbuffer(renderbuffer), false, "own renderbuffer deleted");

    gl.clearColor(1, 0, 1, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    assertPixel(5, 5, [255, 0, 255, 255], "own framebuffer deleted, and the screen still has its colour buffer");
})();
