// Uniforms on `__gl`: getUniformLocation, the scalar, vector and matrix setters and getUniform.
// Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#define UNIFORM_GL_CHECK(text)                                    \
    do {                                                          \
        if (!webgl::checkGLError(__FILE__, __LINE__, text)) {     \
            return false;                                         \
        }                                                         \
    } while (0)

bool JSB_glGetUniformLocation(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WebGLProgram* program = nullptr;
    std::string name;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_std_string(s.args()[1], &name);
    s.rval().setNull();
    WEBGL_ARGS_CHECK(ok);
    const GLint location = glGetUniformLocation(program != nullptr ? program->_id : 0, name.c_str());
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        const int line = __LINE__;
        std::fprintf(stderr, "[ERROR] (%s, %d): line: %d: GL error 0x%x: %s\n", __FILE__, line, line, error,
                     velamo::glEnumName(error));
        std::fflush(stderr);
        return false;
    }
    if (location >= 0) {
        s.rval().setInt32(location);
    }
    return true;
}
SE_FUNC_ENTRY(JSB_glGetUniformLocation)

// ---- scalar setters ------------------------------------------------------------------------------

template <typename T>
bool convertValue(const se::Value& v, T* out);
template <>
bool convertValue<float>(const se::Value& v, float* out) {
    return seval_to_float(v, out);
}
template <>
bool convertValue<int32_t>(const se::Value& v, int32_t* out) {
    return seval_to_int32(v, out);
}

// Location then N values, all converted before any is tested.
template <typename T, size_t N>
bool convertScalars(se::State& s, const char* function, GLint* location, T (&values)[N]) {
    if (s.args().size() != N + 1) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    bool ok = seval_to_int32(s.args()[0], location);
    for (size_t i = 0; i < N; ++i) {
        ok &= convertValue<T>(s.args()[i + 1], &values[i]);
    }
    if (!ok) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    return true;
}

#define UNIFORM_SCALAR(NAME, T, N, CALL, TEXT)                          \
    bool NAME(se::State& s) {                                           \
        GLint location = 0;                                             \
        T v[N] = {};                                                    \
        if (!convertScalars(s, #NAME, &location, v)) {                  \
            return false;                                               \
        }                                                               \
        CALL;                                                           \
        UNIFORM_GL_CHECK(TEXT);                                         \
        return true;                                                    \
    }                                                                   \
    SE_FUNC_ENTRY(NAME)

UNIFORM_SCALAR(JSB_glUniform1f, float, 1, glUniform1f(location, v[0]), "glUniform1f(arg0, arg1)")
UNIFORM_SCALAR(JSB_glUniform2f, float, 2, glUniform2f(location, v[0], v[1]), "glUniform2f(arg0 , arg1 , arg2)")
UNIFORM_SCALAR(JSB_glUniform3f, float, 3, glUniform3f(location, v[0], v[1], v[2]),
               "glUniform3f(arg0 , arg1 , arg2 , arg3)")
UNIFORM_SCALAR(JSB_glUniform4f, float, 4, glUniform4f(location, v[0], v[1], v[2], v[3]),
               "glUniform4f((GLint)arg0 , (GLfloat)arg1 , (GLfloat)arg2 , (GLfloat)arg3 , (GLfloat)arg4)")
UNIFORM_SCALAR(JSB_glUniform1i, int32_t, 1, glUniform1i(location, v[0]), "glUniform1i((GLint)arg0 , (GLint)arg1 )")
UNIFORM_SCALAR(JSB_glUniform2i, int32_t, 2, glUniform2i(location, v[0], v[1]),
               "glUniform2i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 )")
UNIFORM_SCALAR(JSB_glUniform3i, int32_t, 3, glUniform3i(location, v[0], v[1], v[2]),
               "glUniform3i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 )")
UNIFORM_SCALAR(JSB_glUniform4i, int32_t, 4, glUniform4i(location, v[0], v[1], v[2], v[3]),
               "glUniform4i((GLint)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , (GLint)arg4 )")

// ---- vector setters ------------------------------------------------------------------------------

template <typename T>
bool convertVector(se::State& s, const char* function, size_t argc, GLint* location, GLData<T>* data) {
    if (s.args().size() != argc) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    bool ok = seval_to_int32(s.args()[0], location);
    ok &= JSB_jsval_typedarray_to_data<T>(s.args()[argc - 1], *data);
    if (!ok) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    return true;
}

#define UNIFORM_VECTOR(NAME, T, N, GLCALL, TEXT)                                 \
    bool NAME(se::State& s) {                                                    \
        GLint location = 0;                                                      \
        GLData<T> data;                                                          \
        if (!convertVector(s, #NAME, 2, &location, &data)) {                     \
            return false;                                                        \
        }                                                                        \
        GLCALL(location, static_cast<GLsizei>(data.count() / (N)), data.data()); \
        UNIFORM_GL_CHECK(TEXT);                                                  \
        return true;                                                             \
    }                                                                            \
    SE_FUNC_ENTRY(NAME)

UNIFORM_VECTOR(JSB_glUniform1fv, float, 1, glUniform1fv,
               "glUniform1fv((GLint)arg0 , (GLsizei)data.count() , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform2fv, float, 2, glUniform2fv,
               "glUniform2fv((GLint)arg0 , (GLsizei)(data.count()/2) , (GLfloat*)data.data() )")
UNIFORM_VECTOR(JSB_glUniform3fv, float, 3, glUniform3fv,
               "glUniform3fv((GLint)arg0 , (GLsizei)(data.count()/3) , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform4fv, float, 4, glUniform4fv,
               "glUniform4fv((GLint)arg0 , (GLsizei)(data.count()/4) , (GLfloat*)data.data())")
UNIFORM_VECTOR(JSB_glUniform1iv, int32_t, 1, glUniform1iv,
               "glUniform1iv((GLint)arg0 , (GLsizei)data.count() , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform2iv, int32_t, 2, glUniform2iv,
               "glUniform2iv((GLint)arg0 , (GLsizei)(data.count()/2) , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform3iv, int32_t, 3, glUniform3iv,
               "glUniform3iv((GLint)arg0 , (GLsizei)(data.count()/3) , (GLint*)data.data())")
UNIFORM_VECTOR(JSB_glUniform4iv, int32_t, 4, glUniform4iv,
               "glUniform4iv((GLint)arg0 , (GLsizei)(data.count()/4) , (GLint*)data.data())")

// ---- matrix setters ------------------------------------------------------------------------------

using MatrixCall = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

bool uniformMatrix(se::State& s, const char* function, uint64_t size, MatrixCall call, const char* text) {
    if (s.args().size() != 3) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    GLint location = 0;
    uint16_t transpose = 0;
    GLData<float> data;
    bool ok = seval_to_int32(s.args()[0], &location);
    ok &= seval_to_uint16(s.args()[1], &transpose);
    ok &= JSB_jsval_typedarray_to_data<float>(s.args()[2], data);
    if (!ok) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    if (transpose != 0 || data.count() % size != 0) {
        webgl::reportLocation(__FILE__, __LINE__, function);
        webgl::setError(GL_INVALID_VALUE);
        return false;
    }
    call(location, static_cast<GLsizei>(data.count() / size), GL_FALSE, data.data());
    return webgl::checkGLError(__FILE__, __LINE__, text);
}

bool JSB_glUniformMatrix2fv(se::State& s) {
    return uniformMatrix(s, "JSB_glUniformMatrix2fv", 4, glUniformMatrix2fv,
                         "glUniformMatrix2fv(arg0, (GLsizei)(data.count()/4), (GLboolean)arg1 , (GLfloat*)data.data())");
}
SE_FUNC_ENTRY(JSB_glUniformMatrix2fv)

bool JSB_glUniformMatrix3fv(se::State& s) {
    return uniformMatrix(s, "JSB_glUniformMatrix3fv", 9, glUniformMatrix3fv,
                         "glUniformMatrix3fv(arg0, (GLsizei)(data.count()/9), (GLboolean)arg1 , (GLfloat*)data.data())");
}
SE_FUNC_ENTRY(JSB_glUniformMatrix3fv)

bool JSB_glUniformMatrix4fv(se::State& s) {
    return uniformMatrix(s, "JSB_glUniformMatrix4fv", 16, glUniformMatrix4fv,
                         "glUniformMatrix4fv(arg0, (GLsizei)(data.count()/16), (GLboolean)arg1 , (GLfloat*)data.data())");
}
SE_FUNC_ENTRY(JSB_glUniformMatrix4fv)

// ---- getUniform ------------------------------------------------------------------------------------

enum class UniformRead { FLOATS, INTS, BOOLS };

struct UniformShape {
    UniformRead read;
    int count;
    bool single;
};

bool shapeOf(GLenum type, UniformShape* shape) {
    switch (type) {
    case GL_FLOAT: *shape = {UniformRead::FLOATS, 1, true}; return true;
    case GL_INT:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE: *shape = {UniformRead::INTS, 1, true}; return true;
    case GL_BOOL: *shape = {UniformRead::BOOLS, 1, true}; return true;
    case GL_FLOAT_VEC2: *shape = {UniformRead::FLOATS, 2, false}; return true;
    case GL_FLOAT_VEC3: *shape = {UniformRead::FLOATS, 3, false}; return true;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2: *shape = {UniformRead::FLOATS, 4, false}; return true;
    case GL_FLOAT_MAT3: *shape = {UniformRead::FLOATS, 9, false}; return true;
    case GL_FLOAT_MAT4: *shape = {UniformRead::FLOATS, 16, false}; return true;
    case GL_INT_VEC2: *shape = {UniformRead::INTS, 2, false}; return true;
    case GL_INT_VEC3: *shape = {UniformRead::INTS, 3, false}; return true;
    case GL_INT_VEC4: *shape = {UniformRead::INTS, 4, false}; return true;
    case GL_BOOL_VEC2: *shape = {UniformRead::BOOLS, 2, false}; return true;
    case GL_BOOL_VEC3: *shape = {UniformRead::BOOLS, 3, false}; return true;
    case GL_BOOL_VEC4: *shape = {UniformRead::BOOLS, 4, false}; return true;
    default: return false;
    }
}

// The type of the active uniform whose location is `location`; -1 when none matches.
bool findUniformType(GLuint id, GLuint location, GLenum* type) {
    GLint active = 0, length = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &active);
    if (!webgl::checkGLError(__FILE__, __LINE__, "glGetProgramiv(id, 0x8B86, &activeUniforms)")) {
        return false;
    }
    glGetProgramiv(id, GL_ACTIVE_UNIFORM_MAX_LENGTH, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, "glGetProgramiv(id, 0x8B87, &length)")) {
        return false;
    }
    std::vector<GLchar> name(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    *type = static_cast<GLenum>(-1);
    for (GLint i = 0; i < active; ++i) {
        GLint size = -1;
        GLenum found = static_cast<GLenum>(-1);
        glGetActiveUniform(id, static_cast<GLuint>(i), length, nullptr, &size, &found, name.data());
        if (!webgl::checkGLError(__FILE__, __LINE__,
                                 "glGetActiveUniform(id, i, length, __null, &size, &type, namebuffer)")) {
            return false;
        }
        if (static_cast<GLuint>(glGetUniformLocation(id, name.data())) == location) {
            *type = found;
            return true;
        }
    }
    return true;
}

bool setUniformResult(se::State& s, GLuint id, GLint location, const UniformShape& shape) {
    if (shape.read == UniformRead::FLOATS) {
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
        se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, values.data(),
                                                            values.size() * sizeof(GLfloat)));
        s.rval().setObject(array.get());
        return true;
    }
    std::vector<GLint> values(static_cast<size_t>(shape.count), 0);
    glGetUniformiv(id, location, values.data());
    if (!webgl::checkGLError(__FILE__, __LINE__,
                             shape.single ? "glGetUniformiv(id, arg1, &param)" : "glGetUniformiv(id, arg1, param.data())")) {
        return false;
    }
    if (shape.single) {
        if (shape.read == UniformRead::BOOLS) {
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
    se::HandleObject array(se::Object::createArrayObject(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        array->setArrayElement(static_cast<uint32_t>(i), se::Value(values[i] != 0));
    }
    s.rval().setObject(array.get());
    return true;
}

bool JSB_glGetUniformfv(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    s.rval().setNull();
    WEBGL_ARGS_CHECK(!s.args()[0].isNullOrUndefined());
    WEBGL_ARGS_CHECK(!s.args()[1].isNullOrUndefined());
    WebGLProgram* program = nullptr;
    uint32_t location = 0;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_uint32(s.args()[1], &location);
    WEBGL_ARGS_CHECK(ok);
    const GLuint id = program != nullptr ? program->_id : 0;
    GLenum type = static_cast<GLenum>(-1);
    if (!findUniformType(id, location, &type)) {
        return false;
    }
    UniformShape shape{};
    if (!shapeOf(type, &shape)) {
        std::fprintf(stderr, "[ERROR] (%s, %d): glGetUniformfv: Uniform Type (%d) not supported\n", __FILE__, __LINE__,
                     static_cast<int>(type));
        std::fflush(stderr);
        return false;
    }
    return setUniformResult(s, id, static_cast<GLint>(location), shape);
}
SE_FUNC_ENTRY(JSB_glGetUniformfv)

} // namespace

bool register_webgl_uniforms(se::Object* gl) {
    gl->defineFunction("getUniformLocation", JSB_glGetUniformLocationRegistry);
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
