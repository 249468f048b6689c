// Parameter queries on `__gl`: getParameter over the WebGL 1 context state, and
// getSupportedExtensions from GL's extension string and the capability probe. Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "base/VLConfiguration.h"
#include "base/VLGLUtils.h"
#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// How a parameter is read and what kind of script value it becomes. answerParameter handles the
// strings, arrays, objects, flags and unknown names, and passes the single values on to
// answerScalar. A new kind needs a case in one of the two, or the call fails.
enum class Answer {
    BOOLEAN,
    FLOAT,
    INT,
    UINT,
    // Read like INT, but a GL error is printed with a line of its own and does not fail the call.
    INT_OWN_REPORT,
    STRING,
    FLOAT2,
    FLOAT4,
    INT2,
    INT4,
    BOOL4,
    EMPTY_FLOAT_ARRAY,
    OBJECT,
    // Answered from the engine's own upload flags, without asking GL.
    CACHE_FLAG,
    // Has no row in the table; answerFor returns it for a pname that is not listed.
    UNKNOWN,
};

struct ParameterRow {
    GLenum pname;
    Answer answer;
};

// The WebGL 1 parameters and how each is answered.
constexpr ParameterRow kParameters[] = {
    {0x0B44, Answer::BOOLEAN}, {0x0B71, Answer::BOOLEAN}, {0x0B72, Answer::BOOLEAN}, {0x0B90, Answer::BOOLEAN},
    {0x0BD0, Answer::BOOLEAN}, {0x0BE2, Answer::BOOLEAN}, {0x0C11, Answer::BOOLEAN}, {0x8037, Answer::BOOLEAN},
    {0x80AB, Answer::BOOLEAN},
    {0x0B21, Answer::FLOAT}, {0x0B73, Answer::FLOAT}, {0x2A00, Answer::FLOAT}, {0x8038, Answer::FLOAT},
    {0x80AA, Answer::FLOAT},
    {0x0B45, Answer::INT}, {0x0B46, Answer::INT}, {0x0B74, Answer::INT}, {0x0B91, Answer::INT},
    {0x0B92, Answer::INT}, {0x0B94, Answer::INT}, {0x0B95, Answer::INT}, {0x0B96, Answer::INT},
    {0x0B97, Answer::INT}, {0x0CF5, Answer::INT}, {0x0D33, Answer::INT}, {0x0D57, Answer::INT},
    {0x8009, Answer::INT}, {0x80C8, Answer::INT}, {0x80C9, Answer::INT}, {0x80CA, Answer::INT},
    {0x80CB, Answer::INT}, {0x8192, Answer::INT}, {0x84E0, Answer::INT}, {0x84E8, Answer::INT},
    {0x851C, Answer::INT}, {0x86A2, Answer::INT}, {0x8800, Answer::INT}, {0x8801, Answer::INT},
    {0x8802, Answer::INT}, {0x8803, Answer::INT}, {0x883D, Answer::INT}, {0x8869, Answer::INT},
    {0x8872, Answer::INT}, {0x8B4D, Answer::INT}, {0x8CA3, Answer::INT},
    {0x0B93, Answer::UINT}, {0x0B98, Answer::UINT}, {0x8CA4, Answer::UINT}, {0x8CA5, Answer::UINT},
    {0x8DFB, Answer::INT_OWN_REPORT}, {0x8DFC, Answer::INT_OWN_REPORT}, {0x8DFD, Answer::INT_OWN_REPORT},
    {0x1F00, Answer::STRING}, {0x1F01, Answer::STRING}, {0x1F02, Answer::STRING}, {0x8B8C, Answer::STRING},
    {0x0B70, Answer::FLOAT2}, {0x846D, Answer::FLOAT2}, {0x846E, Answer::FLOAT2},
    {0x0C22, Answer::FLOAT4}, {0x8005, Answer::FLOAT4},
    {0x0D3A, Answer::INT2},
    {0x0BA2, Answer::INT4}, {0x0C10, Answer::INT4},
    {0x0C23, Answer::BOOL4},
    {0x86A3, Answer::EMPTY_FLOAT_ARRAY},
    {0x8894, Answer::OBJECT}, {0x8895, Answer::OBJECT}, {0x8B8D, Answer::OBJECT}, {0x8CA6, Answer::OBJECT},
    {0x8CA7, Answer::OBJECT}, {0x8069, Answer::OBJECT}, {0x8514, Answer::OBJECT},
    {0x9240, Answer::CACHE_FLAG}, {0x9241, Answer::CACHE_FLAG}, {0x9243, Answer::CACHE_FLAG},
};

Answer answerFor(GLenum pname) {
    // The first match wins, so a second row for the same pname would have no effect.
    for (const ParameterRow& row : kParameters) {
        if (row.pname == pname) {
            return row.answer;
        }
    }
    return Answer::UNKNOWN;
}

const WebGLObjectMap& bindingMap(GLenum pname) {
    switch (pname) {
    case GL_ARRAY_BUFFER_BINDING:
    case GL_ELEMENT_ARRAY_BUFFER_BINDING: return __webglBufferMap;
    case GL_CURRENT_PROGRAM: return __webglProgramMap;
    case GL_FRAMEBUFFER_BINDING: return __webglFramebufferMap;
    case GL_RENDERBUFFER_BINDING: return __webglRenderbufferMap;
    // Reached by the OBJECT rows without a case above, 0x8069 and 0x8514. An OBJECT row for
    // another kind of object needs its own case, or its name would be looked up among the
    // textures.
    default: return __webglTextureMap;
    }
}

// Truncated toward zero and saturated, NaN 0.
int32_t truncateToInt32(float value) {
    // NaN has to be caught first: both comparisons below are false for it, and casting it to an
    // integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // As a float this constant rounds to 2147483648, so the test catches each value the cast
    // cannot hold. The next float below it, 2147483520, still fits.
    if (value >= 2147483647.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The size is in bytes, not elements: four floats are passed as 16. An empty array is made with a
// null pointer and 0.
void setTypedArray(se::State& s, se::Object::TypedArrayType type, const void* data, size_t bytes) {
    se::HandleObject array(se::Object::createTypedArray(type, data, bytes));
    s.rval().setObject(array.get());
}

// Serves the FLOAT2, FLOAT4, INT2 and INT4 rows. The integer rows are also read as floats and then
// truncated one by one, so a value of 1.5 would become 1.
bool answerFloats(se::State& s, GLenum pname, int count, bool asInts) {
    // GL writes as many values as the pname has, whatever `count` says, so a row sent here must
    // have at most four.
    GLfloat values[4] = {};
    glGetFloatv(pname, values);
    WEBGL_CHECK_GL_ERROR("glGetFloatv(pname, params)");
    if (!asInts) {
        setTypedArray(s, se::Object::TypedArrayType::FLOAT32, values, sizeof(GLfloat) * static_cast<size_t>(count));
        return true;
    }
    int32_t ints[4] = {};
    for (int i = 0; i < count; ++i) {
        ints[i] = truncateToInt32(values[i]);
    }
    setTypedArray(s, se::Object::TypedArrayType::INT32, ints, sizeof(int32_t) * static_cast<size_t>(count));
    return true;
}

// Goes from the bound GL name to its record and on to the script object. No binding gives null, a
// name without a record leaves the result undefined, and a record whose script object is gone
// gives null.
bool answerObject(se::State& s, GLenum pname) {
    GLint name = 0;
    glGetIntegerv(pname, &name);
    WEBGL_CHECK_GL_ERROR("glGetIntegerv(pname, intbuffer)");
    // GL uses 0 for nothing bound.
    if (name <= 0) {
        s.rval().setNull();
        return true;
    }
    const WebGLObjectMap& map = bindingMap(pname);
    const auto found = map.find(static_cast<GLuint>(name));
    if (found == map.end()) {
        return true; // a name no record holds (the registration-time framebuffer) answers undefined
    }
    // The map is searched a second time here to get from the name to the script object, which can
    // be absent although the record was found.
    se::Object* object = webglScriptObjectFor(map, static_cast<GLuint>(name));
    if (object == nullptr) {
        s.rval().setNull();
        return true;
    }
    s.rval().setObject(object);
    return true;
}

void answerCacheFlag(se::State& s, GLenum pname) {
    if (pname == 0x9240) {
        s.rval().setBoolean(velamo::vlIsUnpackFlipY());
    } else if (pname == 0x9241) {
        s.rval().setBoolean(velamo::vlIsPremultiplyAlpha());
    } else {
        // Reached by the last CACHE_FLAG row, 0x9243, which is answered with a constant false.
        s.rval().setBoolean(false);
    }
}

// The strings are printf formats for answerScalar and must keep taking the error code, its name
// and the function name, in that order. The default line belongs to 0x8DFD, the remaining
// INT_OWN_REPORT row.
const char* ownReportLine(GLenum pname) {
    switch (pname) {
    case 0x8DFB: return "E/renderer (3900): glGetIntegerv(0x8DFB, intbuffer); GL error 0x%x: %s:%s\n";
    case 0x8DFC: return "E/renderer (3911): glGetIntegerv(0x8DFC, intbuffer); GL error 0x%x: %s:%s\n";
    default: return "E/renderer (3889): glGetIntegerv(0x8DFD, intbuffer); GL error 0x%x: %s:%s\n";
    }
}

bool answerScalar(se::State& s, GLenum pname, Answer answer) {
    switch (answer) {
    case Answer::BOOLEAN: {
        GLboolean value = GL_FALSE;
        glGetBooleanv(pname, &value);
        WEBGL_CHECK_GL_ERROR("glGetBooleanv(pname, &data)");
        s.rval().setBoolean(value != 0);
        return true;
    }
    case Answer::FLOAT: {
        GLfloat value = 0;
        glGetFloatv(pname, &value);
        WEBGL_CHECK_GL_ERROR("glGetFloatv(pname, &floatvalue)");
        s.rval().setFloat(value);
        return true;
    }
    case Answer::INT:
    // Both kinds read the same signed integer and differ in how the script sees it: a mask with
    // all 32 bits set is read as -1 and, as UINT, becomes 4294967295.
    case Answer::UINT: {
        GLint value = 0;
        glGetIntegerv(pname, &value);
        WEBGL_CHECK_GL_ERROR("glGetIntegerv(pname, intbuffer)");
        if (answer == Answer::UINT) {
            s.rval().setUint32(static_cast<uint32_t>(value));
        } else {
            s.rval().setInt32(value);
        }
        return true;
    }
    case Answer::INT_OWN_REPORT: {
        GLint value = 0; // answered when GL raises an error and writes nothing
        glGetIntegerv(pname, &value);
        // Reads the error directly, which also clears it, so that a driver without this parameter
        // costs a printed line and not a failed call.
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            std::printf(ownReportLine(pname), error, velamo::glEnumName(error), "JSB_glGetParameter");
        }
        s.rval().setInt32(value);
        return true;
    }
    // answerParameter deals with the other kinds itself, so this is reached only by a kind that
    // neither switch has a case for.
    default:
        return false;
    }
}

bool answerParameter(se::State& s, GLenum pname, Answer answer) {
    switch (answer) {
    case Answer::STRING: {
        const GLubyte* text = glGetString(pname);
        // glGetString returns null when it fails, and a script string cannot be built from that.
        if (text == nullptr) {
            s.rval().setNull();
        } else {
            s.rval().setString(reinterpret_cast<const char*>(text));
        }
        return true;
    }
    case Answer::FLOAT2: return answerFloats(s, pname, 2, false);
    case Answer::FLOAT4: return answerFloats(s, pname, 4, false);
    case Answer::INT2: return answerFloats(s, pname, 2, true);
    case Answer::INT4: return answerFloats(s, pname, 4, true);
    // Each integer becomes a boolean by a test against 0. The result is a plain array, as typed
    // arrays have no boolean element type.
    case Answer::BOOL4: {
        GLint values[4] = {};
        glGetIntegerv(pname, values);
        WEBGL_CHECK_GL_ERROR("glGetIntegerv(pname, intbuffer)");
        se::HandleObject array(se::Object::createArrayObject(4));
        for (uint32_t i = 0; i < 4; ++i) {
            array->setArrayElement(i, se::Value(values[i] != 0));
        }
        s.rval().setObject(array.get());
        return true;
    }
    case Answer::EMPTY_FLOAT_ARRAY:
        setTypedArray(s, se::Object::TypedArrayType::FLOAT32, nullptr, 0);
        return true;
    case Answer::OBJECT: return answerObject(s, pname);
    case Answer::CACHE_FLAG: answerCacheFlag(s, pname); return true;
    // An unlisted pname is not a failure: it is printed, GL is never asked, and the script gets
    // null. The flush puts the line out at once instead of leaving it in stdout's buffer.
    case Answer::UNKNOWN:
        std::printf("glGetIntegerv: pname: 0x%x\n", pname);
        std::fflush(stdout);
        s.rval().setNull();
        return true;
    default: return answerScalar(s, pname, answer);
    }
}

bool JSB_glGetParameter(se::State& s) {
    // Only a call with no argument is refused here; arguments after the first are ignored.
    if (s.args().empty()) {
        std::fprintf(stderr, "[ERROR] (%s, %d): Wrong argument count passed to gl.getParameter, expected: %d, get: %d\n",
                     __FILE__, __LINE__, 1, 0);
        std::fflush(stderr);
        return false;
    }
    const se::Value& arg = s.args()[0];
    WEBGL_ARGS_CHECK(arg.isNumber() || arg.isBoolean());
    // Taken as a signed integer and then reinterpreted as GLenum, so a negative number becomes a
    // large unsigned one, matches no row and ends as UNKNOWN.
    const GLenum pname = static_cast<GLenum>(arg.toInt32());
    return answerParameter(s, pname, answerFor(pname));
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetParameter)

const char* webglExtensionName(const char* name) {
    // Returns either a literal or the pointer it was given, so the result for an unmapped name
    // lives no longer than the caller's buffer.
    if (std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) {
        return "WEBGL_compressed_texture_s3tc";
    }
    if (std::strcmp(name, "GL_OES_compressed_ETC1_RGB8_texture") == 0) {
        return "WEBGL_compressed_texture_etc1";
    }
    if (std::strcmp(name, "GL_IMG_texture_compression_pvrtc") == 0) {
        return "WEBGL_compressed_texture_pvrtc";
    }
    return name;
}

bool JSB_glGetSupportedExtensions(se::State& s) {
    WEBGL_ARGC_CHECK(s, 0);
    const GLubyte* raw = glGetString(GL_EXTENSIONS);
    // A private copy, because the split below writes terminators into the text and GL's own string
    // must not be changed. A null from GL is treated as empty text.
    std::string buffer = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
    const size_t length = buffer.size();
    se::HandleObject array(se::Object::createArrayObject(0));
    uint32_t count = 0;
    size_t start = 0;
    // The character after a separator always starts the next name, separator or not.
    for (size_t i = 0; i <= length; ++i) {
        // i == length closes the last name, which has no separator behind it, and is tested first.
        // The write below then lands on the string's own terminator, where storing a NUL is
        // allowed.
        if (i == length || buffer[i] == ' ' || buffer[i] == ',') {
            buffer[i] = '\0';
            array->setArrayElement(count++, se::Value(webglExtensionName(buffer.c_str() + start)));
            start = i + 1;
            // Together with the loop's own step this moves two places on. For "A " the A is added
            // at i = 1 and the loop then ends at i = 3, so a trailing separator adds no empty
            // name.
            ++i;
        }
    }
    // Appended after the names from GL, from the engine's capability probe and under their WebGL
    // names. Without a configuration the list holds GL's names alone.
    velamo::Configuration* configuration = velamo::Configuration::getInstance();
    if (configuration != nullptr) {
        if (configuration->supportsFloatTexture()) {
            array->setArrayElement(count++, se::Value("OES_texture_float"));
        }
        if (configuration->supportsETC2()) {
            array->setArrayElement(count++, se::Value("WEBGL_compressed_texture_etc"));
        }
        if (configuration->supportsStandardDerivatives()) {
            array->setArrayElement(count++, se::Value("OES_standard_derivatives"));
        }
    }
    s.rval().setObject(array.get());
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetSupportedExtensions)

} // namespace

// The registration reports success in any case; what defineFunction does is not checked.
bool register_webgl_queries(WebGLContextFunctions* gl) {
    gl->defineFunction("getSupportedExtensions", JSB_glGetSupportedExtensionsRegistry);
    gl->defineFunction("getParameter", JSB_glGetParameterRegistry);
    return true;
}
