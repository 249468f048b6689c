#pragma once

#include "velamo/base/VLGLUtils.h"
#include "velamo/math/Vec2.h"

#include <GLES2/gl2.h>

#include <optional>

namespace velamo {

// The offscreen target of downsampled rendering: the frame is drawn into a smaller framebuffer
// (`prepare`), then its texture is drawn scaled up as one full-screen quad into the main
// framebuffer (`draw`). Main thread only, with the view's context current.
class RenderTexture {
public:
    // The full (view) size in pixels.
    RenderTexture(int width, int height);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    // Builds the offscreen target at offscreenWidth × offscreenHeight (RGBA8 texture, linear
    // filtering, D24S8 when available else 16-bit depth), its quad and program; `draw` renders
    // into `mainFramebuffer`. False (logged, nothing kept) on failure.
    bool setup(int offscreenWidth, int offscreenHeight, GLuint mainFramebuffer);
    bool isSetUp() const { return _program != 0; }

    void prepare();
    void draw();

    GLuint getTexture() const { return _texture; }
    GLuint getFramebuffer() const { return _framebuffer; }

    void recordPreviousGLStates(bool supportsVAO);
    void resetPreviousGLStates(bool supportsVAO) const;

private:
    void release();
    bool buildTarget();
    bool buildQuad();
    bool buildProgram();

    GLuint _texture = 0;
    GLuint _mainFramebuffer = static_cast<GLuint>(-1);
    GLuint _framebuffer = 0;
    GLuint _vertexBuffer = 0;
    GLuint _indexBuffer = 0;
    GLuint _vertexArray = 0;
    GLuint _renderbuffers[2] = {0, 0};
    GLuint _program = 0;
    GLint _positionAttribute = -1;
    GLint _texCoordAttribute = -1;
    GLint _samplerUniform = -1;
    GLint _offscreenWidth = 0;
    GLint _offscreenHeight = 0;
    Vec2 _fullSize;

    GLuint _savedArrayBuffer = 0;
    GLuint _savedElementBuffer = 0;
    // Copies, not pointers into the cache: drawing the quad rewrites those records.
    std::optional<VertexAttributePointerInfo> _savedPositionAttribute;
    std::optional<VertexAttributePointerInfo> _savedTexCoordAttribute;
    GLboolean _savedColorMask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    bool _savedDepthTest = false;
    bool _savedBlend = false;
    bool _savedCullFace = false;
    bool _savedStencilTest = false;
    bool _savedScissorTest = false;
    GLint _savedProgram = 0;
    std::optional<BoundTextureInfo> _savedTextureInfo;
};

} // namespace velamo
