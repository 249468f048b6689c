// A test tool, not part of the product: the plain-GL oracle of the WebGL scene harness.
//
//   webgl_trace_replay SIZE < TRACE > RESULT.json
//
// Replays a trace of WebGL-style calls (written by tests/webgl/harness/oracle.py from what the
// runtime adapter recorded) as direct OpenGL ES 2.0 calls on a fresh headless context with the
// same main framebuffer (SIZE × SIZE, our own framebuffer object), and prints the answers of the
// checked queries in the harness's JSON form: { "scene": [[label, kind, value], ...], ... }.
// It knows the WebGL rules the scenes rely on (null objects, the screen framebuffer, the unpack
// flags and alignment, depth-stencil attachments) and nothing of the binding.
//
// Trace lines: "scene NAME" starts a scene; "call NAME LABEL RESULT ARG..." is one call, LABEL
// the hex of the check label or "-", RESULT "o:ID", "l:ID" or "-". Arguments: "n:NUMBER", "null",
// "true", "false", "u" (undefined), "s:HEX", "o:ID", "l:ID", "out:LENGTH",
// "ta:TYPE:V,V,..." (a typed array, "ArrayBuffer" or a plain "Array" with its element values).
// WEBGL_TRACE_REPLAY_DEBUG=1 prints every GL error right after the call that raised it.
// Exit code 0 on success, 1 on a call it cannot replay, 2 without GL.

#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The first three are WebGL-only pixelStorei names. OpenGL ES 2.0 would answer them with
// GL_INVALID_ENUM, so the pixelStorei handler keeps them away from glPixelStorei.
constexpr GLenum kFlipY = 0x9240;
constexpr GLenum kPremultiply = 0x9241;
constexpr GLenum kColorspace = 0x9243;
// WebGL's combined depth-stencil format and attachment point. Core ES 2.0 has neither, so the
// renderbufferStorage and framebufferRenderbuffer handlers translate them.
constexpr GLenum kDepthStencil = 0x84F9;
constexpr GLenum kDepthStencilAttachment = 0x821A;

// One decoded argument of a trace line; kind tells which of the other fields carry meaning. A
// default-constructed Arg is Null, which also stands for "no recorded result" in replayCall.
struct Arg {
    enum Kind { Number, Null, Bool, Undefined, String, Object, Location, Out, Typed } kind = Null;
    // Holds the value of a Number, 0 or 1 for a Bool, and the length for an Out argument.
    double number = 0;
    std::string text; // string value, or typed-array type
    // Trace id of an Object or a Location. The two kinds are looked up in separate maps, so o:3
    // and l:3 are unrelated.
    int id = 0;
    // Element values of a Typed argument, kept as doubles until bytesOf, floats or ints converts
    // them to the form a call needs.
    std::vector<double> values;
};

// Decodes two hex digits per byte, so "6869" becomes "hi". A lone last digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Splits the token at its first colon into a tag and the rest. Tokens are separated by whitespace
// in the trace, which is why strings arrive as hex. "null" matches no branch and keeps the default
// Null kind, as does a tag that is not known here.
Arg parseArg(const std::string& token) {
    Arg arg;
    const size_t colon = token.find(':');
    const std::string tag = token.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : token.substr(colon + 1);
    if (tag == "n") {
        arg.kind = Arg::Number;
        arg.number = std::strtod(rest.c_str(), nullptr);
    } else if (tag == "true" || tag == "false") {
        arg.kind = Arg::Bool;
        arg.number = tag == "true" ? 1 : 0;
    } else if (tag == "u") {
        arg.kind = Arg::Undefined;
    } else if (tag == "s") {
        arg.kind = Arg::String;
        arg.text = unhex(rest);
    } else if (tag == "o" || tag == "l") {
        arg.kind = tag == "o" ? Arg::Object : Arg::Location;
        arg.id = std::stoi(rest);
    } else if (tag == "out") {
        arg.kind = Arg::Out;
        arg.number = std::stod(rest);
    } else if (tag == "ta") {
        arg.kind = Arg::Typed;
        // The rest still holds TYPE:V,V,..., so a second split parts the type from its values.
        // "ta:Int16Array:1,-2" gives the text "Int16Array" and the values 1 and -2; an empty list
        // gives no values.
        const size_t second = rest.find(':');
        arg.text = rest.substr(0, second);
        std::stringstream list(rest.substr(second + 1));
        std::string item;
        while (std::getline(list, item, ',')) {
            arg.values.push_back(std::strtod(item.c_str(), nullptr));
        }
    }
    return arg;
}

// Converts the value to the element type and appends its bytes in the host's byte order, the order
// in which GL reads client memory. The value must fit T, since an out-of-range conversion from
// double is undefined.
template <typename T>
void appendAs(std::vector<uint8_t>& bytes, double value) {
    const T v = static_cast<T>(value);
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
}

// The bytes of a typed array or ArrayBuffer argument, as they lie in the script's memory.
std::vector<uint8_t> bytesOf(const Arg& arg) {
    std::vector<uint8_t> bytes;
    for (double v : arg.values) {
        if (arg.text == "Float32Array") {
            appendAs<float>(bytes, v);
        } else if (arg.text == "Uint16Array") {
            appendAs<uint16_t>(bytes, v);
        } else if (arg.text == "Int16Array") {
            appendAs<int16_t>(bytes, v);
        } else if (arg.text == "Int32Array") {
            appendAs<int32_t>(bytes, v);
        } else if (arg.text == "Uint32Array") {
            appendAs<uint32_t>(bytes, v);
        } else if (arg.text == "Int8Array") {
            appendAs<int8_t>(bytes, v);
        } else {
            // Types not named above, among them Uint8Array, ArrayBuffer and a plain Array, are
            // written as one byte per element.
            appendAs<uint8_t>(bytes, v);
        }
    }
    return bytes;
}

// Quotes the text and puts a backslash before each quote and backslash. The other bytes are copied
// as they are.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Whole numbers below 1e15 in size are printed without a fraction or exponent, so 3.0 becomes 3.
// Other values get 17 significant digits, enough to read back the same double.
std::string jsonNumber(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<long long>(v));
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Writes the harness's form for a typed array, the type name beside its values. Floats are widened
// to double first, so a float 0.1 prints as 0.10000000149011612 and shows the stored value exactly
// enough to compare.
template <typename T>
std::string jsonTyped(const char* type, const T* values, int count) {
    std::string out = std::string("{\"typed\":\"") + type + "\",\"values\":[";
    for (int i = 0; i < count; ++i) {
        out += (i ? "," : "") + jsonNumber(static_cast<double>(values[i]));
    }
    return out + "]}";
}

uint32_t bytesPerPixel(GLenum format, GLenum type) {
    // Types other than GL_UNSIGNED_BYTE are taken to be the packed 16-bit ones, which use two
    // bytes whatever the format.
    if (type != GL_UNSIGNED_BYTE) {
        return 2;
    }
    switch (format) {
    case GL_RGBA:
        return 4;
    case GL_RGB:
        return 3;
    case GL_LUMINANCE_ALPHA:
        return 2;
    // The single-channel formats, GL_ALPHA and GL_LUMINANCE, land here.
    default:
        return 1;
    }
}

// Premultiplies one pixel in place, the colour rounded up as the runtime documents it.
void premultiplyPixel(uint8_t* pixel, GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_SHORT_4_4_4_4) {
        uint16_t v;
        std::memcpy(&v, pixel, 2);
        // Alpha is the low nibble; multiplying by 17 spreads 0..15 over 0..255. For 0xF008 alpha
        // is 8 * 17 = 136, the scale is about 0.533, the top channel 255 becomes about 136, and
        // its high nibble 8 is kept, giving 0x8008.
        const float scale = static_cast<float>((v & 0xFu) * 17u) / 255.0f;
        uint16_t out = static_cast<uint16_t>(v & 0xFu);
        for (int shift = 4; shift <= 12; shift += 4) {
            const auto colour = static_cast<uint32_t>(static_cast<float>(((v >> shift) & 0xFu) * 17u) * scale);
            out = static_cast<uint16_t>(out | ((colour >> 4) << shift));
        }
        std::memcpy(pixel, &out, 2);
    } else if (type == GL_UNSIGNED_SHORT_5_5_5_1) {
        // With one alpha bit, premultiplying either keeps the colour or clears it. The bit lies in
        // the first byte on a little-endian host, and a pixel whose bit is clear becomes all zero.
        if ((pixel[0] & 1u) == 0) {
            pixel[0] = pixel[1] = 0;
        }
    } else if (type == GL_UNSIGNED_BYTE && (format == GL_RGBA || format == GL_LUMINANCE_ALPHA)) {
        // The number of colour channels is also the index of alpha, which follows them: 3 for
        // RGBA, 1 for luminance-alpha.
        const int channels = format == GL_RGBA ? 3 : 1;
        const uint32_t alpha = pixel[channels];
        for (int c = 0; c < channels; ++c) {
            // Adding 254 before the division rounds up: colour 100 with alpha 128 gives (12800 +
            // 254) / 255 = 51, where the exact value is 50.2. Alpha 255 leaves the colour
            // unchanged and alpha 0 gives 0.
            pixel[c] = static_cast<uint8_t>((pixel[c] * alpha + 254u) / 255u);
        }
    }
}

// Reads the trace line by line and sends each call to a handler in _calls, which turns trace ids
// into GL names and makes the GL call. Handlers of checked queries print through check. The
// handlers capture this, so an instance must not be copied or moved, and the surface must outlive
// it. Its GL context has to be current while run works.
class TraceReplayer {
public:
    explicit TraceReplayer(shim::GLSurface& surface) : _surface(surface) { defineCalls(); }

    // Streams the JSON while replaying, so a call that cannot be replayed leaves the object on
    // stdout unclosed, and the false result tells the caller not to use it. Lines that start with
    // neither "scene" nor "call" are skipped. GL state, objects and unpack flags carry over from
    // one scene to the next; only the check counter restarts.
    bool run(std::istream& in) {
        std::string line;
        std::cout << "{";
        while (std::getline(in, line)) {
            std::stringstream tokens(line);
            std::string word;
            tokens >> word;
            if (word == "scene") {
                std::string name;
                tokens >> name;
                // The previous scene's array must be closed before the comma and name of the next
                // one are written.
                closeScene();
                std::cout << (_scenes++ ? "," : "") << jsonString(name) << ":[";
                _checks = 0;
            } else if (word == "call" && !replayCall(tokens)) {
                return false;
            }
        }
        closeScene();
        std::cout << "}\n";
        return true;
    }

private:
    using Args = std::vector<Arg>;

    // Does nothing before the first scene, when no array is open yet.
    void closeScene() {
        if (_scenes > 0) {
            std::cout << "]";
        }
    }

    bool replayCall(std::stringstream& tokens) {
        std::string name, label, result, token;
        tokens >> name >> label >> result;
        Args args;
        while (tokens >> token) {
            args.push_back(parseArg(token));
        }
        // Label and result are set before the handler runs, because check, created and remember
        // read them from these members instead of taking them as parameters. Each call overwrites
        // them, so nothing leaks from the call before.
        _label = label == "-" ? "" : unhex(label);
        _result = result == "-" ? Arg() : parseArg(result);
        // An unknown name stops the replay instead of being skipped, since a missing call could
        // change every later answer.
        const auto call = _calls.find(name);
        if (call == _calls.end()) {
            std::fprintf(stderr, "webgl_trace_replay: cannot replay %s\n", name.c_str());
            return false;
        }
        call->second(args);
        if (_debug) {
            // Names each call that leaves a GL error (which changes what later getError calls see).
            for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
                std::fprintf(stderr, "%s: GL error 0x%x\n", name.c_str(), e);
            }
        }
        return true;
    }

    // Appends one [label, kind, value] entry to the open scene; value must already be JSON. An
    // unlabelled call prints nothing, but its query has still run, because the caller computes the
    // value first. An unlabelled getError therefore still clears the GL error flag.
    void check(const char* kind, const std::string& value) {
        if (_label.empty()) {
            return;
        }
        std::cout << (_checks++ ? "," : "") << "[" << jsonString(_label) << ",\"" << kind << "\"," << value << "]";
    }

    // Null, undefined and the other non-numeric kinds count as 0, so the converters below can be
    // used on an argument of any kind.
    static double num(const Arg& a) { return a.kind == Arg::Number || a.kind == Arg::Bool ? a.number : 0; }
    // Going through int64_t keeps both forms of a full mask: -1 and 4294967295 each end as
    // 0xFFFFFFFF. Converting a negative double straight to an unsigned type would be undefined.
    static GLenum u(const Arg& a) { return static_cast<GLenum>(static_cast<int64_t>(num(a))); }
    static GLint i(const Arg& a) { return static_cast<GLint>(num(a)); }
    static GLfloat f(const Arg& a) { return static_cast<GLfloat>(num(a)); }
    static GLboolean b(const Arg& a) { return num(a) != 0 ? GL_TRUE : GL_FALSE; }

    // Turns a trace object into its GL name. Null, undefined and ids that were never created give
    // 0, GL's own name for no object.
    GLuint name(const Arg& a) const {
        if (a.kind != Arg::Object) {
            return 0;
        }
        const auto found = _objects.find(a.id);
        return found == _objects.end() ? 0 : found->second;
    }
    // The fallback is -1, a location that the glUniform calls ignore without raising an error,
    // which matches WebGL's treatment of a null location.
    GLint location(const Arg& a) const {
        const auto found = _locations.find(a.id);
        return a.kind == Arg::Location && found != _locations.end() ? found->second : -1;
    }
    // Ties the GL name to the id the trace recorded as this call's result. Later calls refer to
    // the object by that id only. Without a recorded object nothing is stored.
    void created(GLuint glName) {
        if (_result.kind == Arg::Object) {
            _objects[_result.id] = glName;
        }
    }
    // The id of the object with this GL name among those created by `creator`, as JSON.
    std::string objectAnswer(GLint glName, const std::vector<int>& ids) const {
        if (glName <= 0) {
            return "null";
        }
        // Only ids of the right kind are searched because GL numbers its kinds separately: a
        // buffer and a texture can both have the name 1, and a search through all objects could
        // answer with the wrong one.
        for (int id : ids) {
            const auto found = _objects.find(id);
            if (found != _objects.end() && found->second == static_cast<GLuint>(glName)) {
                return "{\"object\":" + std::to_string(id) + "}";
            }
        }
        // A bound name that matches none of these ids is printed as a raw GL name, so it shows up
        // as a difference instead of passing for null.
        return "{\"glName\":" + std::to_string(glName) + "}";
    }

    // Float32Array and plain Array elements are numbers to convert one by one. Any other typed
    // argument, such as an ArrayBuffer, is read as raw memory, four bytes to a float, and
    // left-over bytes are dropped: 10 bytes give 2 floats.
    std::vector<float> floats(const Arg& a) const {
        std::vector<float> out;
        if (a.kind == Arg::Typed && (a.text == "Float32Array" || a.text == "Array")) {
            out.assign(a.values.begin(), a.values.end());
        } else if (a.kind == Arg::Typed) {
            const std::vector<uint8_t> bytes = bytesOf(a);
            out.resize(bytes.size() / 4);
            std::memcpy(out.data(), bytes.data(), out.size() * 4);
        }
        return out;
    }
    // Converts element by element, dropping fractions, whatever the array's type.
    std::vector<GLint> ints(const Arg& a) const {
        std::vector<GLint> out;
        for (double v : a.values) {
            out.push_back(static_cast<GLint>(v));
        }
        return out;
    }

    // Shared by texImage2D and texSubImage2D, whose argument lists both have nine entries with
    // format, type and pixels at 6, 7 and 8. Width and height sit at 3 and 4 for a full image but
    // at 4 and 5 for a sub-image, which has two offsets before them.
    void upload(const Args& a, bool sub) {
        const GLsizei width = i(a[3 + (sub ? 1 : 0)]);
        const GLsizei height = i(a[4 + (sub ? 1 : 0)]);
        const GLenum format = u(a[6]);
        const GLenum type = u(a[7]);
        const Arg& pixels = a[8];
        std::vector<uint8_t> data;
        if (pixels.kind == Arg::Typed) {
            data = bytesOf(pixels);
            // GL has no flip or premultiply setting for uploads, so both are applied to this copy
            // of the pixels before GL sees it.
            transform(data, format, type, width, height);
        }
        // With null pixels GL gets a null pointer, which for glTexImage2D means storage without
        // initial contents.
        const void* p = data.empty() ? nullptr : data.data();
        if (sub) {
            glTexSubImage2D(u(a[0]), i(a[1]), i(a[2]), i(a[3]), width, height, format, type, p);
        } else {
            glTexImage2D(u(a[0]), i(a[1]), i(a[2]), width, height, i(a[5]), format, type, p);
        }
    }

    // Applies the flip and premultiply flags in place. The data must hold rows laid out for the
    // current unpack alignment, with height and width as given.
    void transform(std::vector<uint8_t>& data, GLenum format, GLenum type, GLsizei width, GLsizei height) const {
        const uint32_t bpp = bytesPerPixel(format, type);
        const size_t row = static_cast<size_t>(width) * bpp;
        // Rounds the row up to the alignment, as GL does when it reads the rows: three RGB pixels
        // take 9 bytes, and with alignment 4 the stride is (9 + 3) / 4 * 4 = 12.
        const size_t stride = (row + _unpackAlignment - 1) / _unpackAlignment * _unpackAlignment;
        if (_flipY) {
            // Starts as a full copy so that padding bytes are kept. Only the row's own bytes are
            // moved, since the last row may come without padding after it.
            std::vector<uint8_t> flipped(data);
            for (GLsizei y = 0; y < height; ++y) {
                std::memcpy(flipped.data() + stride * y, data.data() + stride * (height - 1 - y), row);
            }
            data.swap(flipped);
        }
        if (_premultiply) {
            for (GLsizei y = 0; y < height; ++y) {
                for (GLsizei x = 0; x < width; ++x) {
                    premultiplyPixel(data.data() + stride * y + static_cast<size_t>(x) * bpp, format, type);
                }
            }
        }
    }

    // Chooses the GL getter and the JSON form by pname, because WebGL answers with a boolean, a
    // number, a typed array or an object depending on what is asked. The lists give that form; a
    // pname found in no branch is read as one integer.
    void getParameter(GLenum pname) {
        static const std::vector<GLenum> booleans = {0x0B44, 0x0B71, 0x0B72, 0x0B90, 0x0BD0, 0x0BE2, 0x0C11, 0x8037,
                                                     0x80AB};
        static const std::vector<GLenum> floatsOne = {0x0B21, 0x0B73, 0x2A00, 0x8038, 0x80AA};
        static const std::vector<GLenum> unsignedInts = {0x0B93, 0x0B98, 0x8CA4, 0x8CA5};
        static const std::vector<GLenum> floatsTwo = {0x0B70, 0x846D, 0x846E};
        static const std::vector<GLenum> floatsFour = {0x0C22, 0x8005};
        static const std::vector<GLenum> intsFour = {0x0BA2, 0x0C10};
        auto in = [pname](const std::vector<GLenum>& list) {
            for (GLenum e : list) {
                if (e == pname) {
                    return true;
                }
            }
            return false;
        };
        GLint ints[4] = {0, 0, 0, 0};
        GLfloat values[4] = {0, 0, 0, 0};
        GLboolean flags[4] = {0, 0, 0, 0};
        if (in(booleans)) {
            glGetBooleanv(pname, flags);
            check("param", flags[0] ? "true" : "false");
        } else if (in(floatsOne)) {
            glGetFloatv(pname, values);
            check("param", jsonNumber(values[0]));
        } else if (in(unsignedInts)) {
            glGetIntegerv(pname, ints);
            // The cast undoes the sign of a GLint: a mask with all bits set is read as -1 and must
            // print as 4294967295.
            check("param", jsonNumber(static_cast<uint32_t>(ints[0])));
        } else if (in(floatsTwo) || in(floatsFour)) {
            glGetFloatv(pname, values);
            check("param", jsonTyped("Float32Array", values, in(floatsTwo) ? 2 : 4));
        } else if (in(intsFour) || pname == 0x0D3A) {
            glGetFloatv(pname, values);
            for (int k = 0; k < 4; ++k) {
                ints[k] = static_cast<GLint>(values[k]);
            }
            // The pname tested on its own has two values, those in intsFour have four.
            check("param", jsonTyped("Int32Array", ints, pname == 0x0D3A ? 2 : 4));
        } else if (pname == GL_COLOR_WRITEMASK) {
            // The colour mask is a plain array of four booleans in WebGL, not a typed array, so it
            // is written by hand.
            glGetBooleanv(pname, flags);
            std::string out = "[";
            for (int k = 0; k < 4; ++k) {
                out += std::string(k ? "," : "") + (flags[k] ? "true" : "false");
            }
            check("param", out + "]");
        } else if (pname == kFlipY || pname == kPremultiply) {
            // These flags exist only in this class, so they are answered from the members and not
            // from GL.
            check("param", (pname == kFlipY ? _flipY : _premultiply) ? "true" : "false");
        } else if (pname == GL_ARRAY_BUFFER_BINDING || pname == GL_ELEMENT_ARRAY_BUFFER_BINDING ||
                   pname == GL_CURRENT_PROGRAM || pname == GL_FRAMEBUFFER_BINDING ||
                   pname == GL_RENDERBUFFER_BINDING || pname == GL_TEXTURE_BINDING_2D ||
                   pname == GL_TEXTURE_BINDING_CUBE_MAP) {
            glGetIntegerv(pname, ints);
            // The screen in WebGL is the null framebuffer, while here it is the surface's own
            // object with a nonzero name. Its name is therefore reported as null; other bindings
            // are translated back to trace ids.
            check("param", ints[0] == static_cast<GLint>(_surface.framebuffer()) && pname == GL_FRAMEBUFFER_BINDING
                               ? "null"
                               : objectAnswer(ints[0], _createdBy[pname]));
        } else {
            glGetIntegerv(pname, ints);
            check("param", jsonNumber(ints[0]));
        }
    }

    void defineCalls();

    shim::GLSurface& _surface;
    // Handlers by WebGL method name, filled once by defineCalls. They index their arguments
    // directly, so a trace line must carry all the arguments its handler reads.
    std::unordered_map<std::string, std::function<void(const Args&)>> _calls;
    // Trace id to GL name. Deleting an object does not remove its entry, so later calls on a
    // deleted object still pass its old name to GL.
    std::map<int, GLuint> _objects;
    // Trace id to uniform location, including -1 where GL did not find the uniform.
    std::map<int, GLint> _locations;
    std::map<GLenum, std::vector<int>> _createdBy; // binding pname → ids of objects of its kind
    std::string _label;
    Arg _result;
    int _scenes = 0;
    int _checks = 0;
    // Both flags start off, as in a new WebGL context, and are changed only by pixelStorei.
    bool _flipY = false;
    bool _premultiply = false;
    // Copy of GL's unpack alignment, whose initial value is also 4. transform needs it to find the
    // rows.
    GLint _unpackAlignment = 4;
    bool _debug = std::getenv("WEBGL_TRACE_REPLAY_DEBUG") != nullptr;
};

void TraceReplayer::defineCalls() {
    auto& c = _calls;
    // Files the new object's id under each binding it may be asked for, for objectAnswer to
    // search. It reads _result, so it must run inside the create handler. The handlers hold it by
    // copy, because they live on after this function returns.
    auto remember = [this](std::initializer_list<GLenum> pnames) {
        for (GLenum pname : pnames) {
            _createdBy[pname].push_back(_result.id);
        }
    };
    c["createBuffer"] = [this, remember](const Args&) {
        GLuint n = 0;
        glGenBuffers(1, &n);
        created(n);
        // A buffer is not tied to a target when it is created, so its id goes under both; textures
        // are treated the same way.
        remember({GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING});
    };
    c["createTexture"] = [this, remember](const Args&) {
        GLuint n = 0;
        glGenTextures(1, &n);
        created(n);
        remember({GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_CUBE_MAP});
    };
    c["createFramebuffer"] = [this, remember](const Args&) {
        GLuint n = 0;
        glGenFramebuffers(1, &n);
        created(n);
        remember({GL_FRAMEBUFFER_BINDING});
    };
    c["createRenderbuffer"] = [this, remember](const Args&) {
        GLuint n = 0;
        glGenRenderbuffers(1, &n);
        created(n);
        remember({GL_RENDERBUFFER_BINDING});
    };
    c["createProgram"] = [this, remember](const Args&) {
        created(glCreateProgram());
        remember({GL_CURRENT_PROGRAM});
    };
    c["createShader"] = [this](const Args& a) { created(glCreateShader(u(a[0]))); };
    // A null object becomes name 0, which the glDelete calls ignore silently, just as WebGL does.
    c["deleteBuffer"] = [this](const Args& a) { GLuint n = name(a[0]); glDeleteBuffers(1, &n); };
    c["deleteTexture"] = [this](const Args& a) { GLuint n = name(a[0]); glDeleteTextures(1, &n); };
    c["deleteRenderbuffer"] = [this](const Args& a) { GLuint n = name(a[0]); glDeleteRenderbuffers(1, &n); };
    c["deleteFramebuffer"] = [this](const Args& a) {
        // WebGL: deleting the bound framebuffer leaves the screen's bound.
        GLuint n = name(a[0]);
        GLint bound = 0;
        // The binding has to be read before the delete, because GL resets it to 0 when the bound
        // framebuffer goes, and 0 is not the surface's framebuffer.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glDeleteFramebuffers(1, &n);
        if (n != 0 && bound == static_cast<GLint>(n)) {
            glBindFramebuffer(GL_FRAMEBUFFER, _surface.framebuffer());
        }
    };
    c["deleteProgram"] = [this](const Args& a) { glDeleteProgram(name(a[0])); };
    c["deleteShader"] = [this](const Args& a) { glDeleteShader(name(a[0])); };

    c["bindBuffer"] = [this](const Args& a) { glBindBuffer(u(a[0]), name(a[1])); };
    c["bindTexture"] = [this](const Args& a) { glBindTexture(u(a[0]), name(a[1])); };
    c["bindRenderbuffer"] = [this](const Args& a) { glBindRenderbuffer(u(a[0]), name(a[1])); };
    c["bindFramebuffer"] = [this](const Args& a) {
        const GLuint n = name(a[1]);
        // Binding null means the screen, which is the surface's framebuffer object here and not
        // GL's name 0.
        glBindFramebuffer(u(a[0]), n != 0 ? n : _surface.framebuffer());
    };
    c["framebufferRenderbuffer"] = [this](const Args& a) {
        // ES 2.0 has no combined attachment point, so the same renderbuffer is attached to both.
        // Passing null detaches both in the same way.
        if (u(a[1]) == kDepthStencilAttachment) {
            glFramebufferRenderbuffer(u(a[0]), GL_DEPTH_ATTACHMENT, u(a[2]), name(a[3]));
            glFramebufferRenderbuffer(u(a[0]), GL_STENCIL_ATTACHMENT, u(a[2]), name(a[3]));
        } else {
            glFramebufferRenderbuffer(u(a[0]), u(a[1]), u(a[2]), name(a[3]));
        }
    };
    c["framebufferTexture2D"] = [this](const Args& a) {
        glFramebufferTexture2D(u(a[0]), u(a[1]), u(a[2]), name(a[3]), i(a[4]));
    };
    c["renderbufferStorage"] = [](const Args& a) {
        // WebGL's unsized depth-stencil format becomes the sized one of the
        // OES_packed_depth_stencil extension, which the context must support.
        const GLenum format = u(a[1]) == kDepthStencil ? GL_DEPTH24_STENCIL8_OES : u(a[1]);
        glRenderbufferStorage(u(a[0]), format, i(a[2]), i(a[3]));
    };
    c["checkFramebufferStatus"] = [this](const Args& a) {
        check("status", jsonNumber(glCheckFramebufferStatus(u(a[0]))));
    };

    c["shaderSource"] = [this](const Args& a) {
        const char* source = a[1].text.c_str();
        // The null length array tells GL that the source ends at its zero byte. GL copies the text
        // during the call, so the pointer need not live longer.
        glShaderSource(name(a[0]), 1, &source, nullptr);
    };
    c["compileShader"] = [this](const Args& a) { glCompileShader(name(a[0])); };
    c["attachShader"] = [this](const Args& a) { glAttachShader(name(a[0]), name(a[1])); };
    c["detachShader"] = [this](const Args& a) { glDetachShader(name(a[0]), name(a[1])); };
    c["bindAttribLocation"] = [this](const Args& a) {
        glBindAttribLocation(name(a[0]), u(a[1]), a[2].text.c_str());
    };
    c["linkProgram"] = [this](const Args& a) { glLinkProgram(name(a[0])); };
    c["validateProgram"] = [this](const Args& a) { glValidateProgram(name(a[0])); };
    c["useProgram"] = [this](const Args& a) { glUseProgram(name(a[0])); };
    c["getUniformLocation"] = [this](const Args& a) {
        const GLint found = glGetUniformLocation(name(a[0]), a[1].text.c_str());
        // The location is stored even if it is -1, so later uniform calls through this id are
        // ignored by GL. If the trace recorded null there is no id to store.
        if (_result.kind == Arg::Location) {
            _locations[_result.id] = found;
        }
    };

    c["activeTexture"] = [](const Args& a) { glActiveTexture(u(a[0])); };
    c["texParameteri"] = [](const Args& a) { glTexParameteri(u(a[0]), u(a[1]), i(a[2])); };
    c["texParameterf"] = [](const Args& a) { glTexParameterf(u(a[0]), u(a[1]), f(a[2])); };
    c["texImage2D"] = [this](const Args& a) { upload(a, false); };
    c["texSubImage2D"] = [this](const Args& a) { upload(a, true); };
    c["copyTexImage2D"] = [](const Args& a) {
        glCopyTexImage2D(u(a[0]), i(a[1]), u(a[2]), i(a[3]), i(a[4]), i(a[5]), i(a[6]), i(a[7]));
    };
    c["copyTexSubImage2D"] = [](const Args& a) {
        glCopyTexSubImage2D(u(a[0]), i(a[1]), i(a[2]), i(a[3]), i(a[4]), i(a[5]), i(a[6]), i(a[7]));
    };
    c["generateMipmap"] = [](const Args& a) { glGenerateMipmap(u(a[0])); };
    // Flip and premultiply are kept for upload, the colour space setting is dropped, and the rest
    // goes to GL.
    c["pixelStorei"] = [this](const Args& a) {
        const GLenum pname = u(a[0]);
        if (pname == kFlipY) {
            _flipY = num(a[1]) != 0;
        } else if (pname == kPremultiply) {
            _premultiply = num(a[1]) != 0;
        } else if (pname != kColorspace) {
            // The alignment is both remembered and forwarded, so that transform and GL agree on
            // where each row starts.
            if (pname == GL_UNPACK_ALIGNMENT) {
                _unpackAlignment = i(a[1]);
            }
            glPixelStorei(pname, i(a[1]));
        }
    };
    c["readPixels"] = [this](const Args& a) {
        // The length of an "out" argument is read straight from number, since num would give 0 for
        // that kind. It is used as a byte count. The buffer starts zeroed, so bytes that GL does
        // not write, such as row padding, print as 00.
        std::vector<uint8_t> data(static_cast<size_t>(a[6].number));
        glReadPixels(i(a[0]), i(a[1]), i(a[2]), i(a[3]), u(a[4]), u(a[5]), data.data());
        std::string hex;
        // Room for two hex digits and the ending zero.
        char byte[3];
        for (uint8_t v : data) {
            std::snprintf(byte, sizeof byte, "%02x", v);
            hex += byte;
        }
        check("pixels", jsonString(hex));
    };

    c["bufferData"] = [](const Args& a) {
        // A number is a size, for which GL only reserves storage; otherwise the argument's bytes
        // are uploaded. Null has no values and so gives a buffer of size 0.
        if (a[1].kind == Arg::Number) {
            glBufferData(u(a[0]), i(a[1]), nullptr, u(a[2]));
        } else {
            const std::vector<uint8_t> bytes = bytesOf(a[1]);
            glBufferData(u(a[0]), static_cast<GLsizeiptr>(bytes.size()), bytes.empty() ? nullptr : bytes.data(),
                         u(a[2]));
        }
    };
    c["bufferSubData"] = [](const Args& a) {
        const std::vector<uint8_t> bytes = bytesOf(a[2]);
        glBufferSubData(u(a[0]), i(a[1]), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    };
    c["vertexAttribPointer"] = [](const Args& a) {
        // The trace gives a byte offset into the bound array buffer, which GL takes in its pointer
        // parameter. drawElements does the same for its index offset.
        glVertexAttribPointer(u(a[0]), i(a[1]), u(a[2]), b(a[3]), i(a[4]),
                              reinterpret_cast<const void*>(static_cast<intptr_t>(i(a[5]))));
    };
    c["enableVertexAttribArray"] = [](const Args& a) { glEnableVertexAttribArray(u(a[0])); };
    c["disableVertexAttribArray"] = [](const Args& a) { glDisableVertexAttribArray(u(a[0])); };
    c["vertexAttrib1f"] = [](const Args& a) { glVertexAttrib1f(u(a[0]), f(a[1])); };
    c["vertexAttrib2f"] = [](const Args& a) { glVertexAttrib2f(u(a[0]), f(a[1]), f(a[2])); };
    c["vertexAttrib3f"] = [](const Args& a) { glVertexAttrib3f(u(a[0]), f(a[1]), f(a[2]), f(a[3])); };
    c["vertexAttrib4f"] = [](const Args& a) { glVertexAttrib4f(u(a[0]), f(a[1]), f(a[2]), f(a[3]), f(a[4])); };
    // The temporary vector lives until the end of the statement, and GL copies the values during
    // the call. The array must hold at least as many values as the call's name says.
    c["vertexAttrib1fv"] = [this](const Args& a) { glVertexAttrib1fv(u(a[0]), floats(a[1]).data()); };
    c["vertexAttrib2fv"] = [this](const Args& a) { glVertexAttrib2fv(u(a[0]), floats(a[1]).data()); };
    c["vertexAttrib3fv"] = [this](const Args& a) { glVertexAttrib3fv(u(a[0]), floats(a[1]).data()); };
    c["vertexAttrib4fv"] = [this](const Args& a) { glVertexAttrib4fv(u(a[0]), floats(a[1]).data()); };
    c["drawArrays"] = [](const Args& a) { glDrawArrays(u(a[0]), i(a[1]), i(a[2])); };
    c["drawElements"] = [](const Args& a) {
        glDrawElements(u(a[0]), i(a[1]), u(a[2]), reinterpret_cast<const void*>(static_cast<intptr_t>(i(a[3]))));
    };

    c["uniform1f"] = [this](const Args& a) { glUniform1f(location(a[0]), f(a[1])); };
    c["uniform2f"] = [this](const Args& a) { glUniform2f(location(a[0]), f(a[1]), f(a[2])); };
    c["uniform3f"] = [this](const Args& a) { glUniform3f(location(a[0]), f(a[1]), f(a[2]), f(a[3])); };
    c["uniform4f"] = [this](const Args& a) { glUniform4f(location(a[0]), f(a[1]), f(a[2]), f(a[3]), f(a[4])); };
    c["uniform1i"] = [this](const Args& a) { glUniform1i(location(a[0]), i(a[1])); };
    c["uniform2i"] = [this](const Args& a) { glUniform2i(location(a[0]), i(a[1]), i(a[2])); };
    c["uniform3i"] = [this](const Args& a) { glUniform3i(location(a[0]), i(a[1]), i(a[2]), i(a[3])); };
    c["uniform4i"] = [this](const Args& a) { glUniform4i(location(a[0]), i(a[1]), i(a[2]), i(a[3]), i(a[4])); };
    // The vector forms take their element count from the array's length, as WebGL does, because
    // the trace carries no count. For uniform3fv, 9 floats make 3 elements; the division drops an
    // incomplete last one.
    c["uniform1fv"] = [this](const Args& a) {
        const auto v = floats(a[1]);
        glUniform1fv(location(a[0]), static_cast<GLsizei>(v.size()), v.data());
    };
    c["uniform2fv"] = [this](const Args& a) {
        const auto v = floats(a[1]);
        glUniform2fv(location(a[0]), static_cast<GLsizei>(v.size() / 2), v.data());
    };
    c["uniform3fv"] = [this](const Args& a) {
        const auto v = floats(a[1]);
        glUniform3fv(location(a[0]), static_cast<GLsizei>(v.size() / 3), v.data());
    };
    c["uniform4fv"] = [this](const Args& a) {
        const auto v = floats(a[1]);
        glUniform4fv(location(a[0]), static_cast<GLsizei>(v.size() / 4), v.data());
    };
    c["uniform1iv"] = [this](const Args& a) {
        const auto v = ints(a[1]);
        glUniform1iv(location(a[0]), static_cast<GLsizei>(v.size()), v.data());
    };
    c["uniform2iv"] = [this](const Args& a) {
        const auto v = ints(a[1]);
        glUniform2iv(location(a[0]), static_cast<GLsizei>(v.size() / 2), v.data());
    };
    c["uniform3iv"] = [this](const Args& a) {
        const auto v = ints(a[1]);
        glUniform3iv(location(a[0]), static_cast<GLsizei>(v.size() / 3), v.data());
    };
    c["uniform4iv"] = [this](const Args& a) {
        const auto v = ints(a[1]);
        glUniform4iv(location(a[0]), static_cast<GLsizei>(v.size() / 4), v.data());
    };
    // Matrices are counted in the same way, by 4, 9 or 16 values each, so 32 floats given to
    // uniformMatrix4fv set two matrices. The transpose flag comes second in the trace but third in
    // the GL call.
    c["uniformMatrix2fv"] = [this](const Args& a) {
        const auto v = floats(a[2]);
        glUniformMatrix2fv(location(a[0]), static_cast<GLsizei>(v.size() / 4), b(a[1]), v.data());
    };
    c["uniformMatrix3fv"] = [this](const Args& a) {
        const auto v = floats(a[2]);
        glUniformMatrix3fv(location(a[0]), static_cast<GLsizei>(v.size() / 9), b(a[1]), v.data());
    };
    c["uniformMatrix4fv"] = [this](const Args& a) {
        const auto v = floats(a[2]);
        glUniformMatrix4fv(location(a[0]), static_cast<GLsizei>(v.size() / 16), b(a[1]), v.data());
    };

    c["enable"] = [](const Args& a) { glEnable(u(a[0])); };
    c["disable"] = [](const Args& a) { glDisable(u(a[0])); };
    c["isEnabled"] = [this](const Args& a) { check("enabled", glIsEnabled(u(a[0])) ? "true" : "false"); };
    c["blendColor"] = [](const Args& a) { glBlendColor(f(a[0]), f(a[1]), f(a[2]), f(a[3])); };
    c["blendEquation"] = [](const Args& a) { glBlendEquation(u(a[0])); };
    c["blendEquationSeparate"] = [](const Args& a) { glBlendEquationSeparate(u(a[0]), u(a[1])); };
    c["blendFunc"] = [](const Args& a) { glBlendFunc(u(a[0]), u(a[1])); };
    c["blendFuncSeparate"] = [](const Args& a) { glBlendFuncSeparate(u(a[0]), u(a[1]), u(a[2]), u(a[3])); };
    c["clear"] = [](const Args& a) { glClear(u(a[0])); };
    c["clearColor"] = [](const Args& a) { glClearColor(f(a[0]), f(a[1]), f(a[2]), f(a[3])); };
    // ES has only the float versions of the depth calls, so the trace's doubles are narrowed here
    // and in depthRange.
    c["clearDepth"] = [](const Args& a) { glClearDepthf(f(a[0])); };
    c["clearStencil"] = [](const Args& a) { glClearStencil(i(a[0])); };
    c["colorMask"] = [](const Args& a) { glColorMask(b(a[0]), b(a[1]), b(a[2]), b(a[3])); };
    c["cullFace"] = [](const Args& a) { glCullFace(u(a[0])); };
    c["frontFace"] = [](const Args& a) { glFrontFace(u(a[0])); };
    c["depthFunc"] = [](const Args& a) { glDepthFunc(u(a[0])); };
    c["depthMask"] = [](const Args& a) { glDepthMask(b(a[0])); };
    c["depthRange"] = [](const Args& a) { glDepthRangef(f(a[0]), f(a[1])); };
    c["hint"] = [](const Args& a) { glHint(u(a[0]), u(a[1])); };
    c["lineWidth"] = [](const Args& a) { glLineWidth(f(a[0])); };
    c["polygonOffset"] = [](const Args& a) { glPolygonOffset(f(a[0]), f(a[1])); };
    c["sampleCoverage"] = [](const Args& a) { glSampleCoverage(f(a[0]), b(a[1])); };
    c["scissor"] = [](const Args& a) { glScissor(i(a[0]), i(a[1]), i(a[2]), i(a[3])); };
    c["viewport"] = [](const Args& a) { glViewport(i(a[0]), i(a[1]), i(a[2]), i(a[3])); };
    c["stencilFunc"] = [](const Args& a) { glStencilFunc(u(a[0]), i(a[1]), u(a[2])); };
    c["stencilFuncSeparate"] = [](const Args& a) { glStencilFuncSeparate(u(a[0]), u(a[1]), i(a[2]), u(a[3])); };
    c["stencilMask"] = [](const Args& a) { glStencilMask(u(a[0])); };
    c["stencilMaskSeparate"] = [](const Args& a) { glStencilMaskSeparate(u(a[0]), u(a[1])); };
    c["stencilOp"] = [](const Args& a) { glStencilOp(u(a[0]), u(a[1]), u(a[2])); };
    c["stencilOpSeparate"] = [](const Args& a) { glStencilOpSeparate(u(a[0]), u(a[1]), u(a[2]), u(a[3])); };
    c["finish"] = [](const Args&) { glFinish(); };
    c["flush"] = [](const Args&) { glFlush(); };
    c["getError"] = [this](const Args&) { check("error", jsonNumber(glGetError())); };
    c["getParameter"] = [this](const Args& a) { getParameter(u(a[0])); };

    // Queries whose answers only the batch and browser oracles compare: nothing to replay.
    for (const char* query :
         {"getShaderParameter", "getProgramParameter", "getShaderInfoLog", "getProgramInfoLog", "getShaderSource",
          "getActiveAttrib", "getActiveUniform", "getAttachedShaders", "getAttribLocation", "getUniform",
          "getVertexAttrib", "getVertexAttribOffset", "getBufferParameter", "getRenderbufferParameter",
          "getFramebufferAttachmentParameter", "getTexParameter", "getSupportedExtensions",
          "getShaderPrecisionFormat", "isBuffer", "isTexture", "isProgram", "isShader", "isFramebuffer",
          "isRenderbuffer"}) {
        // The empty handlers are needed because replayCall fails on a name it does not find. A
        // labelled call to one of these leaves no entry in the result.
        c[query] = [](const Args&) {};
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webgl_trace_replay SIZE < TRACE\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    // Asked for before the context is created below, since it concerns the kind of context to be
    // made.
    shim::GLContext::requestTrueES2();
    std::string error;
    std::unique_ptr<shim::GLSurface> surface =
        shim::GLSurface::create(shim::HeadlessGLContext::create(&error), size, size, &error);
    if (!surface) {
        std::fprintf(stderr, "no GL: %s\n", error.c_str());
        return 2;
    }
    // Gives the replay the state a new WebGL context starts with: the screen framebuffer bound and
    // a viewport that covers it.
    glBindFramebuffer(GL_FRAMEBUFFER, surface->framebuffer());
    glViewport(0, 0, size, size);
    // Declared after the surface, so it is destroyed first and its reference stays valid
    // throughout.
    TraceReplayer replayer(*surface);
    return replayer.run(std::cin) ? 0 : 1;
}
