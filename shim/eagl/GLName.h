#pragma once

#include <GLES2/gl2.h>

#include <utility>

namespace shim {

// Sole owner of one GL object name, deleted with `Delete` in the context that is current then.
template <void (*Delete)(GLsizei, const GLuint*)>
class GLName {
public:
    GLName() = default;
    explicit GLName(GLuint name) : _name(name) {}
    ~GLName() { reset(); }

    GLName(GLName&& other) noexcept : _name(std::exchange(other._name, 0)) {}
    GLName& operator=(GLName&& other) noexcept {
        if (this != &other) {
            reset();
            _name = std::exchange(other._name, 0);
        }
        return *this;
    }
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;

    GLuint get() const { return _name; }
    explicit operator bool() const { return _name != 0; }

    void reset() {
        if (_name != 0) {
            Delete(1, &_name);
            _name = 0;
        }
    }
    // Forgets the name without deleting it, for when its context cannot be made current: the
    // context frees it when it goes.
    void abandon() { _name = 0; }

private:
    GLuint _name = 0;
};

inline void deleteGLPrograms(GLsizei count, const GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) {
        glDeleteProgram(names[i]);
    }
}

using GLFramebufferName = GLName<glDeleteFramebuffers>;
using GLRenderbufferName = GLName<glDeleteRenderbuffers>;
using GLTextureName = GLName<glDeleteTextures>;
using GLBufferName = GLName<glDeleteBuffers>;
using GLProgramName = GLName<deleteGLPrograms>;

} // namespace shim
