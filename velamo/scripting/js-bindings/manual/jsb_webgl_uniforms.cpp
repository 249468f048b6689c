// Uniforms on `__gl`: getUniformLocation, the scalar, vector and matrix setters and getUniform.
// Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passes uniform values between scripts and GL, keeping no copy of its own. A location is a plain
// integer: this lookup hands it out, or null when GL does not know the name, and the setters and
// getUniform take it back. Scalar setters are direct forwards, while array setters go through
// uniformVector or uniformMatrix, which derive GL's count from the array length. Setters act on
// the program in use, but getUniform is given one: it finds the uniform's type with
// findUniformType, turns that into a shape with shapeOf and reads the value with setUniformResult.
bool JSB_glGetUniformLocation(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    // Set before the conversions, so an unknown name, for which GL answers -1, simply leaves null
    // as the result.
    s.rval().setNull();
    WebGLProgram* program = nullptr;
    std::string name;
    WEBGL_ARGS_CHECK(webgl::convertArgs(s.args(), program, name));
    // A null program arrives as name 0, which GL answers with an error that the next check
    // reports.
    const GLint location = glGetUniformLocation(webgl::nameOf(program), name.c_str());
    if (!webgl::checkGLErrorLineForm(__FILE__, __LINE__)) {
        return false;
    }
    // 0 is a valid location, so the test must not be for a nonzero value.
    if (location >= 0) {
        s.rval().setInt32(location);
    }
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetUniformLocation)

// ---- scalar and vector setters ----------------------------------------------------------------------

WEBGL_FORWARD(JSB_glUniform1f, glUniform1f, "glUniform1f(arg0, arg1)")
WEBGL_FORWARD(JSB_glUniform2f, glUniform2f, "glUniform2f(arg0 , arg1 , arg2)")
WEBGL_FORWARD(JSB_glUniform3f, glUniform3f, "glUniform3f(arg0 , arg1 , arg2 , arg3)")
WEBGL_FORWARD(JSB_glUniform4f, glUniform4f,
              "glUniform4f((GLint)arg0 , (GLfloat)arg1 , (GLfloat)arg2 , (GLfloat)arg3 , (GLfloat)arg4)")
WEBGL_FORWARD(JSB_glUniform1i, glUniform1i, "glUniform1i((GLint)arg0 , (GLint)arg1 )")
WEBGL_FORWARD(JSB_glUniform2i, glUniform2i, "glUniform2i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 )")
WEBGL_FORWARD(JSB_glUniform3i, glUniform3i, "glUniform3i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 )")
WEBGL_FORWARD(JSB_glUniform4i, glUniform4i,
              "glUniform4i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , (GLint)arg4 )")

// uniformNfv and uniformNiv: the values as one run, sent as whole vectors of N (a remainder is not).
template <typename T, size_t N, void (*Fn)(GLint, GLsizei, const T*)>
bool uniformVector(se::State& s, const webgl::Site& site, const char* text) {
    GLint location = 0;
    GLData<T> data;
    // T selects the array conversion, GLData<GLfloat> or GLData<GLint>, and the site makes reports
    // name the entry point rather than this template.
    if (!webgl::takeArgs(s, site, location, data)) {
        return false;
    }
    // Integer division drops the remainder: 7 floats with N = 3 send two vectors and ignore the
    // last float. An array shorter than N sends a count of 0.
    Fn(location, static_cast<GLsizei>(data.count() / N), data.data());
    return webgl::checkGLError(site.file, site.line, text);
}

// Expanding __LINE__ and #NAME here gives each setter its own place and name in reports. The macro
// also generates the wrapper that registration refers to.
#define UNIFORM_VECTOR(NAME, T, N, FN, TEXT)                                                             \
    bool NAME(se::State& s) { return uniformVector<T, N, FN>(s, {__FILE__, __LINE__, #NAME}, TEXT); } \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// N must agree with the GL function named beside it, since it alone decides how many vectors GL is
// told to read. The text is used only in error reports.
UNIFORM_VECTOR(JSB_glUniform1fv, GLfloat, 1, glUniform1fv,
               "glUniform1fv((GLint)arg0 , (GLsizei)data.count() , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform2fv, GLfloat, 2, glUniform2fv,
               "glUniform2fv((GLint)arg0 , (GLsizei)(data.count()/2) , (GLfloat*)data.data() )")
UNIFORM_VECTOR(JSB_glUniform3fv, GLfloat, 3, glUniform3fv,
               "glUniform3fv((GLint)arg0 , (GLsizei)(data.count()/3) , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform4fv, GLfloat, 4, glUniform4fv,
               "glUniform4fv((GLint)arg0 , (GLsizei)(data.count()/4) , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform1iv, GLint, 1, glUniform1iv,
               "glUniform1iv((GLint)arg0 , (GLsizei)data.count() , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform2iv, GLint, 2, glUniform2iv,
               "glUniform2iv((GLint)arg0 , (GLsizei)(data.count()/2) , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform3iv, GLint, 3, glUniform3iv,
               "glUniform3iv((GLint)arg0 , (GLsizei)(data.count()/3) , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform4iv, GLint, 4, glUniform4iv,
               "glUniform4iv((GLint)arg0 , (GLsizei)(data.count()/4) , (GLint*)data.data())")

// ---- matrix setters ------------------------------------------------------------------------------

// uniformMatrixNfv: whole matrices only, and no transpose (WebGL 1). The flag is taken as a 16-bit
// number, so 256 counts as a transpose too.
template <size_t Size, void (*Fn)(GLint, GLsizei, GLboolean, const GLfloat*)>
bool uniformMatrix(se::State& s, const webgl::Site& site, const char* text) {
    GLint location = 0;
    // Not a GLboolean, because that conversion keeps just the low byte and would read 256 as 0,
    // letting it pass as no transpose.
    uint16_t transpose = 0;
    GLData<GLfloat> data;
    if (!webgl::takeArgs(s, site, location, transpose, data)) {
        return false;
    }
    // Stricter than uniformVector, where a remainder is ignored: with Size 16, 32 floats are two
    // matrices, but 20 are refused. An empty array passes and sends a count of 0.
    if (transpose != 0 || data.count() % Size != 0) {
        return webgl::refuse(site, GL_INVALID_VALUE);
    }
    // GL_FALSE can be written out because any other flag has been refused above.
    Fn(location, static_cast<GLsizei>(data.count() / Size), GL_FALSE, data.data());
    return webgl::checkGLError(site.file, site.line, text);
}

// SIZE is the number of floats in one matrix, not its side: 4, 9 and 16 for the 2, 3 and 4
// variants.
#define UNIFORM_MATRIX(NAME, SIZE, FN, TEXT)                                                           \
    bool NAME(se::State& s) { return uniformMatrix<SIZE, FN>(s, {__FILE__, __LINE__, #NAME}, TEXT); } \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

UNIFORM_MATRIX(JSB_glUniformMatrix2fv, 4, glUniformMatrix2fv,
               "glUniformMatrix2fv(arg0, (GLsizei)(data.count()/4), (GLboolean)arg1 , (GLfloat*)data.data())")
UNIFORM_MATRIX(JSB_glUniformMatrix3fv, 9, glUniformMatrix3fv,
               "glUniformMatrix3fv(arg0, (GLsizei)(data.count()/9), (GLboolean)arg1 , (GLfloat*)data.data())")
UNIFORM_MATRIX(JSB_glUniformMatrix4fv, 16, glUniformMatrix4fv,
               "glUniformMatrix4fv(arg0, (GLsizei)(data.count()/16), (GLboolean)arg1 , (GLfloat*)data.data())")

// ---- getUniform ------------------------------------------------------------------------------------

enum class UniformRead { FLOATS, INTS, BOOLS };

// Describes how a uniform is fetched from GL and what kind of script value it becomes.
struct UniformShape {
    // BOOLS differs from INTS only in the script value: both are fetched with glGetUniformiv, as
    // GL has no boolean query.
    UniformRead read;
    // Components GL writes for one uniform, so also the length the receiving buffer must have; a
    // mat3 has 9.
    int count;
    // True for scalars, which are returned as a bare value; the others are returned as an array.
    bool single;
};

// False leaves `shape` as it was. A new type needs its exact component count here, because
// setUniformResult sizes its buffer from it.
bool shapeOf(GLenum type, UniformShape* shape) {
    switch (type) {
    case GL_FLOAT: *shape = {UniformRead::FLOATS, 1, true}; return true;
    case GL_INT:
    case GL_SAMPLER_2D:
    // A sampler's value is the number of its texture unit, so it is read as an integer.
    case GL_SAMPLER_CUBE: *shape = {UniformRead::INTS, 1, true}; return true;
    case GL_BOOL: *shape = {UniformRead::BOOLS, 1, true}; return true;
    case GL_FLOAT_VEC2: *shape = {UniformRead::FLOATS, 2, false}; return true;
    case GL_FLOAT_VEC3: *shape = {UniformRead::FLOATS, 3, false}; return true;
    case GL_FLOAT_VEC4:
    // A mat2 has four floats like a vec4, and the script gets the same flat array for either.
    case GL_FLOAT_MAT2: *shape = {UniformRead::FLOATS, 4, false}; return true;
    case GL_FLOAT_MAT3: *shape = {UniformRead::FLOATS, 9, false}; return true;
    case GL_FLOAT_MAT4: *shape = {UniformRead::FLOATS, 16, false}; return true;
    case GL_INT_VEC2: *shape = {UniformRead::INTS, 2, false}; return true;
    case GL_INT_VEC3: *shape = {UniformRead::INTS, 3, false}; return true;
    case GL_INT_VEC4: *shape = {UniformRead::INTS, 4, false}; return true;
    case GL_BOOL_VEC2: *shape = {UniformRead::BOOLS, 2, false}; return true;
    case GL_BOOL_VEC3: *shape = {UniformRead::BOOLS, 3, false}; return true;
    case GL_BOOL_VEC4: *shape = {UniformRead::BOOLS, 4, false}; return true;
    // This also catches the -1 that findUniformType leaves when no uniform matched.
    default: return false;
    }
}

// The type of the active uniform whose location is `location`; -1 when none matches.
bool findUniformType(GLuint id, GLuint location, GLenum* type) {
    // False means a GL error and not a missing uniform; the caller tells the latter by the type.
    GLint active = 0, length = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &active);
    if (!webgl::checkGLError(__FILE__, __LINE__, "glGetProgramiv(id, 0x8B86, &activeUniforms)")) {
        return false;
    }
    glGetProgramiv(id, GL_ACTIVE_UNIFORM_MAX_LENGTH, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, "glGetProgramiv(id, 0x8B87, &length)")) {
        return false;
    }
    // GL's maximum already counts the terminator, and the extra byte keeps the buffer from being
    // empty when the length is 0. A length of 12 gives 13 bytes.
    std::vector<GLchar> name(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    *type = static_cast<GLenum>(-1);
    // An active uniform's index is not its location, and GL offers no lookup from location to
    // type. Each index is therefore turned into a name, and the name into a location, until one
    // fits; every getUniform call pays for this walk.
    for (GLint i = 0; i < active; ++i) {
        GLint size = -1;
        GLenum found = static_cast<GLenum>(-1);
        glGetActiveUniform(id, static_cast<GLuint>(i), length, nullptr, &size, &found, name.data());
        if (!webgl::checkGLError(__FILE__, __LINE__,
                                 "glGetActiveUniform(id, i, length, __null, &size, &type, namebuffer)")) {
            return false;
        }
        // Compared as unsigned because the script's location was converted to GLuint.
        if (static_cast<GLuint>(glGetUniformLocation(id, name.data())) == location) {
            *type = found;
            return true;
        }
    }
    // Still true without a match: `type` keeps -1, which shapeOf then rejects.
    return true;
}

// Sets the return value only after GL's error check, so a failed read leaves the null set by
// JSB_glGetUniformfv.
bool setUniformResult(se::State& s, GLuint id, GLint location, const UniformShape& shape) {
    if (shape.read == UniformRead::FLOATS) {
        // GL is not told the buffer's size and writes every component, so the vector must have the
        // full count before the call: 16 floats for a mat4.
        std::vector<GLfloat> values(static_cast<size_t>(shape.count), 0.0f);
        glGetUniformfv(id, location, values.data());
        if (!webgl::checkGLError(__FILE__, __LINE__,
                                 shape.single ? "glGetUniformfv(id, arg1, &param)"
                                              : "glGetUniformfv(id, arg1, param.data())")) {
            return false;
        }
        if (shape.single) {
            s.rval().setFloat(values[0]);
            return true;
        }
        // The length is given in bytes, not elements: a vec3 passes 3 * 4 = 12.
        se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, values.data(),
                                                            values.size() * sizeof(GLfloat)));
        s.rval().setObject(array.get());
        return true;
    }
    // From here on the shape is INTS or BOOLS, and both start from integers.
    std::vector<GLint> values(static_cast<size_t>(shape.count), 0);
    glGetUniformiv(id, location, values.data());
    if (!webgl::checkGLError(__FILE__, __LINE__,
                             shape.single ? "glGetUniformiv(id, arg1, &param)" : "glGetUniformiv(id, arg1, param.data())")) {
        return false;
    }
    if (shape.single) {
        if (shape.read == UniformRead::BOOLS) {
            // GL reports a boolean as an integer; any nonzero value becomes true.
            s.rval().setBoolean(values[0] != 0);
        } else {
            s.rval().setInt32(values[0]);
        }
        return true;
    }
    if (shape.read == UniformRead::INTS) {
        se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::INT32, values.data(),
                                                            values.size() * sizeof(GLint)));
        s.rval().setObject(array.get());
        return true;
    }
    // Script has no typed array of booleans, so a boolean vector becomes an ordinary array: 1, 0,
    // 1 turns into true, false, true.
    se::HandleObject array(se::Object::createArrayObject(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        array->setArrayElement(static_cast<uint32_t>(i), se::Value(values[i] != 0));
    }
    s.rval().setObject(array.get());
    return true;
}

bool JSB_glGetUniformfv(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    // Set first so that each failure below leaves null rather than an undefined result.
    s.rval().setNull();
    // Needed because the conversion accepts a null program, which would then reach GL as name 0.
    WEBGL_ARGS_CHECK(!s.args()[0].isNullOrUndefined());
    // getUniformLocation answers null for an unknown name, so a script that passes its result
    // straight on is stopped here.
    WEBGL_ARGS_CHECK(!s.args()[1].isNullOrUndefined());
    WebGLProgram* program = nullptr;
    GLuint location = 0;
    WEBGL_ARGS_CHECK(webgl::convertArgs(s.args(), program, location));
    const GLuint id = webgl::nameOf(program);
    GLenum type = static_cast<GLenum>(-1);
    if (!findUniformType(id, location, &type)) {
        return false;
    }
    UniformShape shape{};
    // Reached for a location that matched nothing as well as for a type the table lacks; in the
    // first case the report prints -1.
    if (!shapeOf(type, &shape)) {
        std::fprintf(stderr, "[ERROR] (%s, %d): glGetUniformfv: Uniform Type (%d) not supported\n", __FILE__, __LINE__,
                     static_cast<int>(type));
        std::fflush(stderr);
        return false;
    }
    // Back to the signed type GL takes for locations; unsigned was only for the comparison in
    // findUniformType.
    return setUniformResult(s, id, static_cast<GLint>(location), shape);
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetUniformfv)

} // namespace

// Each name here is what scripts call on `__gl`, and its Registry function comes from the macro
// that defined the entry point, so renaming one means changing both places.
bool register_webgl_uniforms(WebGLContextFunctions* gl) {
    gl->defineFunction("getUniformLocation", JSB_glGetUniformLocationRegistry);
    // One entry serves all uniform types: despite its name, JSB_glGetUniformfv also returns
    // integers and booleans.
    gl->defineFunction("getUniform", JSB_glGetUniformfvRegistry);
    gl->defineFunction("uniform1f", JSB_glUniform1fRegistry);
    gl->defineFunction("uniform1fv", JSB_glUniform1fvRegistry);
    gl->defineFunction("uniform1i", JSB_glUniform1iRegistry);
    gl->defineFunction("uniform1iv", JSB_glUniform1ivRegistry);
    gl->defineFunction("uniform2f", JSB_glUniform2fRegistry);
    gl->defineFunction("uniform2fv", JSB_glUniform2fvRegistry);
    gl->defineFunction("uniform2i", JSB_glUniform2iRegistry);
    gl->defineFunction("uniform2iv", JSB_glUniform2ivRegistry);
    gl->defineFunction("uniform3f", JSB_glUniform3fRegistry);
    gl->defineFunction("uniform3fv", JSB_glUniform3fvRegistry);
    gl->defineFunction("uniform3i", JSB_glUniform3iRegistry);
    gl->defineFunction("uniform3iv", JSB_glUniform3ivRegistry);
    gl->defineFunction("uniform4f", JSB_glUniform4fRegistry);
    gl->defineFunction("uniform4fv", JSB_glUniform4fvRegistry);
    gl->defineFunction("uniform4i", JSB_glUniform4iRegistry);
    gl->defineFunction("uniform4iv", JSB_glUniform4ivRegistry);
    gl->defineFunction("uniformMatrix2fv", JSB_glUniformMatrix2fvRegistry);
    gl->defineFunction("uniformMatrix3fv", JSB_glUniformMatrix3fvRegistry);
    gl->defineFunction("uniformMatrix4fv", JSB_glUniformMatrix4fvRegistry);
    return true;
}
