#include "renderer/gfx/GFXUtils.h"

#include <cstdio>

namespace velamo {

const char* glEnumName(GLenum name) {
    switch (name) {
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x1702: return "GL_TEXTURE";
    case 0x8CD6: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case 0x8CD7: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case 0x8CDD: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case 0x8D41: return "GL_RENDERBUFFER";
    default: break;
    }
    std::printf("W/renderer (54): Unknown enum? %x\n", name);
    // Flushed so the line keeps its place among the engine log's lines when stdout is a pipe.
    std::fflush(stdout);
    return "<GLenum?>";
}

} // namespace velamo
