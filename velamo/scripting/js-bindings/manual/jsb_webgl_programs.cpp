// Shaders, programs and uniforms on `__gl`: source, compile, attach, link, validate, use, the
// shader and program queries, uniform locations, the uniform setters and getUniform.
// Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#define PROG_GL_CHECK(text)                                       \
    do {                                                          \
        if (!webgl::checkGLError(__FILE__, __LINE__, text)) {     \
            return false;                                         \
        }                                                         \
    } while (0)

GLuint nameOf(const WebGLObject* record) {
    return record != nullptr ? record->_id : 0;
}

// "[ERROR] (file, line): " followed by a formatted text, as the GL error report starts.
template <typename... A>
void reportPrefixed(const char* file, int line, const char* format, A... args) {
    std::fprintf(stderr, "[ERROR] (%s, %d): ", file, line);
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
}

// The "line" form of the GL error report used by the location queries.
bool checkGLErrorLineForm(const char* file, int line) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return true;
    }
    reportPrefixed(file, line, "line: %d: GL error 0x%x: %s\n", line, error, velamo::glEnumName(error));
    return false;
}

// ---- two-object and one-object calls ---------------------------------------------------------------

bool JSB_glAttachShader(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WebGLProgram* program = nullptr;
    WebGLShader* shader = nullptr;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_native_ptr(s.args()[1], &shader);
    WEBGL_ARGS_CHECK(ok);
    glAttachShader(nameOf(program), nameOf(shader));
    PROG_GL_CHECK("glAttachShader(programId, shaderId)");
    return true;
}
SE_FUNC_ENTRY(JSB_glAttachShader)

bool JSB_glDetachShader(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WebGLProgram* program = nullptr;
    WebGLShader* shader = nullptr;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_native_ptr(s.args()[1], &shader);
    WEBGL_ARGS_CHECK(ok);
    glDetachShader(nameOf(program), nameOf(shader));
    PROG_GL_CHECK("glDetachShader(programId , shaderId )");
    return true;
}
SE_FUNC_ENTRY(JSB_glDetachShader)

bool JSB_glBindAttribLocation(se::State& s) {
    WEBGL_ARGC_CHECK(s, 3);
    WebGLProgram* program = nullptr;
    uint32_t index = 0;
    std::string name;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_uint32(s.args()[1], &index);
    ok &= seval_to_std_string(s.args()[2], &name);
    WEBGL_ARGS_CHECK(ok);
    glBindAttribLocation(nameOf(program), index, name.c_str());
    PROG_GL_CHECK("glBindAttribLocation(programId, (GLuint)arg1 , arg2.c_str())");
    return true;
}
SE_FUNC_ENTRY(JSB_glBindAttribLocation)

bool JSB_glCompileShader(se::State& s) {
    WEBGL_ARGC_CHECK(s, 1);
    WebGLShader* shader = nullptr;
    WEBGL_ARGS_CHECK(seval_to_native_ptr(s.args()[0], &shader));
    glCompileShader(nameOf(shader));
    PROG_GL_CHECK("glCompileShader(shaderId)");
    return true;
}
SE_FUNC_ENTRY(JSB_glCompileShader)

bool JSB_glShaderSource(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WebGLShader* shader = nullptr;
    std::string source;
    bool ok = seval_to_native_ptr(s.args()[0], &shader);
    ok &= seval_to_std_string(s.args()[1], &source);
    WEBGL_ARGS_CHECK(ok);
    const GLchar* sources[] = {source.c_str()};
    glShaderSource(nameOf(shader), 1, sources, nullptr);
    PROG_GL_CHECK("glShaderSource(shaderId, 1, sources, nullptr)");
    return true;
}
SE_FUNC_ENTRY(JSB_glShaderSource)

// linkProgram, validateProgram and useProgram: one program, one GL call.
template <void (*Call)(GLuint)>
bool programCall(se::State& s, const char* function, const char* text) {
    if (s.args().size() != 1) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    WebGLProgram* program = nullptr;
    if (!seval_to_native_ptr(s.args()[0], &program)) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    Call(nameOf(program));
    return webgl::checkGLError(__FILE__, __LINE__, text);
}

void linkProgramCall(GLuint id) { glLinkProgram(id); }
void validateProgramCall(GLuint id) { glValidateProgram(id); }
void useProgramCall(GLuint id) { glUseProgram(id); }

bool JSB_glLinkProgram(se::State& s) {
    return programCall<linkProgramCall>(s, "JSB_glLinkProgram", "glLinkProgram(id)");
}
SE_FUNC_ENTRY(JSB_glLinkProgram)

bool JSB_glValidateProgram(se::State& s) {
    return programCall<validateProgramCall>(s, "JSB_glValidateProgram", "glValidateProgram(id)");
}
SE_FUNC_ENTRY(JSB_glValidateProgram)

bool JSB_glUseProgram(se::State& s) {
    return programCall<useProgramCall>(s, "JSB_glUseProgram", "glUseProgram(programId)");
}
SE_FUNC_ENTRY(JSB_glUseProgram)

// ---- parameters -----------------------------------------------------------------------------------

bool JSB_glGetShaderParameter(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    s.rval().setNull();
    WEBGL_ARGS_CHECK(!s.args()[0].isNullOrUndefined());
    WebGLShader* shader = nullptr;
    uint32_t pname = 0;
    bool ok = seval_to_native_ptr(s.args()[0], &shader);
    ok &= seval_to_uint32(s.args()[1], &pname);
    WEBGL_ARGS_CHECK(ok);
    GLint ret = 0;
    glGetShaderiv(nameOf(shader), pname, &ret);
    PROG_GL_CHECK("glGetShaderiv(shaderId, arg1, &ret)");
    if (pname == GL_DELETE_STATUS || pname == GL_COMPILE_STATUS) {
        s.rval().setBoolean(ret != 0);
    } else {
        s.rval().setInt32(ret);
    }
    return true;
}
SE_FUNC_ENTRY(JSB_glGetShaderParameter)

bool JSB_glGetProgramParameter(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    s.rval().setNull();
    WEBGL_ARGS_CHECK(!s.args()[0].isNullOrUndefined());
    WebGLProgram* program = nullptr;
    uint32_t pname = 0;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_uint32(s.args()[1], &pname);
    WEBGL_ARGS_CHECK(ok);
    GLint ret = 0;
    glGetProgramiv(nameOf(program), pname, &ret);
    PROG_GL_CHECK("glGetProgramiv(programId, arg1, &ret)");
    switch (pname) {
    case GL_ATTACHED_SHADERS:
    case GL_ACTIVE_UNIFORMS:
    case GL_ACTIVE_ATTRIBUTES:
        s.rval().setInt32(ret);
        break;
    case GL_DELETE_STATUS:
    case GL_LINK_STATUS:
    case GL_VALIDATE_STATUS:
        s.rval().setBoolean(ret > 0);
        break;
    default:
        break;
    }
    return true;
}
SE_FUNC_ENTRY(JSB_glGetProgramParameter)

// ---- texts ----------------------------------------------------------------------------------------

// The getters of one text kind: its length query, the text query and their report texts.
struct TextQuery {
    void (*length)(GLuint, GLenum, GLint*);
    GLenum lengthName;
    void (*text)(GLuint, GLsizei, GLsizei*, GLchar*);
    const char* lengthCall;
    const char* textCall;
};

template <typename Record>
bool textQuery(se::State& s, const char* function, const TextQuery& query) {
    if (s.args().size() != 1) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    s.rval().setNull();
    Record* record = nullptr;
    if (!seval_to_native_ptr(s.args()[0], &record)) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    const GLuint id = nameOf(record);
    GLint length = 0;
    query.length(id, query.lengthName, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, query.lengthCall)) {
        return false;
    }
    if (length <= 0 || glGetError() != GL_NO_ERROR) {
        s.rval().setString("");
        return true;
    }
    std::vector<GLchar> buffer(static_cast<size_t>(length) + 1, 0);
    query.text(id, length, nullptr, buffer.data());
    if (!webgl::checkGLError(__FILE__, __LINE__, query.textCall)) {
        return false;
    }
    s.rval().setString(std::string(buffer.data()));
    return true;
}

bool JSB_glGetShaderInfoLog(se::State& s) {
    static const TextQuery query{glGetShaderiv, GL_INFO_LOG_LENGTH, glGetShaderInfoLog,
                                 "glGetShaderiv(shaderId, 0x8B84, &length)",
                                 "glGetShaderInfoLog(shaderId, length, __null, src)"};
    return textQuery<WebGLShader>(s, "JSB_glGetShaderInfoLog", query);
}
SE_FUNC_ENTRY(JSB_glGetShaderInfoLog)

bool JSB_glGetProgramInfoLog(se::State& s) {
    static const TextQuery query{glGetProgramiv, GL_INFO_LOG_LENGTH, glGetProgramInfoLog,
                                 "glGetProgramiv(programId, 0x8B84, &length)",
                                 "glGetProgramInfoLog(programId, length, nullptr, src)"};
    return textQuery<WebGLProgram>(s, "JSB_glGetProgramInfoLog", query);
}
SE_FUNC_ENTRY(JSB_glGetProgramInfoLog)

bool JSB_glGetShaderSource(se::State& s) {
    static const TextQuery query{glGetShaderiv, GL_SHADER_SOURCE_LENGTH, glGetShaderSource,
                                 "glGetShaderiv(shaderId, 0x8B88, &length)",
                                 "glGetShaderSource(shaderId, length, __null, src)"};
    return textQuery<WebGLShader>(s, "JSB_glGetShaderSource", query);
}
SE_FUNC_ENTRY(JSB_glGetShaderSource)

// ---- active attributes and uniforms ---------------------------------------------------------------

using ActiveInfoCall = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

struct ActiveQuery {
    GLenum maxLengthName;
    ActiveInfoCall call;
    const char* lengthCall;
    const char* infoCall;
};

void setActiveInfo(se::State& s, GLint size, GLenum type, const char* name) {
    se::HandleObject info(se::Object::createObjectWithClass(__jsb_WebGLActiveInfo_class));
    info->setProperty("size", se::Value(static_cast<int32_t>(size)));
    info->setProperty("type", se::Value(static_cast<uint32_t>(type)));
    info->setProperty("name", se::Value(name));
    s.rval().setObject(info.get());
}

bool activeInfo(se::State& s, const char* function, const ActiveQuery& query) {
    if (s.args().size() != 2) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Invalid number of arguments");
        return false;
    }
    WebGLProgram* program = nullptr;
    int32_t index = 0;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_int32(s.args()[1], &index);
    if (!ok) {
        webgl::reportLocationMessage(__FILE__, __LINE__, function, "Error processing arguments");
        return false;
    }
    s.rval().setNull();
    if (index < 0) {
        webgl::reportLocation(__FILE__, __LINE__, function);
        webgl::setError(GL_INVALID_VALUE);
        return false;
    }
    const GLuint id = nameOf(program);
    GLint length = 0;
    glGetProgramiv(id, query.maxLengthName, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, query.lengthCall)) {
        return false;
    }
    std::vector<GLchar> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    query.call(id, static_cast<GLuint>(index), length > 0 ? length : 0, nullptr, &size, &type, buffer.data());
    if (!webgl::checkGLError(__FILE__, __LINE__, query.infoCall)) {
        return false;
    }
    if (size != -1 && type != static_cast<GLenum>(-1)) {
        setActiveInfo(s, size, type, buffer.data());
    }
    return true;
}

bool JSB_glGetActiveAttrib(se::State& s) {
    static const ActiveQuery query{GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib,
                                   "glGetProgramiv(programId, 0x8B8A, &length)",
                                   "glGetActiveAttrib(programId, arg1, length, __null, &size, &type, buffer)"};
    return activeInfo(s, "JSB_glGetActiveAttrib", query);
}
SE_FUNC_ENTRY(JSB_glGetActiveAttrib)

bool JSB_glGetActiveUniform(se::State& s) {
    static const ActiveQuery query{GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform,
                                   "glGetProgramiv(id, 0x8B87, &length)",
                                   "glGetActiveUniform(id, arg1, length, __null, &size, &type, buffer)"};
    return activeInfo(s, "JSB_glGetActiveUniform", query);
}
SE_FUNC_ENTRY(JSB_glGetActiveUniform)

bool JSB_glGetAttachedShaders(se::State& s) {
    WEBGL_ARGC_CHECK(s, 1);
    s.rval().setNull();
    WebGLProgram* program = nullptr;
    WEBGL_ARGS_CHECK(seval_to_native_ptr(s.args()[0], &program));
    const GLuint id = nameOf(program);
    GLint count = 0;
    glGetProgramiv(id, GL_ATTACHED_SHADERS, &count);
    PROG_GL_CHECK("glGetProgramiv(id, 0x8B85, &length)");
    if (glGetError() != GL_NO_ERROR) {
        webgl::reportLocation(__FILE__, __LINE__, __FUNCTION__);
        webgl::setError(program == nullptr ? GL_INVALID_VALUE : GL_NO_ERROR);
        return false;
    }
    const GLint capacity = count > 0 ? count : 0;
    std::vector<GLuint> names(static_cast<size_t>(capacity), 0);
    GLsizei written = 0;
    glGetAttachedShaders(id, capacity, &written, names.data());
    PROG_GL_CHECK("glGetAttachedShaders(id, length, &realShaderCount, buffer)");
    se::HandleObject array(se::Object::createArrayObject(static_cast<size_t>(capacity)));
    uint32_t next = 0;
    for (GLuint name : names) {
        const auto found = __shaders.find(name);
        if (found != __shaders.end()) {
            array->setArrayElement(next++, found->second);
        }
    }
    s.rval().setObject(array.get());
    return true;
}
SE_FUNC_ENTRY(JSB_glGetAttachedShaders)

bool JSB_glGetAttribLocation(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WebGLProgram* program = nullptr;
    std::string name;
    bool ok = seval_to_native_ptr(s.args()[0], &program);
    ok &= seval_to_std_string(s.args()[1], &name);
    WEBGL_ARGS_CHECK(ok);
    const GLint location = glGetAttribLocation(nameOf(program), name.c_str());
    if (!checkGLErrorLineForm(__FILE__, __LINE__)) {
        return false;
    }
    s.rval().setInt32(location);
    return true;
}
SE_FUNC_ENTRY(JSB_glGetAttribLocation)

// The fixed answers of getShaderPrecisionFormat: floats as single precision, ints as 32-bit.
bool JSB_glGetShaderPrecisionFormat(se::State& s) {
    if (s.args().size() < 2) {
        reportPrefixed(__FILE__, __LINE__, "wrong number of arguments: %d, was expecting %d\n",
                       static_cast<int>(s.args().size()), 2);
        return false;
    }
    uint32_t shaderType = 0, precisionType = 0;
    if (!seval_to_uint32(s.args()[0], &shaderType)) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__, "Convert shadertype failed!");
        return false;
    }
    if (!seval_to_uint32(s.args()[1], &precisionType)) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__, "Convert precisiontype failed!");
        return false;
    }
    if (shaderType != GL_VERTEX_SHADER && shaderType != GL_FRAGMENT_SHADER) {
        reportPrefixed(__FILE__, __LINE__, "Unsupported shadertype: %u\n", shaderType);
        return false;
    }
    int32_t range[3];
    if (precisionType >= GL_LOW_FLOAT && precisionType <= GL_HIGH_FLOAT) {
        range[0] = 127, range[1] = 127, range[2] = 23;
    } else if (precisionType >= GL_LOW_INT && precisionType <= GL_HIGH_INT) {
        range[0] = 31, range[1] = 30, range[2] = 0;
    } else {
        reportPrefixed(__FILE__, __LINE__, "Unsupported precisiontype: %u\n", precisionType);
        return false;
    }
    se::HandleObject format(se::Object::createPlainObject());
    format->setProperty("rangeMin", se::Value(range[0]));
    format->setProperty("rangeMax", se::Value(range[1]));
    format->setProperty("precision", se::Value(range[2]));
    s.rval().setObject(format.get());
    return true;
}
SE_FUNC_ENTRY(JSB_glGetShaderPrecisionFormat)

} // namespace

bool register_webgl_uniforms(se::Object* gl);

bool register_webgl_programs(se::Object* gl) {
    gl->defineFunction("attachShader", JSB_glAttachShaderRegistry);
    gl->defineFunction("bindAttribLocation", JSB_glBindAttribLocationRegistry);
    gl->defineFunction("compileShader", JSB_glCompileShaderRegistry);
    gl->defineFunction("detachShader", JSB_glDetachShaderRegistry);
    gl->defineFunction("getActiveAttrib", JSB_glGetActiveAttribRegistry);
    gl->defineFunction("getActiveUniform", JSB_glGetActiveUniformRegistry);
    gl->defineFunction("getAttachedShaders", JSB_glGetAttachedShadersRegistry);
    gl->defineFunction("getAttribLocation", JSB_glGetAttribLocationRegistry);
    gl->defineFunction("getProgramInfoLog", JSB_glGetProgramInfoLogRegistry);
    gl->defineFunction("getProgramParameter", JSB_glGetProgramParameterRegistry);
    gl->defineFunction("getShaderInfoLog", JSB_glGetShaderInfoLogRegistry);
    gl->defineFunction("getShaderSource", JSB_glGetShaderSourceRegistry);
    gl->defineFunction("getShaderParameter", JSB_glGetShaderParameterRegistry);
    gl->defineFunction("linkProgram", JSB_glLinkProgramRegistry);
    gl->defineFunction("shaderSource", JSB_glShaderSourceRegistry);
    gl->defineFunction("useProgram", JSB_glUseProgramRegistry);
    gl->defineFunction("validateProgram", JSB_glValidateProgramRegistry);
    gl->defineFunction("getShaderPrecisionFormat", JSB_glGetShaderPrecisionFormatRegistry);
    return register_webgl_uniforms(gl);
}
