/*
 * Shows a rendered frame by drawing it as the texture of one quad. Creation builds the program,
 * the quad's buffer and two textures once; each draw() then gives the frame's EGL image to the
 * first texture and covers framebuffer 0. The overlay has the second texture and is blended on top
 * with the state draw() left behind, so it has to follow a draw() in the same context. That
 * context must also be current when the presenter is destroyed, because its members delete their
 * GL names then.
 */
#include "shim/eagl/FramePresenter.h"

#include "shim/eagl/EGLSupport.h"
#include "shim/eagl/ExtensionList.h"

#include <vector>

namespace shim {

namespace {

constexpr GLuint kPositionAttribute = 0;

// Turns clip coordinates into texture coordinates: -1 becomes -1 * 0.5 + 0.5 = 0 and 1 becomes 1,
// so the frame's first row lands at the bottom of the target.
const char* const kVertexShader = R"(
attribute vec2 a_position;
varying vec2 v_uv;
void main() {
    v_uv = a_position * 0.5 + 0.5;
    gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// High precision is optional in ES 2.0 fragment shaders. Medium precision guarantees about 10
// bits, too coarse to tell apart the texels of a frame much wider than 1024 pixels.
const char* const kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D u_frame;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_frame, v_uv);
}
)";

// A triangle strip over the whole target, in clip coordinates.
const GLfloat kQuad[] = {-1.0F, -1.0F, 1.0F, -1.0F, -1.0F, 1.0F, 1.0F, 1.0F};

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the closing zero and is 0 when there is no log; one zero byte then still
    // reads as an empty string.
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

// The shader's name, or 0 with the compiler's complaint in `error`.
GLuint compile(GLenum type, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        setError(error, "GL: the window's presenting shader does not compile: " + shaderLog(shader));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkProgram(std::string* error) {
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, error);
    // Skipped after a failed vertex shader, which keeps that shader's message; glDeleteShader
    // ignores the name 0.
    const GLuint fragment = vertex != 0 ? compile(GL_FRAGMENT_SHADER, kFragmentShader, error) : 0;
    if (fragment == 0) {
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Takes effect at the next link, so it has to precede glLinkProgram; draw() relies on this
    // fixed index.
    glBindAttribLocation(program, kPositionAttribute, "a_position");
    glLinkProgram(program);
    // The program keeps them alive; deleting now frees them with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        setError(error, "GL: the window's presenting program does not link");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

GLuint generated(void (*generate)(GLsizei, GLuint*)) {
    GLuint name = 0;
    generate(1, &name);
    return name;
}

} // namespace

std::unique_ptr<FramePresenter> FramePresenter::create(std::string* error) {
    auto presenter = std::make_unique<FramePresenter>(Key{});
    if (!presenter->build(error)) {
        return nullptr;
    }
    return presenter;
}

bool FramePresenter::build(std::string* error) {
    if (extensionListContains(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_OES_EGL_image")) {
        _imageTargetTexture = reinterpret_cast<ImageTargetTexture>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    }
    if (_imageTargetTexture == nullptr) {
        setError(error, "GL: textures cannot take EGL images (GL_OES_EGL_image is missing)");
        return false;
    }
    _program = GLProgramName(linkProgram(error));
    if (!_program) {
        return false;
    }
    _quad = GLBufferName(generated(glGenBuffers));
    _texture = GLTextureName(generated(glGenTextures));
    _overlayTexture = GLTextureName(generated(glGenTextures));
    if (!_quad || !_texture || !_overlayTexture) {
        setError(error, "GL: cannot create the window's presenting objects");
        return false;
    }
    glUseProgram(_program.get());
    // Writes to the program in use, hence glUseProgram first; 0 is the texture unit both draws
    // activate.
    glUniform1i(glGetUniformLocation(_program.get(), "u_frame"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, _quad.get());
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glBindTexture(GL_TEXTURE_2D, _texture.get());
    // Frames are rarely powers of two: ES 2.0 samples those only clamped and without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, _overlayTexture.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter needs mipmaps, and without them the texture would be
    // incomplete. The frame's texture gets its filters in draw() instead.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return glGetError() == GL_NO_ERROR;
}

bool FramePresenter::draw(EGLImage frame, int width, int height, int targetWidth, int targetHeight) {
    if (frame == EGL_NO_IMAGE || width <= 0 || height <= 0) {
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _texture.get());
    _imageTargetTexture(GL_TEXTURE_2D, frame);
    // Pixel for pixel when the sizes agree; smoothed when the window stretches the frame.
    const GLint filter = width == targetWidth && height == targetHeight ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, targetWidth, targetHeight);
    glUseProgram(_program.get());
    glBindBuffer(GL_ARRAY_BUFFER, _quad.get());
    glEnableVertexAttribArray(kPositionAttribute);
    // With a buffer bound, the null pointer means offset 0 in the quad. Stride 0 means tightly
    // packed, so the 8 floats give 4 vertices.
    glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return glGetError() == GL_NO_ERROR;
}

bool FramePresenter::drawOverlay(const uint8_t* pixels, int width, int height, bool changed) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _overlayTexture.get());
    // The first call needs `changed`, as the texture has no pixels before an upload; so does a new
    // size, which reaches GL just here.
    if (changed) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // draw() left the program, the quad and the viewport in place.
    glEnable(GL_BLEND);
    // Premultiplied colours are added whole and the frame is scaled by what the alpha leaves: a
    // grey of 128 with alpha 128 over white gives 128 + 255 * 127 / 255 = 255.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // draw() does not set blending itself; left on, it would mix the next frame with the target's
    // old contents.
    glDisable(GL_BLEND);
    return glGetError() == GL_NO_ERROR;
}

} // namespace shim
