#pragma once

// The WebGL context `__gl`: its shared state (the single-slot error code, the default framebuffer,
// the object records and their id maps, the shader table), the report helpers every entry point
// uses, the argument converters, and registration. Main thread only.
//
// The binding is split over several sources that all include this header:
//   jsb_opengl_manual.cpp      context, object classes, render state, buffers/attributes/draws,
//                              framebuffers/renderbuffers, registration
//   (texture/pixel, shader/program, uniform and query sources) implement the three register_webgl_*
//   functions below; each defines its own functions in `gl` with gl->defineFunction(name, wrapper).
// JSB_register_opengl first defines all 135 names in their documented order (placeholders for
// functions of the other sources), then calls the register_webgl_* functions, whose definitions
// replace the placeholders in place, so the enumeration order stays the documented one; then it
// makes `__gl` with all of them at once. No entry point reads its receiver.

#include "velamo/base/VLRef.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/WebGLContextFunctions.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

// ---- context state ------------------------------------------------------------------------------

// The pending WebGL error: one slot, a later store replaces a pending code; 0 when none.
extern GLenum __glErrorCode;
// The framebuffer bound at registration; stands for "no framebuffer object" in this binding.
extern GLint __defaultFbo;

// ---- object records -----------------------------------------------------------------------------

// Native record of a WebGL script object: the GL name and its kind. The script object owns one
// reference; the id map of its kind holds a non-owning pointer while the GL object is live.
class WebGLObject : public velamo::Ref {
public:
    enum class Type { TEXTURE = 0, BUFFER = 1, RENDERBUFFER = 2, FRAMEBUFFER = 3, PROGRAM = 4, SHADER = 5 };

    WebGLObject(Type type, GLuint id);
    ~WebGLObject() override;

    GLuint _id;
    Type _type;
};

// The six kinds; constructing one enters (name, record) in its map unless the name is 0 or taken.
class WebGLTexture : public WebGLObject {
public:
    explicit WebGLTexture(GLuint id);
};
class WebGLBuffer : public WebGLObject {
public:
    explicit WebGLBuffer(GLuint id);
};
class WebGLRenderbuffer : public WebGLObject {
public:
    explicit WebGLRenderbuffer(GLuint id);
};
class WebGLFramebuffer : public WebGLObject {
public:
    explicit WebGLFramebuffer(GLuint id);
};
class WebGLProgram : public WebGLObject {
public:
    explicit WebGLProgram(GLuint id);
};
class WebGLShader : public WebGLObject {
public:
    explicit WebGLShader(GLuint id);
};

using WebGLObjectMap = std::unordered_map<GLuint, WebGLObject*>;
extern WebGLObjectMap __webglTextureMap;
extern WebGLObjectMap __webglBufferMap;
extern WebGLObjectMap __webglRenderbufferMap;
extern WebGLObjectMap __webglFramebufferMap;
extern WebGLObjectMap __webglProgramMap;
extern WebGLObjectMap __webglShaderMap;

// GL shader name → its script object, rooted while the entry exists.
extern std::unordered_map<GLuint, se::Value> __shaders;

// Neutralises the record named `id` (0, or __defaultFbo for a framebuffer) and forgets it.
void safeRemoveElementFromGLObjectMap(WebGLObjectMap& map, GLuint id);
// The script object wrapping the live record of `id` in `map`, or null (no record, or collected).
se::Object* webglScriptObjectFor(const WebGLObjectMap& map, GLuint id);
// glDeleteFramebuffers of one name; when it was bound, the screen's framebuffer is bound again (as
// WebGL does; GL alone would bind name 0, which is not the screen here).
void webglDeleteFramebufferName(GLuint id);

extern se::Class* __jsb_WebGLObject_class;
extern se::Class* __jsb_WebGLTexture_class;
extern se::Class* __jsb_WebGLProgram_class;
extern se::Class* __jsb_WebGLBuffer_class;
extern se::Class* __jsb_WebGLRenderbuffer_class;
extern se::Class* __jsb_WebGLFramebuffer_class;
extern se::Class* __jsb_WebGLShader_class;
extern se::Class* __jsb_WebGLActiveInfo_class;

// ---- argument converters ------------------------------------------------------------------------

// A WebGL record from a script value: null/undefined give null and true; an object of one of the
// six WebGL object classes gives its record (of whatever kind, as documented) and true; anything
// else, including objects without native data or of a foreign native class, gives null and false.
bool seval_to_native_ptr(const se::Value& v, WebGLObject** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLTexture** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLBuffer** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLRenderbuffer** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLFramebuffer** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLProgram** ret);
bool seval_to_native_ptr(const se::Value& v, WebGLShader** ret);

// The bytes of a typed array or ArrayBuffer (null/undefined: 0 and null). Valid for this call only.
bool JSB_get_arraybufferview_dataptr(const se::Value& v, GLsizei* count, GLvoid** data);

// A run of T converted for one call: borrowed from the script's buffer, or owned (malloc).
template <typename T>
class GLData {
public:
    GLData() = default;
    GLData(const GLData&) = delete;
    GLData& operator=(const GLData&) = delete;
    ~GLData() { reset(); }

    void setData(T* data, uint64_t count, bool owned) {
        reset();
        _data = data;
        _count = count;
        _owned = owned;
    }
    T* data() const { return _data; }
    uint64_t count() const { return _count; }

private:
    void reset() {
        if (_owned) {
            std::free(_data);
        }
        _data = nullptr;
        _count = 0;
        _owned = false;
    }

    T* _data = nullptr;
    uint64_t _count = 0;
    bool _owned = false;
};

// A typed array or ArrayBuffer taken as T values in place, or a plain array converted element by
// element into an owned copy.
template <typename T>
bool JSB_jsval_typedarray_to_data(const se::Value& v, GLData<T>& data);

// ---- reports ------------------------------------------------------------------------------------

namespace webgl {

// "jsb: ERROR: File %s: Line: %d, Function: %s\n" on standard error, flushed.
void reportLocation(const char* file, int line, const char* function);
// The location report followed by a message without newline.
void reportLocationMessage(const char* file, int line, const char* function, const char* message);
// Prints "[ERROR] (file, line): call; GL error 0x%x: %s\n" for `error`; false.
bool reportGLError(const char* file, int line, const char* call, GLenum error);
// Reads glGetError; on an error prints the report above and returns false (the error is consumed).
// Inline: it follows every tested call.
inline bool checkGLError(const char* file, int line, const char* call) {
    const GLenum error = glGetError();
    return error == GL_NO_ERROR || reportGLError(file, line, call, error);
}
// Stores the pending WebGL error (replacing any pending one).
inline void setError(GLenum code) { __glErrorCode = code; }

// What the binding knows of each GL buffer's store, for the draw checks: its size, and for a
// buffer filled as ELEMENT_ARRAY_BUFFER a copy of its bytes (to find the largest index drawn).
// Callers that change a buffer's store outside the __gl entry points report it here.
void bufferDataChanged(GLenum target, GLsizeiptr size, const void* data);
void bufferSubDataChanged(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
void forgetBuffer(GLuint buffer);
// Link and delete of a program, which also drop what the draw checks know of its attributes.
void linkProgram(GLuint program);
void deleteProgram(GLuint program);
// The checks a draw must pass before GL may read vertex and index data: 0 when it may draw, else
// the WebGL error code. `first`/`count` are the vertices drawArrays reads.
GLenum validateDrawArrays(GLint first, GLsizei count);
// As above for drawElements reading `count` indices of `type` at byte `offset` of the bound
// element buffer (count, offset and type already checked to be non-negative and valid).
GLenum validateDrawElements(GLsizei count, GLenum type, GLintptr offset);

// Every check drawArrays / drawElements / vertexAttribPointer make before GL sees their arguments
// (argument ranges, a current program, bound buffers, the ranges read): 0, or the WebGL error code.
// The batched commands use them too, so a batch can never draw what the function would refuse.
GLenum checkDrawArrays(GLint first, GLsizei count);
GLenum checkDrawElements(GLsizei count, GLenum type, GLintptr offset);
GLenum checkVertexAttribPointer(GLenum type, GLsizei stride, GLintptr offset);
// The checks of framebufferRenderbuffer / framebufferTexture2D: valid target and attachment, level
// 0, and never the screen's framebuffer.
GLenum checkFramebufferRenderbuffer(GLenum target, GLenum attachment);
GLenum checkFramebufferTexture2D(GLenum target, GLenum attachment, GLint level);
// Whether a raw GL name is 0 or an object of the map's kind that the script made (and has not
// deleted): the batched commands name objects only by number.
bool isScriptObjectName(const WebGLObjectMap& map, GLuint name);

} // namespace webgl

// ES 2.0 forms of WebGL's depth-stencil attachment and storage (one renderbuffer on both attachment
// points; the packed 24/8 format).
void WEBGL_framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint name);
void WEBGL_renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height);

// Inside a JSB_gl… function: the documented failure steps.
#define WEBGL_ARGC_CHECK(s, n)                                                                              \
    do {                                                                                                    \
        if ((s).args().size() != (n)) {                                                                     \
            webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__, "Invalid number of arguments"); \
            return false;                                                                                   \
        }                                                                                                   \
    } while (0)
#define WEBGL_ARGS_CHECK(ok)                                                                               \
    do {                                                                                                   \
        if (!(ok)) {                                                                                       \
            webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__, "Error processing arguments"); \
            return false;                                                                                  \
        }                                                                                                  \
    } while (0)
// A failed WebGL validation: location report, pending code, false.
#define WEBGL_VALIDATE(cond, code)                                        \
    do {                                                                  \
        if (!(cond)) {                                                    \
            webgl::reportLocation(__FILE__, __LINE__, __FUNCTION__);      \
            webgl::setError(code);                                        \
            return false;                                                 \
        }                                                                 \
    } while (0)
// A tested GL call: the call, then the GL error check with the call's text.
#define WEBGL_GL_CHECKED(call)                                        \
    do {                                                              \
        call;                                                         \
        if (!webgl::checkGLError(__FILE__, __LINE__, #call)) {        \
            return false;                                             \
        }                                                             \
    } while (0)

// A tested GL call whose report names it with TEXT.
#define WEBGL_GL_CHECKED_AS(text, call)                               \
    do {                                                              \
        call;                                                         \
        if (!webgl::checkGLError(__FILE__, __LINE__, text)) {         \
            return false;                                             \
        }                                                             \
    } while (0)

// ---- registration -------------------------------------------------------------------------------

// The register callback: classes, __glObj made anew with its 135 functions, the before-cleanup hook.
bool JSB_register_opengl(se::Object* global);

// Implemented by the other binding sources; each defines its functions in `gl`, the table `__gl` is made from.
// textures, pixel transfer, activeTexture, bindTexture, pixelStorei, readPixels, getTexParameter …
bool register_webgl_textures(WebGLContextFunctions* gl);
// shaders, programs, uniforms, getShaderPrecisionFormat, WebGLActiveInfo results …
bool register_webgl_programs(WebGLContextFunctions* gl);
// getParameter, getSupportedExtensions and the other parameter queries of that source.
bool register_webgl_queries(WebGLContextFunctions* gl);
// _flushCommands, the batched command buffer.
bool register_webgl_commands(WebGLContextFunctions* gl);
