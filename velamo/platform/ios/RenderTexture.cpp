/*
 * Redirects a frame into an offscreen texture and then stretches that texture over the main
 * framebuffer. A successful setup has to come first; after that each frame calls prepare, renders
 * its scene, and calls draw. Since draw changes state that other rendering code relies on, it
 * saves that state before its first GL change and puts it back after the quad. The GL objects
 * owned here are held as names that are 0 while absent, which lets release clean up a half-built
 * target as well as a complete one.
 */
#include "velamo/platform/ios/RenderTexture.h"

#include "base/VLConfiguration.h"
#include "base/VLLog.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

namespace velamo {

namespace {

// Positions are already in clip space, so no matrix is applied and the quad covers the viewport
// whatever its size.
const char* const kVertexShader =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() { v_texCoord = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
const char* const kFragmentShader =
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "varying vec2 v_texCoord;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_texCoord); }\n";

// ES 2.0 guarantees only 16-bit indices; 32-bit ones need an extension.
const GLushort kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
// Each row is x, y, u, v: four floats, or 16 bytes, with the texture coordinates starting at byte
// 8. Corner (-1, -1) maps to texture (0, 0) and (1, 1) to (1, 1), so the image is stretched
// without being flipped. The layout must match the stride and offsets given in draw.
const GLfloat kQuadVertices[16] = {
    -1.f, -1.f, 0.f, 0.f, //
    1.f,  -1.f, 1.f, 0.f, //
    -1.f, 1.f,  0.f, 1.f, //
    1.f,  1.f,  1.f, 1.f, //
};

// Gives 0 on failure, after deleting the shader object, so the caller has nothing to free for a
// shader that did not compile.
GLuint compileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Works for capabilities such as GL_BLEND because their enums are also names of boolean state that
// glGetBooleanv can read.
bool isEnabled(GLenum capability) {
    GLboolean value = GL_FALSE;
    glGetBooleanv(capability, &value);
    return value == GL_TRUE;
}

// Only ever turns a capability on. That is enough after draw, which has disabled all five it
// saves: one that was off before is already as it should be.
void enableIf(bool wasEnabled, GLenum capability) {
    if (wasEnabled) {
        glEnable(capability);
    }
}

using BindVertexArrayFn = void (*)(GLuint);

// The lookup runs once, on the first call, and its result is kept, including a null one. Callers
// must check for null before calling through it.
BindVertexArrayFn bindVertexArrayFunction() {
    static const auto fn = reinterpret_cast<BindVertexArrayFn>(eglGetProcAddress("glBindVertexArrayOES"));
    return fn;
}

using DeleteVertexArraysFn = void (*)(GLsizei, const GLuint*);

} // namespace

// Makes no GL calls; until setup succeeds there is no texture or program to draw with.
RenderTexture::RenderTexture(int width, int height)
    : _fullSize(static_cast<float>(width), static_cast<float>(height)) {}

RenderTexture::~RenderTexture() { release(); }

// Zeroes each name after deleting it, so a second call does nothing. It issues GL deletes, so the
// context that owns the objects must be current, also when the destructor runs.
void RenderTexture::release() {
    if (_program != 0) {
        glDeleteProgram(_program);
        _program = 0;
    }
    if (_vertexBuffer != 0) {
        vlDeleteBuffers(1, &_vertexBuffer);
        _vertexBuffer = 0;
    }
    if (_indexBuffer != 0) {
        vlDeleteBuffers(1, &_indexBuffer);
        _indexBuffer = 0;
    }
    if (_vertexArray != 0) {
        // Not in the device's teardown, which leaked it.
        if (auto del = reinterpret_cast<DeleteVertexArraysFn>(eglGetProcAddress("glDeleteVertexArraysOES"))) {
            del(1, &_vertexArray);
        }
        _vertexArray = 0;
    }
    if (_texture != 0) {
        glDeleteTextures(1, &_texture);
        _texture = 0;
    }
    if (_framebuffer != 0) {
        glDeleteFramebuffers(1, &_framebuffer);
        _framebuffer = 0;
    }
    // With the present target only the first slot is filled; the second stays 0 and is skipped.
    for (GLuint& renderbuffer : _renderbuffers) {
        if (renderbuffer != 0) {
            glDeleteRenderbuffers(1, &renderbuffer);
            renderbuffer = 0;
        }
    }
}

// Can be called again to change the size: the old target is released first. That happens before
// the size check, so a refused size such as 0x480 also leaves the object without a target.
bool RenderTexture::setup(int offscreenWidth, int offscreenHeight, GLuint mainFramebuffer) {
    release();
    if (offscreenWidth <= 0 || offscreenHeight <= 0) {
        log("RenderTexture: invalid offscreen size %dx%d", offscreenWidth, offscreenHeight);
        return false;
    }
    _offscreenWidth = offscreenWidth;
    _offscreenHeight = offscreenHeight;
    _mainFramebuffer = mainFramebuffer;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // The steps stop at the first failure, and release then removes whatever the earlier ones
    // made. This also resets _program if linking succeeded but an attribute was missing, so
    // isSetUp reports false.
    const bool ok = buildTarget() && buildQuad() && buildProgram();
    // buildTarget leaves its own framebuffer bound, so the caller's binding is put back here on
    // success and failure alike.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    if (!ok) {
        release();
    }
    return ok;
}

bool RenderTexture::buildTarget() {
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(1, &_texture);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // The null pointer allocates storage without uploading pixels; the contents are undefined
    // until something is rendered into the texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _offscreenWidth, _offscreenHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // No mipmaps are made, so the minifying filter must be one that does not use them. Together
    // with edge clamping this is also what core ES 2.0 demands of textures whose sides are not
    // powers of two, such as 480x270; otherwise they would sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    glGenFramebuffers(1, &_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
    glGenRenderbuffers(1, &_renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, _renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, _offscreenWidth, _offscreenHeight);
    // One packed renderbuffer serves both attachments: 24 bits of depth and 8 of stencil per
    // pixel. ES 2.0 has no combined attachment point, so it is attached twice.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _renderbuffers[0]);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("RenderTexture: incomplete framebuffer 0x%X", status);
        return false;
    }
    return true;
}

// Uploads the constant quad once; draw only binds the buffers. The previous bindings come from the
// wrapper's record, where a negative value means none is known, and 0 is bound in that case.
bool RenderTexture::buildQuad() {
    const GLint previousArray = vlGetBoundVertexBuffer();
    const GLint previousElement = vlGetBoundIndexBuffer();
    glGenBuffers(1, &_vertexBuffer);
    vlBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
    glGenBuffers(1, &_indexBuffer);
    vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    vlBindBuffer(GL_ARRAY_BUFFER, previousArray < 0 ? 0 : static_cast<GLuint>(previousArray));
    vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, previousElement < 0 ? 0 : static_cast<GLuint>(previousElement));
    return glGetError() == GL_NO_ERROR;
}

bool RenderTexture::buildProgram() {
    const GLuint vertexShader = compileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vertexShader == 0 || fragmentShader == 0) {
        // glDeleteShader ignores 0, so this is right whether one or both shaders failed.
        glDeleteShader(vertexShader);
        glDeleteShader(fragmentShader);
        log("RenderTexture: shader compilation failed");
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vertexShader);
    glAttachShader(_program, fragmentShader);
    glLinkProgram(_program);
    // Flagged for deletion; they go with the program.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        log("RenderTexture: program link failed");
        return false;
    }
    _positionAttribute = glGetAttribLocation(_program, "a_position");
    _texCoordAttribute = glGetAttribLocation(_program, "a_texCoord");
    _samplerUniform = glGetUniformLocation(_program, "u_texture");
    // draw casts these locations to unsigned, where -1 would become a huge index, so a program
    // lacking either attribute is refused.
    return _positionAttribute >= 0 && _texCoordAttribute >= 0;
}

// Leaves the offscreen framebuffer bound, so whatever is rendered next goes there until draw binds
// the main one.
void RenderTexture::prepare() {
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    vlViewport(0, 0, _offscreenWidth, _offscreenHeight);
}

void RenderTexture::draw() {
    // Only a vertex array of our own can stand in for the two buffers; none is made here.
    const bool useVAO = Configuration::getInstance()->supportsShareableVAO() && _vertexArray != 0 &&
                        bindVertexArrayFunction() != nullptr;
    // Must come before the first state change below, or the quad's own settings would be saved as
    // the caller's.
    recordPreviousGLStates(useVAO);

    glBindFramebuffer(GL_FRAMEBUFFER, _mainFramebuffer);
    vlViewport(0, 0, static_cast<GLsizei>(_fullSize.x), static_cast<GLsizei>(_fullSize.y));
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With alpha writes off, the quad replaces colour only; alpha values in the offscreen texture
    // cannot reach the main framebuffer.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // The quad must cover every pixel unchanged, so no test, blending or culling left on by the
    // scene may affect it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);

    vlActiveTexture(GL_TEXTURE0);
    vlBindTexture(GL_TEXTURE_2D, _texture);
    vlUseProgram(_program);
    // The uniform takes the texture unit's number, 0 for GL_TEXTURE0, not the texture's name.
    glUniform1i(_samplerUniform, 0);
    if (useVAO) {
        bindVertexArrayFunction()(_vertexArray);
    } else {
        vlBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        vlEnableVertexAttribArray(static_cast<GLuint>(_positionAttribute));
        // The null pointer is an offset of 0 into the buffer bound just above; without that
        // binding it would be read as a client memory address.
        vlVertexAttribPointer(static_cast<GLuint>(_positionAttribute), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        vlEnableVertexAttribArray(static_cast<GLuint>(_texCoordAttribute));
        // The 8 is a byte offset past x and y, two floats of 4 bytes each, to reach u in the first
        // vertex.
        vlVertexAttribPointer(static_cast<GLuint>(_texCoordAttribute), 2, GL_FLOAT, GL_FALSE, 16,
                              reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(8)));
        vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        log("OpenGL error 0x%04X in %s %s %d\n", error, __FILE__, "draw", __LINE__);
    }
    resetPreviousGLStates(useVAO);
}

// Vertex attributes and buffers are saved only when draw will rebind them itself. The attribute
// slots are those the linked program was given, so this needs a completed setup.
void RenderTexture::recordPreviousGLStates(bool supportsVAO) {
    if (!supportsVAO) {
        const VertexAttributePointerInfo* position = getVertexAttribPointerInfo(static_cast<GLuint>(_positionAttribute));
        const VertexAttributePointerInfo* texCoord = getVertexAttribPointerInfo(static_cast<GLuint>(_texCoordAttribute));
        _savedPositionAttribute = position ? std::optional<VertexAttributePointerInfo>(*position) : std::nullopt;
        _savedTexCoordAttribute = texCoord ? std::optional<VertexAttributePointerInfo>(*texCoord) : std::nullopt;
        // When nothing is cached the -1 becomes the largest unsigned value; the reset compares
        // with kBufferNotCached to recognise it.
        _savedArrayBuffer = static_cast<GLuint>(vlGetBoundVertexBuffer());
        _savedElementBuffer = static_cast<GLuint>(vlGetBoundIndexBuffer());
    }
    // Only unit 0 is looked up, as that is the unit draw binds its texture to.
    const BoundTextureInfo* texture = getBoundTextureInfo(0);
    _savedTextureInfo = texture ? std::optional<BoundTextureInfo>(*texture) : std::nullopt;
    glGetBooleanv(GL_COLOR_WRITEMASK, _savedColorMask);
    _savedDepthTest = isEnabled(GL_DEPTH_TEST);
    _savedBlend = isEnabled(GL_BLEND);
    _savedCullFace = isEnabled(GL_CULL_FACE);
    _savedStencilTest = isEnabled(GL_STENCIL_TEST);
    _savedScissorTest = isEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_CURRENT_PROGRAM, &_savedProgram);
}

// Relies on the values of the latest recordPreviousGLStates call and must get the same flag, since
// the vertex state is saved only when it is false.
void RenderTexture::resetPreviousGLStates(bool supportsVAO) const {
    vlUseProgram(static_cast<GLuint>(_savedProgram));
    if (supportsVAO) {
        bindVertexArrayFunction()(0);
    } else {
        for (const auto& saved : {_savedPositionAttribute, _savedTexCoordAttribute}) {
            if (saved) {
                // An attribute pointer captures the array buffer bound at the moment it is set, so
                // each attribute's own buffer is bound first. The caller's array buffer can be
                // restored only after this loop, which changes that binding.
                vlBindBuffer(GL_ARRAY_BUFFER, saved->buffer == kBufferNotCached ? 0 : saved->buffer);
                vlVertexAttribPointer(saved->index, saved->size, saved->type, saved->normalized, saved->stride,
                                      saved->pointer);
            }
        }
        // "Nothing cached" (-1) is not a buffer name: binding it would be a GL error.
        vlBindBuffer(GL_ARRAY_BUFFER, _savedArrayBuffer == kBufferNotCached ? 0 : _savedArrayBuffer);
        vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _savedElementBuffer == kBufferNotCached ? 0 : _savedElementBuffer);
    }
    glColorMask(_savedColorMask[0], _savedColorMask[1], _savedColorMask[2], _savedColorMask[3]);
    enableIf(_savedDepthTest, GL_DEPTH_TEST);
    enableIf(_savedBlend, GL_BLEND);
    enableIf(_savedCullFace, GL_CULL_FACE);
    enableIf(_savedStencilTest, GL_STENCIL_TEST);
    enableIf(_savedScissorTest, GL_SCISSOR_TEST);
    if (_savedTextureInfo) {
        vlActiveTexture(GL_TEXTURE0);
        vlBindTexture(_savedTextureInfo->target, _savedTextureInfo->texture);
    }
}

} // namespace velamo
