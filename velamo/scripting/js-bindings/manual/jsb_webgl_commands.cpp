// _flushCommands: runs a script-recorded batch of GL commands in one native call. The walk and its
// bounds live in CommandBatch; this source performs each command on GL, with the same refusals as
// the corresponding __gl function where GL would otherwise read memory it does not own.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_command_batch.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "velamo/base/VLGLUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

using webgl::BatchCommand;
using webgl::CommandBatch;

GLuint U(float v) { return CommandBatch::toUint(v); }
GLint I(float v) { return CommandBatch::toInt(v); }
// Keeps the low 8 bits of the truncated number: 1 stays 1, but 0.5 and 256 both become 0.
GLboolean B(float v) { return CommandBatch::toFlag(v); }
// GL takes a byte offset into the bound buffer through a pointer parameter, so the number is cast
// to a pointer and never dereferenced here.
const GLvoid* offsetPointer(float v) {
    return reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(CommandBatch::toOffset(v)));
}

// One opcode: the text its GL error report names, and the call, which answers 0 when done or the
// WebGL error code when refused (nothing reached GL then).
struct Operation {
    // Both fields stay null in the table slots of unassigned opcodes, which decode turns away
    // before a sink sees them.
    const char* text = nullptr;
    GLenum (*perform)(const BatchCommand&) = nullptr;
};

// Builds an operation that refuses nothing itself: bad enums or sizes go to GL, and
// GLBatchSink::run looks for the error afterwards. The call is variadic so that its commas survive
// the preprocessor. The lambda captures nothing, which is what lets it convert to the plain
// function pointer in Operation. The cast of p to void covers calls without arguments, such as
// glFinish.
#define OP(TEXT, ...)                                                   \
    Operation {                                                         \
        TEXT, [](const BatchCommand& c) -> GLenum {                     \
            const float* p = c.p;                                       \
            (void)p;                                                    \
            __VA_ARGS__;                                                \
            return GL_NO_ERROR;                                         \
        }                                                               \
    }

// Objects are named by number here: a name the script did not make (another kind's, a deleted
// one's, the host's own) is refused as the functions refuse a record of the wrong kind.
bool scriptMade(const WebGLObjectMap& map, float name) { return webgl::isScriptObjectName(map, U(name)); }
constexpr GLenum kNotAnObject = GL_INVALID_OPERATION;

// The name is checked as the script wrote it, before 0 is replaced, so the number in __defaultFbo
// is not what gets looked up on that path. A bad name is reported ahead of a bad target when both
// are wrong.
GLenum bindFramebuffer(const BatchCommand& c) {
    GLuint fbo = U(c.p[2]);
    if (!scriptMade(__webglFramebufferMap, c.p[2])) {
        return kNotAnObject;
    }
    // Name 0 asks for the default framebuffer, which on some platforms is not GL's number 0.
    if (fbo == 0) {
        fbo = static_cast<GLuint>(__defaultFbo);
    }
    if (U(c.p[1]) != GL_FRAMEBUFFER) {
        return GL_INVALID_ENUM;
    }
    velamo::vlBindFramebuffer(U(c.p[1]), fbo);
    return GL_NO_ERROR;
}

// Whether the command's object arguments (by their positions in the command) are the script's own
// objects of the given kinds.
template <const WebGLObjectMap* M, int A>
bool namesScriptObject(const BatchCommand& c) {
    // The map and the argument position are template parameters, so the check needs no captured
    // state and fits inside the lambdas of OP_OBJECTS.
    return scriptMade(*M, c.p[A]);
}
// For commands that name two objects of different kinds, such as a program at position 1 and a
// shader at position 2; both must pass.
template <const WebGLObjectMap* M1, int A1, const WebGLObjectMap* M2, int A2>
bool namesScriptObjects(const BatchCommand& c) {
    return scriptMade(*M1, c.p[A1]) && scriptMade(*M2, c.p[A2]);
}

// Like OP, but the object check runs first and its failure skips the GL call. CHECK is a single
// macro parameter, so a check with commas in its template arguments has to be wrapped in
// parentheses, as the table entries do.
#define OP_OBJECTS(TEXT, CHECK, ...)                                    \
    Operation {                                                         \
        TEXT, [](const BatchCommand& c) -> GLenum {                     \
            if (!(CHECK)) {                                             \
                return kNotAnObject;                                    \
            }                                                           \
            const float* p = c.p;                                       \
            __VA_ARGS__;                                                \
            return GL_NO_ERROR;                                         \
        }                                                               \
    }

// Deletes only the script's own objects, then neutralises the record, as the delete functions do;
// any other name (the host's own objects among them) is left alone.
template <WebGLObjectMap* M, void (*Delete)(GLuint)>
void deleteScriptObject(GLuint id) {
    // An unknown name is a silent no-op and the batch goes on, unlike binding or attaching such a
    // name, which ends it.
    if (M->count(id) == 0) {
        return;
    }
    Delete(id);
    safeRemoveElementFromGLObjectMap(*M, id);
}
// The buffer is forgotten while its name still denotes it; once deleted, GL may hand the same name
// to a new buffer.
void deleteBufferName(GLuint id) {
    webgl::forgetBuffer(id);
    velamo::vlDeleteBuffers(1, &id);
}
// Skipping the GL call here does not stop deleteScriptObject, which goes on to remove the record.
void deleteFramebufferName(GLuint id) {
    // The screen's framebuffer is never deleted from script.
    if (id != static_cast<GLuint>(__defaultFbo)) {
        webglDeleteFramebufferName(id);
    }
}
// GL deletes these objects through a count and an array. The wrappers give each kind the one-name
// signature that deleteScriptObject takes as its Delete parameter.
void deleteRenderbufferName(GLuint id) { glDeleteRenderbuffers(1, &id); }
void deleteTextureName(GLuint id) { glDeleteTextures(1, &id); }
void deleteShaderName(GLuint id) { glDeleteShader(id); }

// Arguments are target, attachment, renderbuffer target and renderbuffer name. The target and
// attachment are checked before the name, so their error code wins when both are wrong.
GLenum framebufferRenderbuffer(const BatchCommand& c) {
    const GLenum error = webgl::checkFramebufferRenderbuffer(U(c.p[1]), U(c.p[2]));
    if (error != GL_NO_ERROR) {
        return error;
    }
    if (!scriptMade(__webglRenderbufferMap, c.p[4])) {
        return kNotAnObject;
    }
    WEBGL_framebufferRenderbuffer(U(c.p[1]), U(c.p[2]), U(c.p[3]), U(c.p[4]));
    return GL_NO_ERROR;
}

// The mip level in p[5] goes to the check alone. The call itself passes a literal 0, so the
// attachment is made at level 0 whatever value the check let through.
GLenum framebufferTexture2D(const BatchCommand& c) {
    const GLenum error = webgl::checkFramebufferTexture2D(U(c.p[1]), U(c.p[2]), I(c.p[5]));
    if (error != GL_NO_ERROR) {
        return error;
    }
    if (!scriptMade(__webglTextureMap, c.p[4])) {
        return kNotAnObject;
    }
    glFramebufferTexture2D(U(c.p[1]), U(c.p[2]), U(c.p[3]), U(c.p[4]), 0);
    return GL_NO_ERROR;
}

// The first vertex and the count are checked here; the mode in p[1] is left for GL to judge. A
// failed check returns its code without drawing, and that ends the batch.
GLenum drawArrays(const BatchCommand& c) {
    const GLenum error = webgl::checkDrawArrays(I(c.p[2]), I(c.p[3]));
    if (error == GL_NO_ERROR) {
        glDrawArrays(U(c.p[1]), I(c.p[2]), I(c.p[3]));
    }
    return error;
}

// Arguments are mode, count, index type and byte offset. With a count of 6, GL_UNSIGNED_SHORT
// indices and an offset of 12, the draw starts at the seventh index, since each index takes 2
// bytes.
GLenum drawElements(const BatchCommand& c) {
    const int64_t offset = CommandBatch::toOffset(c.p[4]);
    const GLenum error = webgl::checkDrawElements(I(c.p[2]), U(c.p[3]), static_cast<GLintptr>(offset));
    if (error == GL_NO_ERROR) {
        // offsetPointer decodes the same float with the same saturation as the offset checked
        // above, so GL receives the offset that passed the check.
        glDrawElements(U(c.p[1]), I(c.p[2]), U(c.p[3]), offsetPointer(c.p[4]));
    }
    return error;
}

// The type, stride and offset are checked here, while the index in p[1] and the size in p[2] are
// left to GL. With a stride of 20 and an offset of 12, vertex 2 is read from byte 52.
GLenum vertexAttribPointer(const BatchCommand& c) {
    const int64_t offset = CommandBatch::toOffset(c.p[6]);
    const GLenum error = webgl::checkVertexAttribPointer(U(c.p[3]), I(c.p[5]), static_cast<GLintptr>(offset));
    if (error == GL_NO_ERROR) {
        velamo::vlVertexAttribPointer(U(c.p[1]), I(c.p[2]), U(c.p[3]), B(c.p[4]), I(c.p[5]), offsetPointer(c.p[6]));
    }
    return error;
}

// The integer uniforms take truncated copies; the float ones read the batch in place.
template <void (*Fn)(GLint, GLsizei, const GLint*), int Size>
GLenum uniformIntVector(const BatchCommand& c) {
    // GL wants an array of GLint and the batch holds floats, so a copy is unavoidable. The cast to
    // size_t relies on decode having refused a negative n.
    std::vector<GLint> values(static_cast<size_t>(c.count));
    for (size_t k = 0; k < values.size(); ++k) {
        values[k] = I(c.values[k]);
    }
    // GL counts vectors, not numbers, and the division rounds down: 7 values with Size 2 set 3
    // vectors and leave the last value unused. The copy may die on return because GL has taken the
    // values by then.
    Fn(I(c.p[1]), c.count / Size, values.data());
    return GL_NO_ERROR;
}

// The index is the opcode, and the slots left empty are exactly the ones whose length is 0 in
// kLengths. A new opcode needs both entries: with a length but no operation, the sink would call a
// null pointer. An operation may read p only up to its length minus one; opcode 23, for example,
// has length 9 and reads up to p[8].
std::array<Operation, CommandBatch::kOpcodeCount> makeOperations() {
    std::array<Operation, CommandBatch::kOpcodeCount> t{};
    t[0] = OP("vlActiveTexture((GLenum)p[1])", velamo::vlActiveTexture(U(p[1])));
    t[1] = OP_OBJECTS("glAttachShader((GLuint)p[1], (GLuint)p[2])",
                      (namesScriptObjects<&__webglProgramMap, 1, &__webglShaderMap, 2>(c)),
                      glAttachShader(U(p[1]), U(p[2])));
    t[3] = OP_OBJECTS("vlBindBuffer((GLenum)p[1], (GLuint)p[2])", (namesScriptObject<&__webglBufferMap, 2>(c)),
                      velamo::vlBindBuffer(U(p[1]), U(p[2])));
    // Commands that need more than an object check, or that substitute or copy arguments, use a
    // named function in place of a macro.
    t[4] = Operation{"vlBindFramebuffer((GLenum)p[1], fbo)", bindFramebuffer};
    t[5] = OP_OBJECTS("glBindRenderbuffer((GLenum)p[1], (GLuint)p[2])",
                      (namesScriptObject<&__webglRenderbufferMap, 2>(c)), glBindRenderbuffer(U(p[1]), U(p[2])));
    t[6] = OP_OBJECTS("vlBindTexture((GLenum)p[1], (GLuint)p[2])", (namesScriptObject<&__webglTextureMap, 2>(c)),
                      velamo::vlBindTexture(U(p[1]), U(p[2])));
    // Colours are floats already and go to GL undecoded; GL does its own clamping.
    t[7] = OP("glBlendColor((GLclampf)p[1], (GLclampf)p[2], (GLclampf)p[3], (GLclampf)p[4])",
              glBlendColor(p[1], p[2], p[3], p[4]));
    t[8] = OP("glBlendEquation((GLenum)p[1])", glBlendEquation(U(p[1])));
    t[9] = OP("glBlendEquationSeparate((GLenum)p[1], (GLenum)p[2])", glBlendEquationSeparate(U(p[1]), U(p[2])));
    t[10] = OP("glBlendFunc((GLenum)p[1], (GLenum)p[2])", glBlendFunc(U(p[1]), U(p[2])));
    t[11] = OP("glBlendFuncSeparate((GLenum)p[1], (GLenum)p[2], (GLenum)p[3], (GLenum)p[4])",
               glBlendFuncSeparate(U(p[1]), U(p[2]), U(p[3]), U(p[4])));
    t[14] = OP("glClear((GLbitfield)p[1])", glClear(U(p[1])));
    t[15] = OP("glClearColor((GLclampf)p[1], (GLclampf)p[2], (GLclampf)p[3], (GLclampf)p[4])",
               glClearColor(p[1], p[2], p[3], p[4]));
    t[16] = OP("glClearDepthf(p[1])", glClearDepthf(p[1]));
    t[17] = OP("glClearStencil((GLint)p[1])", glClearStencil(I(p[1])));
    t[18] = OP("glColorMask((GLboolean)p[1], (GLboolean)p[2], (GLboolean)p[3], (GLboolean)p[4])",
               glColorMask(B(p[1]), B(p[2]), B(p[3]), B(p[4])));
    t[20] = OP_OBJECTS("glCompileShader((GLuint)p[1])", (namesScriptObject<&__webglShaderMap, 1>(c)),
                       glCompileShader(U(p[1])));
    t[23] = OP("glCopyTexImage2D((GLenum)p[1], (GLint)p[2], (GLenum)p[3], (GLint)p[4], (GLint)p[5], (GLsizei)p[6], "
               "(GLsizei)p[7], (GLint)p[8])",
               glCopyTexImage2D(U(p[1]), I(p[2]), U(p[3]), I(p[4]), I(p[5]), I(p[6]), I(p[7]), I(p[8])));
    t[24] = OP("glCopyTexSubImage2D((GLenum)p[1], (GLint)p[2], (GLint)p[3], (GLint)p[4], (GLint)p[5], (GLint)p[6], "
               "(GLsizei)p[7], (GLsizei)p[8])",
               glCopyTexSubImage2D(U(p[1]), I(p[2]), I(p[3]), I(p[4]), I(p[5]), I(p[6]), I(p[7]), I(p[8])));
    t[25] = OP("glCullFace((GLenum)p[1])", glCullFace(U(p[1])));
    // The deletes use OP and not OP_OBJECTS because an unknown name must be ignored, not refused.
    t[26] = OP("vlDeleteBuffers(1, &id)", (deleteScriptObject<&__webglBufferMap, deleteBufferName>(U(p[1]))));
    t[27] = OP("glDeleteFramebuffers(1, &id)", (deleteScriptObject<&__webglFramebufferMap, deleteFramebufferName>(U(p[1]))));
    // webgl::deleteProgram already takes a single name, so it needs no wrapper.
    t[28] = OP("glDeleteProgram(id)", (deleteScriptObject<&__webglProgramMap, webgl::deleteProgram>(U(p[1]))));
    t[29] = OP("glDeleteRenderbuffers(1, &id)", (deleteScriptObject<&__webglRenderbufferMap, deleteRenderbufferName>(U(p[1]))));
    t[30] = OP("glDeleteShader(id)", (deleteScriptObject<&__webglShaderMap, deleteShaderName>(U(p[1]))));
    t[31] = OP("glDeleteTextures(1, &id)", (deleteScriptObject<&__webglTextureMap, deleteTextureName>(U(p[1]))));
    t[32] = OP("glDepthFunc((GLenum)p[1])", glDepthFunc(U(p[1])));
    t[33] = OP("glDepthMask((GLboolean)p[1])", glDepthMask(B(p[1])));
    t[34] = OP("glDepthRangef(p[1], p[2])", glDepthRangef(p[1], p[2]));
    t[35] = OP_OBJECTS("glDetachShader((GLuint)p[1], (GLuint) p[2])",
                       (namesScriptObjects<&__webglProgramMap, 1, &__webglShaderMap, 2>(c)),
                       glDetachShader(U(p[1]), U(p[2])));
    t[36] = OP("glDisable((GLenum)p[1])", glDisable(U(p[1])));
    t[37] = OP("vlDisableVertexAttribArray((GLuint)p[1])", velamo::vlDisableVertexAttribArray(U(p[1])));
    t[38] = Operation{"glDrawArrays((GLenum)p[1], (GLint)p[2], (GLsizei)p[3])", drawArrays};
    t[39] = Operation{"glDrawElements((GLenum)p[1], (GLsizei)p[2], (GLenum)p[3], (const GLvoid*)(intptr_t)p[4])",
                      drawElements};
    t[40] = OP("glEnable((GLenum)p[1])", glEnable(U(p[1])));
    t[41] = OP("vlEnableVertexAttribArray((GLuint)p[1])", velamo::vlEnableVertexAttribArray(U(p[1])));
    // A command of length 1 has nothing but its opcode, so the call must not touch p[1].
    t[42] = OP("glFinish()", glFinish());
    t[43] = OP("glFlush()", glFlush());
    t[44] = Operation{"WEBGL_framebufferRenderbuffer((GLenum)p[1], (GLenum)p[2], (GLenum)p[3], (GLuint)p[4])",
                      framebufferRenderbuffer};
    t[45] = Operation{"glFramebufferTexture2D((GLenum)p[1], (GLenum)p[2], (GLenum)p[3], (GLuint)p[4], (GLint)p[5])",
                      framebufferTexture2D};
    t[46] = OP("glFrontFace((GLenum)p[1])", glFrontFace(U(p[1])));
    t[47] = OP("glGenerateMipmap((GLenum)p[1])", glGenerateMipmap(U(p[1])));
    t[48] = OP("glHint((GLenum)p[1], (GLenum)p[2])", glHint(U(p[1]), U(p[2])));
    t[49] = OP("glLineWidth(p[1])", glLineWidth(p[1]));
    t[50] = OP_OBJECTS("glLinkProgram((GLuint)p[1])", (namesScriptObject<&__webglProgramMap, 1>(c)),
                       webgl::linkProgram(U(p[1])));
    t[51] = OP("vlPixelStorei((GLenum)p[1], (GLint)p[2])", velamo::vlPixelStorei(U(p[1]), I(p[2])));
    t[52] = OP("glPolygonOffset(p[1], p[2])", glPolygonOffset(p[1], p[2]));
    t[53] = OP("WEBGL_renderbufferStorage((GLenum)p[1], (GLenum)p[2], (GLsizei)p[3], (GLsizei)p[4])",
               WEBGL_renderbufferStorage(U(p[1]), U(p[2]), I(p[3]), I(p[4])));
    t[54] = OP("glSampleCoverage(p[1], (GLboolean)p[2])", glSampleCoverage(p[1], B(p[2])));
    t[55] = OP("vlScissor((GLint)p[1], (GLint)p[2], (GLsizei)p[3], (GLsizei)p[4])",
               velamo::vlScissor(I(p[1]), I(p[2]), I(p[3]), I(p[4])));
    t[57] = OP("glStencilFunc((GLenum)p[1], (GLint)p[2], (GLuint)p[3])", glStencilFunc(U(p[1]), I(p[2]), U(p[3])));
    t[58] = OP("glStencilFuncSeparate((GLenum)p[1], (GLenum)p[2], (GLint)p[3], (GLuint)p[4])",
               glStencilFuncSeparate(U(p[1]), U(p[2]), I(p[3]), U(p[4])));
    // A full mask of 0xFFFFFFFF does not fit a float exactly and arrives as 4294967296. Saturation
    // brings it back to 0xFFFFFFFF, so all bits stay set.
    t[59] = OP("glStencilMask((GLuint)p[1])", glStencilMask(U(p[1])));
    t[60] = OP("glStencilMaskSeparate((GLenum)p[1], (GLuint)p[2])", glStencilMaskSeparate(U(p[1]), U(p[2])));
    t[61] = OP("glStencilOp((GLenum)p[1], (GLenum)p[2], (GLenum)p[3])", glStencilOp(U(p[1]), U(p[2]), U(p[3])));
    t[62] = OP("glStencilOpSeparate((GLenum)p[1], (GLenum)p[2], (GLenum)p[3], (GLenum)p[4])",
               glStencilOpSeparate(U(p[1]), U(p[2]), U(p[3]), U(p[4])));
    t[64] = OP("glTexParameterf((GLenum)p[1], (GLenum)p[2], p[3])", glTexParameterf(U(p[1]), U(p[2]), p[3]));
    t[65] = OP("glTexParameteri((GLenum)p[1], (GLenum)p[2], (GLint)p[3])", glTexParameteri(U(p[1]), U(p[2]), I(p[3])));
    // Uniform locations are decoded as signed because -1 is a real case: GL ignores a uniform set
    // at location -1. U would turn it into 0, which may be the location of another uniform.
    t[67] = OP("glUniform1f((GLint)p[1], p[2])", glUniform1f(I(p[1]), p[2]));
    t[68] = OP("glUniform1fv((GLint)p[1], elementCount, &p[3])", glUniform1fv(I(p[1]), c.count, c.values));
    t[69] = OP("glUniform1i((GLint)p[1], (GLint)p[2])", glUniform1i(I(p[1]), I(p[2])));
    t[70] = Operation{"glUniform1iv((GLint)p[1], elementCount, intBuf)", uniformIntVector<glUniform1iv, 1>};
    t[71] = OP("glUniform2f((GLint)p[1], p[2], p[3])", glUniform2f(I(p[1]), p[2], p[3]));
    // The count n is in floats while GL wants vectors, so n = 6 sets three vec2 elements. A
    // remainder is not passed on, but the walk still steps over it, because the command's length
    // includes all n values.
    t[72] = OP("glUniform2fv((GLint)p[1], elementCount / 2, &p[3])", glUniform2fv(I(p[1]), c.count / 2, c.values));
    t[73] = OP("glUniform2i((GLint)p[1], (GLint)p[2], (GLint)p[3])", glUniform2i(I(p[1]), I(p[2]), I(p[3])));
    t[74] = Operation{"glUniform2iv((GLint)p[1], elementCount / 2, intBuf)", uniformIntVector<glUniform2iv, 2>};
    t[75] = OP("glUniform3f((GLint)p[1], p[2], p[3], p[4])", glUniform3f(I(p[1]), p[2], p[3], p[4]));
    t[76] = OP("glUniform3fv((GLint)p[1], elementCount / 3, &p[3])", glUniform3fv(I(p[1]), c.count / 3, c.values));
    t[77] = OP("glUniform3i((GLint)p[1], (GLint)p[2], (GLint)p[3], (GLint)p[4])",
               glUniform3i(I(p[1]), I(p[2]), I(p[3]), I(p[4])));
    t[78] = Operation{"glUniform3iv((GLint)p[1], elementCount / 3, intBuf)", uniformIntVector<glUniform3iv, 3>};
    t[79] = OP("glUniform4f((GLint)p[1], p[2], p[3], p[4], p[5])", glUniform4f(I(p[1]), p[2], p[3], p[4], p[5]));
    t[80] = OP("glUniform4fv((GLint)p[1], elementCount / 4, &p[3])", glUniform4fv(I(p[1]), c.count / 4, c.values));
    t[81] = OP("glUniform4i((GLint)p[1], (GLint)p[2], (GLint)p[3], (GLint)p[4], (GLint)p[5])",
               glUniform4i(I(p[1]), I(p[2]), I(p[3]), I(p[4]), I(p[5])));
    t[82] = Operation{"glUniform4iv((GLint)p[1], elementCount / 4, intBuf)", uniformIntVector<glUniform4iv, 4>};
    // Matrix commands have a header of 4: the transpose flag is at p[2], n at p[3] and the values
    // start at p[4].
    t[83] = OP("glUniformMatrix2fv((GLint)p[1], elementCount / 4, (GLboolean)p[2], &p[4])",
               glUniformMatrix2fv(I(p[1]), c.count / 4, B(p[2]), c.values));
    t[84] = OP("glUniformMatrix3fv((GLint)p[1], elementCount / 9, (GLboolean)p[2], &p[4])",
               glUniformMatrix3fv(I(p[1]), c.count / 9, B(p[2]), c.values));
    // Each matrix takes 16 floats: n = 32 sets two matrices in a command of 36 elements, and n =
    // 20 sets one.
    t[85] = OP("glUniformMatrix4fv((GLint)p[1], elementCount / 16, (GLboolean)p[2], &p[4])",
               glUniformMatrix4fv(I(p[1]), c.count / 16, B(p[2]), c.values));
    t[86] = OP_OBJECTS("glUseProgram((GLuint) p[1])", (namesScriptObject<&__webglProgramMap, 1>(c)),
                       velamo::vlUseProgram(U(p[1])));
    t[87] = OP_OBJECTS("glValidateProgram((GLuint) p[1])", (namesScriptObject<&__webglProgramMap, 1>(c)),
                       glValidateProgram(U(p[1])));
    t[88] = OP("glVertexAttrib1f((GLuint)p[1], p[2])", glVertexAttrib1f(U(p[1]), p[2]));
    t[89] = OP("glVertexAttrib2f((GLuint)p[1], p[2], p[3])", glVertexAttrib2f(U(p[1]), p[2], p[3]));
    t[90] = OP("glVertexAttrib3f((GLuint)p[1], p[2], p[3], p[4])", glVertexAttrib3f(U(p[1]), p[2], p[3], p[4]));
    t[91] = OP("glVertexAttrib4f((GLuint)p[1], p[2], p[3], p[4], p[5])",
               glVertexAttrib4f(U(p[1]), p[2], p[3], p[4], p[5]));
    // The batch guarantees n covers the values GL reads.
    t[92] = OP("glVertexAttrib1fv((GLint)p[1], &p[3])", glVertexAttrib1fv(static_cast<GLuint>(I(p[1])), c.values));
    // These calls take no length, so GL reads a fixed number of values. Decoding as signed and
    // then casting turns a negative index into a huge one that GL rejects; U would make it
    // attribute 0.
    t[93] = OP("glVertexAttrib2fv((GLint)p[1], &p[3])", glVertexAttrib2fv(static_cast<GLuint>(I(p[1])), c.values));
    t[94] = OP("glVertexAttrib3fv((GLint)p[1], &p[3])", glVertexAttrib3fv(static_cast<GLuint>(I(p[1])), c.values));
    // Needs at least four values, which decode enforces for this opcode. With n = 6, GL reads the
    // first four and the walk skips the other two.
    t[95] = OP("glVertexAttrib4fv((GLint)p[1], &p[3])", glVertexAttrib4fv(static_cast<GLuint>(I(p[1])), c.values));
    t[96] = Operation{"vlVertexAttribPointer((GLuint)p[1], (GLint)p[2], (GLenum)p[3], (GLboolean)p[4], (GLsizei)p[5], "
                      "(const GLvoid*)(GLintptr)p[6])",
                      vertexAttribPointer};
    t[97] = OP("vlViewport((GLint)p[1], (GLint)p[2], (GLsizei)p[3], (GLsizei)p[4])",
               velamo::vlViewport(I(p[1]), I(p[2]), I(p[3]), I(p[4])));
    return t;
}

const std::array<Operation, CommandBatch::kOpcodeCount>& operations() {
    // Built on first use and kept until the program ends, so the sinks can hold a reference to it
    // and no batch pays for building it again.
    static const std::array<Operation, CommandBatch::kOpcodeCount> table = makeOperations();
    return table;
}

// Performs commands on GL; a refused command leaves its WebGL code pending and ends the batch.
class GLBatchSink final : public webgl::BatchSink {
public:
    // Called by CommandBatch::run with a decoded command, so the opcode is known to be assigned
    // and can index the table unchecked.
    bool run(const BatchCommand& command) override {
        const Operation& op = _operations[command.opcode];
        // A refusal has reached no GL call, so GL has no error of its own to show. The code is
        // recorded through webgl::setError instead, and false makes the walk stop with Refused.
        const GLenum refused = op.perform(command);
        if (refused != GL_NO_ERROR) {
            webgl::reportLocation(__FILE__, __LINE__, "JSB_glFlushCommand");
            webgl::setError(refused);
            return false;
        }
        // Checked after each command, so that an error is reported under the text of the command
        // that caused it. Unlike a refusal, a GL error does not end the batch.
        webgl::checkGLError(__FILE__, __LINE__, op.text);
        return true;
    }

private:
    const std::array<Operation, CommandBatch::kOpcodeCount>& _operations = operations();
};

// The batch as floats: the script's bytes in place, or an aligned copy when the view starts off a
// float boundary (GL and the decoder read whole floats).
class BatchFloats {
public:
    // Null data or a byte count of zero or less gives a count of 0. Bytes left over after the last
    // whole float are dropped, so 10 bytes count as 2 floats.
    BatchFloats(GLvoid* data, GLsizei bytes) {
        const size_t count = data != nullptr && bytes > 0 ? static_cast<size_t>(bytes) / sizeof(float) : 0;
        // A null pointer has address 0 and passes as aligned, so it takes the in-place branch and
        // is never copied from.
        if (reinterpret_cast<uintptr_t>(data) % alignof(float) == 0) {
            // The memory stays the script's and must remain valid until the batch has run.
            _floats = static_cast<const float*>(data);
        } else {
            _copy.resize(count);
            std::memcpy(_copy.data(), data, count * sizeof(float));
            _floats = _copy.data();
        }
        _count = count;
    }
    const float* data() const { return _floats; }
    size_t count() const { return _count; }

private:
    // Filled only for misaligned data, and then _floats points into it. The object should
    // therefore stay where it was built: a copy would keep pointing into the storage of the first
    // one.
    std::vector<float> _copy;
    const float* _floats = nullptr;
    size_t _count = 0;
};

// One argument of _flushCommands: unlike the other entry points, each failure has its own message.
template <typename T>
bool flushArgument(const webgl::Site& site, const se::Value& v, T* out, const char* message) {
    // On failure the message is reported at the caller's site and false is returned, which ends
    // the chain of conversions in JSB_glFlushCommand.
    if (webgl::Arg<T>::from(v, out)) {
        return true;
    }
    webgl::reportLocationMessage(site.file, site.line, site.function, message);
    return false;
}

// Takes the length in floats, the typed array and the number of commands the script recorded. It
// returns false for a bad argument and for any stop other than None.
bool JSB_glFlushCommand(se::State& s) {
    const auto& args = s.args();
    if (!webgl::argCountIs(s, WEBGL_HERE, 3)) {
        return false;
    }
    // The conversions stop at the first failure.
    uint32_t length = 0;
    webgl::Bytes bytes;
    uint32_t commandCount = 0;
    if (!flushArgument(WEBGL_HERE, args[0], &length, "arg0 isn't a number!") ||
        !flushArgument(WEBGL_HERE, args[1], &bytes, "Convert arg1 as typed array failed!") ||
        !flushArgument(WEBGL_HERE, args[2], &commandCount, "arg2 isn't a number!")) {
        return false;
    }
    // CommandBatch keeps a bare pointer, so this object has to outlive the run below.
    const BatchFloats floats(bytes.data, bytes.count);
    GLBatchSink sink;
    // The length comes from the script and the capacity from the array itself, and the smaller
    // need not be the array. For 40 bytes the capacity is 10: a length of 12 stops before the
    // first command, while a length of 8 leaves the last two floats unread.
    const webgl::BatchResult result = CommandBatch(floats.data(), floats.count()).run(length, commandCount, sink);
    switch (result.stop) {
    case webgl::BatchStop::None:
        return true;
    case webgl::BatchStop::Refused:
        return false; // reported by the sink
    // No command is undone on these stops. With an unknown opcode or a malformed command, those
    // before it have already reached GL, and on a count mismatch all of them have.
    // LengthBeyondData is the one case here where nothing ran.
    case webgl::BatchStop::LengthBeyondData:
    case webgl::BatchStop::UnknownOpcode:
    case webgl::BatchStop::Malformed:
    case webgl::BatchStop::CountMismatch:
        break;
    }
    webgl::reportLocation(__FILE__, __LINE__, __FUNCTION__);
    return false;
}
// Produces the JSB_glFlushCommandRegistry entry that register_webgl_commands installs.
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glFlushCommand)

} // namespace

// Scripts call the function as _flushCommands, which differs from the native name
// JSB_glFlushCommand used in the sink's error reports.
bool register_webgl_commands(WebGLContextFunctions* gl) {
    gl->defineFunction("_flushCommands", JSB_glFlushCommandRegistry);
    return true;
}
