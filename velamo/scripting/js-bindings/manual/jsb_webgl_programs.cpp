// Shaders, programs and uniforms on `__gl`: source, compile, attach, link, validate, use, the
// shader and program queries, uniform locations, the uniform setters and getUniform.
// Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "velamo/base/VLGLUtils.h"
#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using webgl::nameOf;

// ---- calls on objects ------------------------------------------------------------------------------

WEBGL_FORWARD_AS(JSB_glAttachShader, glAttachShader, "glAttachShader(programId, shaderId)", WebGLProgram*, WebGLShader*)
WEBGL_FORWARD_AS(JSB_glDetachShader, glDetachShader, "glDetachShader(programId , shaderId )", WebGLProgram*,
                 WebGLShader*)
WEBGL_FORWARD_AS(JSB_glCompileShader, glCompileShader, "glCompileShader(shaderId)", WebGLShader*)
WEBGL_FORWARD_AS(JSB_glLinkProgram, webgl::linkProgram, "glLinkProgram(id)", WebGLProgram*)
WEBGL_FORWARD_AS(JSB_glValidateProgram, glValidateProgram, "glValidateProgram(id)", WebGLProgram*)
WEBGL_FORWARD_AS(JSB_glUseProgram, velamo::vlUseProgram, "glUseProgram(programId)", WebGLProgram*)

bool JSB_glBindAttribLocation(se::State& s) {
    WebGLProgram* program = nullptr;
    GLuint index = 0;
    std::string name;
    WEBGL_ARGS(s, program, index, name);
    // GL applies the binding at the program's next link; a program that is already linked keeps
    // its old locations until then.
    WEBGL_GL_CHECKED_AS("glBindAttribLocation(programId, (GLuint)arg1 , arg2.c_str())",
                        glBindAttribLocation(nameOf(program), index, name.c_str()));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glBindAttribLocation)

bool JSB_glShaderSource(se::State& s) {
    WebGLShader* shader = nullptr;
    std::string source;
    WEBGL_ARGS(s, shader, source);
    // GL copies the text during the call, so the local string may go away afterwards. With nullptr
    // for the lengths GL reads up to the first NUL, and anything behind a NUL inside the script's
    // string is dropped.
    const GLchar* sources[] = {source.c_str()};
    WEBGL_GL_CHECKED_AS("glShaderSource(shaderId, 1, sources, nullptr)", glShaderSource(nameOf(shader), 1, sources, nullptr));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glShaderSource)

// ---- parameters -----------------------------------------------------------------------------------

// The null result and the argument steps of getShaderParameter and getProgramParameter.
template <typename R>
bool parameterArgs(se::State& s, const webgl::Site& site, R** record, GLenum* pname) {
    // The count is checked before the result is touched, so a call with the wrong count leaves
    // without the null that the later failures carry.
    if (!webgl::argCountIs(s, site, 2)) {
        return false;
    }
    s.rval().setNull();
    // Tested ahead of the conversion, so that a missing shader or program gets this report text
    // rather than whatever the conversion would do with it.
    if (s.args()[0].isNullOrUndefined()) {
        webgl::reportLocationMessage(site.file, site.line, site.function, "Error processing arguments");
        return false;
    }
    // Writes through the two pointers into the caller's variables. R, deduced from the caller's
    // record pointer, decides which class the first argument is converted to.
    return webgl::argsAs(s, site, *record, *pname);
}

bool JSB_glGetShaderParameter(se::State& s) {
    WebGLShader* shader = nullptr;
    GLenum pname = 0;
    // The site is taken here, not inside the template, so that reports name this entry point.
    if (!parameterArgs(s, WEBGL_HERE, &shader, &pname)) {
        return false;
    }
    GLint ret = 0;
    WEBGL_GL_CHECKED_AS("glGetShaderiv(shaderId, arg1, &ret)", glGetShaderiv(nameOf(shader), pname, &ret));
    // The two status queries become booleans; any other pname GL accepts is handed over as the
    // plain integer.
    if (pname == GL_DELETE_STATUS || pname == GL_COMPILE_STATUS) {
        s.rval().setBoolean(ret != 0);
    } else {
        s.rval().setInt32(ret);
    }
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetShaderParameter)

bool JSB_glGetProgramParameter(se::State& s) {
    WebGLProgram* program = nullptr;
    GLenum pname = 0;
    if (!parameterArgs(s, WEBGL_HERE, &program, &pname)) {
        return false;
    }
    GLint ret = 0;
    WEBGL_GL_CHECKED_AS("glGetProgramiv(programId, arg1, &ret)", glGetProgramiv(nameOf(program), pname, &ret));
    // Unlike getShaderParameter, this answers a fixed list of names. Any other pname falls to the
    // default and keeps the null set by parameterArgs, even when GL gave a value, so a new
    // parameter needs a case here.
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
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetProgramParameter)

// ---- texts ----------------------------------------------------------------------------------------

// The getters of one text kind: its length query, the text query and their report texts.
struct TextQuery {
    // The signatures are those shared by the shader and program getters of GL, which lets one
    // function serve both kinds. WEBGL_TEXT_QUERY fills the fields by position, so their order is
    // part of its contract.
    void (*length)(GLuint, GLenum, GLint*);
    GLenum lengthName;
    void (*text)(GLuint, GLsizei, GLsizei*, GLchar*);
    // Text for error reports; it is not run, and has to be kept in step with the call it describes
    // by hand.
    const char* lengthCall;
    const char* textCall;
};

// Asks GL for the length, then reads the text into a buffer of that size. The result is null until
// the text is known, so a failed conversion or a reported GL error leaves null, while a length of
// 0 gives an empty string and counts as success.
template <typename Record>
bool textQuery(se::State& s, const webgl::Site& site, const TextQuery& query) {
    if (!webgl::argCountIs(s, site, 1)) {
        return false;
    }
    s.rval().setNull();
    Record* record = nullptr;
    if (!webgl::argsAs(s, site, record)) {
        return false;
    }
    const GLuint id = nameOf(record);
    GLint length = 0;
    query.length(id, query.lengthName, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, query.lengthCall)) {
        return false;
    }
    // glGetError is reached when the length is positive. An error found there is cleared by the
    // read and answers an empty string instead of failing the call.
    if (length <= 0 || glGetError() != GL_NO_ERROR) {
        s.rval().setString("");
        return true;
    }
    // GL's length already counts the terminator, so a log of 3 characters reports 4 and gets a
    // buffer of 5 zeros. The spare zero guarantees a NUL for the std::string built from the
    // pointer below, even if GL writes nothing.
    std::vector<GLchar> buffer(static_cast<size_t>(length) + 1, 0);
    query.text(id, length, nullptr, buffer.data());
    if (!webgl::checkGLError(__FILE__, __LINE__, query.textCall)) {
        return false;
    }
    s.rval().setString(std::string(buffer.data()));
    return true;
}

// An entry point answering one text of a record of class RECORD, as described by QUERY…
#define WEBGL_TEXT_QUERY(NAME, RECORD, ...)                                \
    bool NAME(se::State& s) {                                              \
        static const TextQuery query{__VA_ARGS__};                         \
        return textQuery<RECORD>(s, {__FILE__, __LINE__, #NAME}, query);   \
    }                                                                      \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// The values after the record class fill a TextQuery in field order. The length query must belong
// to the same kind as the record: GL_SHADER_SOURCE_LENGTH goes with glGetShaderiv, because a
// shader name means nothing to glGetProgramiv.
WEBGL_TEXT_QUERY(JSB_glGetShaderInfoLog, WebGLShader, glGetShaderiv, GL_INFO_LOG_LENGTH, glGetShaderInfoLog,
                 "glGetShaderiv(shaderId, 0x8B84, &length)", "glGetShaderInfoLog(shaderId, length, __null, src)")
WEBGL_TEXT_QUERY(JSB_glGetProgramInfoLog, WebGLProgram, glGetProgramiv, GL_INFO_LOG_LENGTH, glGetProgramInfoLog,
                 "glGetProgramiv(programId, 0x8B84, &length)", "glGetProgramInfoLog(programId, length, nullptr, src)")
WEBGL_TEXT_QUERY(JSB_glGetShaderSource, WebGLShader, glGetShaderiv, GL_SHADER_SOURCE_LENGTH, glGetShaderSource,
                 "glGetShaderiv(shaderId, 0x8B88, &length)", "glGetShaderSource(shaderId, length, __null, src)")

// ---- active attributes and uniforms ---------------------------------------------------------------

using ActiveInfoCall = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

// What differs between active attributes and active uniforms; activeInfo does the rest for both.
// The two strings are report texts.
struct ActiveQuery {
    GLenum maxLengthName;
    ActiveInfoCall call;
    const char* lengthCall;
    const char* infoCall;
};

void setActiveInfo(se::State& s, GLint size, GLenum type, const char* name) {
    // A class instance, so no HandleObject: the result holds it, and with no native data bound
    // nothing else would drop the creation reference.
    se::Object* info = se::Object::createObjectWithClass(__jsb_WebGLActiveInfo_class);
    // The result takes the object before the creation reference is dropped. In the other order the
    // object could lose its last reference before its properties are set.
    s.rval().setObject(info);
    info->decRef();
    info->setProperty("size", se::Value(static_cast<int32_t>(size)));
    info->setProperty("type", se::Value(static_cast<uint32_t>(type)));
    info->setProperty("name", se::Value(name));
}

// Looks up one active attribute or uniform by index. The arguments are converted before the result
// is set to null, so null is the answer for a refused index, a reported GL error or an entry GL
// did not fill in.
bool activeInfo(se::State& s, const webgl::Site& site, const ActiveQuery& query) {
    WebGLProgram* program = nullptr;
    GLint index = 0;
    if (!webgl::takeArgs(s, site, program, index)) {
        return false;
    }
    s.rval().setNull();
    // The index is read as signed so that a negative one can be caught here. Cast to GLuint, -1
    // would reach GL as 4294967295.
    if (index < 0) {
        return webgl::refuse(site, GL_INVALID_VALUE);
    }
    const GLuint id = nameOf(program);
    GLint length = 0;
    // GL gives the longest name of this kind in the program, terminator included, so one buffer
    // size fits whichever index is asked for.
    glGetProgramiv(id, query.maxLengthName, &length);
    if (!webgl::checkGLError(__FILE__, __LINE__, query.lengthCall)) {
        return false;
    }
    // The extra zero keeps the name terminated, and keeps the buffer from being empty when the
    // program has no active entries and the length is 0.
    std::vector<GLchar> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    // -1 marks both values as not written. If either still holds it after the call, no info object
    // is made and the null result stands.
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
    return activeInfo(s, WEBGL_HERE, query);
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetActiveAttrib)

bool JSB_glGetActiveUniform(se::State& s) {
    static const ActiveQuery query{GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform,
                                   "glGetProgramiv(id, 0x8B87, &length)",
                                   "glGetActiveUniform(id, arg1, length, __null, &size, &type, buffer)"};
    return activeInfo(s, WEBGL_HERE, query);
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetActiveUniform)

bool JSB_glGetAttachedShaders(se::State& s) {
    WEBGL_ARGC_CHECK(s, 1);
    s.rval().setNull();
    WebGLProgram* program = nullptr;
    WEBGL_ARGS_CHECK(webgl::convertArgs(s.args(), program));
    const GLuint id = nameOf(program);
    GLint count = 0;
    WEBGL_GL_CHECKED_AS("glGetProgramiv(id, 0x8B85, &length)", glGetProgramiv(id, GL_ATTACHED_SHADERS, &count));
    if (glGetError() != GL_NO_ERROR) {
        webgl::reportLocation(__FILE__, __LINE__, __FUNCTION__);
        webgl::setError(program == nullptr ? GL_INVALID_VALUE : GL_NO_ERROR);
        return false;
    }
    // A negative count would turn into a huge vector size in the cast below, so it is cut to 0.
    const GLint capacity = count > 0 ? count : 0;
    std::vector<GLuint> names(static_cast<size_t>(capacity), 0);
    GLsizei written = 0;
    WEBGL_GL_CHECKED_AS("glGetAttachedShaders(id, length, &realShaderCount, buffer)",
                        glGetAttachedShaders(id, capacity, &written, names.data()));
    se::HandleObject array(se::Object::createArrayObject(static_cast<size_t>(capacity)));
    uint32_t next = 0;
    // GL names are turned back into script objects through __shaders. Names it does not hold are
    // skipped, and `next` advances for found ones alone: with names 3, 7 and 9 and no entry for 7,
    // the objects land at indexes 0 and 1. find is used because operator[] would insert an entry
    // for an unknown name.
    for (GLuint name : names) {
        const auto found = __shaders.find(name);
        if (found != __shaders.end()) {
            array->setArrayElement(next++, found->second);
        }
    }
    s.rval().setObject(array.get());
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetAttachedShaders)

bool JSB_glGetAttribLocation(se::State& s) {
    WebGLProgram* program = nullptr;
    std::string name;
    WEBGL_ARGS(s, program, name);
    // A name that is no active attribute gives -1 without a GL error, so it passes the check below
    // and reaches the script as -1, which is why the result is signed.
    const GLint location = glGetAttribLocation(nameOf(program), name.c_str());
    if (!webgl::checkGLErrorLineForm(__FILE__, __LINE__)) {
        return false;
    }
    s.rval().setInt32(location);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetAttribLocation)

// The fixed answers of getShaderPrecisionFormat: floats as single precision, ints as 32-bit.
bool JSB_glGetShaderPrecisionFormat(se::State& s) {
    // Fewer than two arguments are refused; extra ones are ignored.
    if (s.args().size() < 2) {
        webgl::reportPrefixed(__FILE__, __LINE__, "wrong number of arguments: %d, was expecting %d\n",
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
        webgl::reportPrefixed(__FILE__, __LINE__, "Unsupported shadertype: %u\n", shaderType);
        return false;
    }
    int32_t range[3];
    // Relies on GL numbering low, medium and high consecutively, floats first and ints right
    // after. Low, medium and high therefore get the same answer.
    if (precisionType >= GL_LOW_FLOAT && precisionType <= GL_HIGH_FLOAT) {
        // The ranges are powers of two: float magnitudes reach about 2^127, with 23 bits of
        // fraction.
        range[0] = 127, range[1] = 127, range[2] = 23;
    } else if (precisionType >= GL_LOW_INT && precisionType <= GL_HIGH_INT) {
        // The smallest int is -2^31, hence 31. The largest is 2^31 - 1, just short of the next
        // power, hence 30. Integers have no fraction bits, so the precision is 0.
        range[0] = 31, range[1] = 30, range[2] = 0;
    } else {
        webgl::reportPrefixed(__FILE__, __LINE__, "Unsupported precisiontype: %u\n", precisionType);
        return false;
    }
    // The handle keeps the new object referenced while its properties are set and until the result
    // has taken it.
    se::HandleObject format(se::Object::createPlainObject());
    format->setProperty("rangeMin", se::Value(range[0]));
    format->setProperty("rangeMax", se::Value(range[1]));
    format->setProperty("precision", se::Value(range[2]));
    s.rval().setObject(format.get());
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetShaderPrecisionFormat)

} // namespace

// Declared here because register_webgl_programs calls it as its last step.
bool register_webgl_uniforms(WebGLContextFunctions* gl);

// Puts the entry points on the context object under their script names. Each Registry symbol comes
// from the macro that defines the entry point or follows it, so a new function needs both that
// macro and a line here.
bool register_webgl_programs(WebGLContextFunctions* gl) {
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
    // The uniform functions go onto the same object, and their outcome is the outcome of the whole
    // registration.
    return register_webgl_uniforms(gl);
}
