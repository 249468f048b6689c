#pragma once

// The argument handling of the `__gl` entry points, written once: how each parameter type is taken
// from a script value, the count-and-convert step with its two reports, and a thunk that turns a
// GL function into an entry point from its signature alone:
//
//   WEBGL_FORWARD(JSB_glClear, glClear, "glClear((GLbitfield)arg0)")
//
// Entry points with checks of their own take their arguments in one line:
//
//   GLenum target = 0;
//   WebGLTexture* texture = nullptr;
//   WEBGL_ARGS(s, target, texture);
//
// Entry points whose script arguments differ from GL's parameters (a WebGL object for a name) list
// them:
//
//   WEBGL_FORWARD_AS(JSB_glBindBuffer, velamo::vlBindBuffer, "…", GLenum, WebGLBuffer*)
//
// Every conversion runs even after one failed, as the entry points always have. Main thread only.

#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <utility>

namespace webgl {

// The raw bytes of a typed array or ArrayBuffer, read in place (null/undefined: none).
struct Bytes {
    GLsizei count = 0;
    GLvoid* data = nullptr;
};

// How a script value becomes a parameter of type T: the engine's converter unless WebGL differs.
template <typename T, typename Enable = void>
struct Arg {
    static bool from(const se::Value& v, T* out) { return jsb::Converter<T>::fromScript(v, out); }
};

// Numbers and booleans as integers, as seval_to_int32 / seval_to_uint32 take them, inline: they
// are most arguments of the calls a frame makes by the thousand.
template <typename Int>
bool integerFrom(const se::Value& v, Int* out) {
    if (!v.isNumber() && !v.isBoolean()) {
        *out = 0;
        return false;
    }
    *out = saturatingTruncate<Int>(v.toNumber());
    return true;
}

template <>
struct Arg<int32_t> {
    static bool from(const se::Value& v, int32_t* out) { return integerFrom(v, out); }
};

template <>
struct Arg<uint32_t> {
    static bool from(const se::Value& v, uint32_t* out) { return integerFrom(v, out); }
};

// Numbers only, NaN refused, as seval_to_float takes them.
template <>
struct Arg<float> {
    static bool from(const se::Value& v, float* out) {
        if (!v.isNumber() || std::isnan(v.toNumber())) {
            *out = 0;
            return false;
        }
        *out = static_cast<float>(v.toNumber());
        return true;
    }
};

// A flag: the low byte of an unsigned 16-bit conversion (seval_to_uint16), so 256 is false.
template <>
struct Arg<GLboolean> {
    static bool from(const se::Value& v, GLboolean* out) {
        uint32_t value = 0;
        const bool ok = integerFrom(v, &value);
        *out = static_cast<GLboolean>(static_cast<uint16_t>(value) & 0xFF);
        return ok;
    }
};

// A WebGL object: its record, of whatever kind (null for null/undefined).
template <typename R>
struct Arg<R*, std::enable_if_t<std::is_base_of_v<WebGLObject, R>>> {
    static bool from(const se::Value& v, R** out) { return seval_to_native_ptr(v, out); }
};

template <typename T>
struct Arg<GLData<T>> {
    static bool from(const se::Value& v, GLData<T>* out) { return JSB_jsval_typedarray_to_data(v, *out); }
};

template <>
struct Arg<Bytes> {
    static bool from(const se::Value& v, Bytes* out) {
        return JSB_get_arraybufferview_dataptr(v, &out->count, &out->data);
    }
};

// Where an entry point reports from.
struct Site {
    const char* file;
    int line;
    const char* function;
};

// "[ERROR] (file, line): " followed by a formatted text, as the GL error report starts.
template <typename... A>
void reportPrefixed(const char* file, int line, const char* format, A... args) {
    std::fprintf(stderr, "[ERROR] (%s, %d): ", file, line);
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
}

// The "line" form of the GL error report, used by the location queries.
inline bool checkGLErrorLineForm(const char* file, int line) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return true;
    }
    reportPrefixed(file, line, "line: %d: GL error 0x%x: %s\n", line, error, velamo::glEnumName(error));
    return false;
}

// A failed WebGL check at `site`: the location report, the pending code, false.
inline bool refuse(const Site& site, GLenum code) {
    reportLocation(site.file, site.line, site.function);
    setError(code);
    return false;
}

// Converts args[0], args[1] … into `out…` by their types; false when any failed (all are tried).
template <typename... T>
bool convertArgs(const se::ValueArray& args, T&... out) {
    size_t i = 0;
    bool ok = true;
    ((ok = Arg<T>::from(args[i++], &out) && ok), ...);
    (void)args; // unused by functions without arguments
    (void)i;
    return ok;
}

// The count check of an entry point, with its report.
inline bool argCountIs(const se::State& s, const Site& site, size_t count) {
    if (s.args().size() != count) {
        reportLocationMessage(site.file, site.line, site.function, "Invalid number of arguments");
        return false;
    }
    return true;
}

// The conversions of an entry point whose count was checked, with their report.
template <typename... T>
bool argsAs(const se::State& s, const Site& site, T&... out) {
    if (!convertArgs(s.args(), out...)) {
        reportLocationMessage(site.file, site.line, site.function, "Error processing arguments");
        return false;
    }
    return true;
}

// The count check and the conversions of an entry point.
template <typename... T>
bool takeArgs(const se::State& s, const Site& site, T&... out) {
    return argCountIs(s, site, sizeof...(T)) && argsAs(s, site, out...);
}

// The GL name of a WebGL object argument: 0 for null.
inline GLuint nameOf(const WebGLObject* record) { return record != nullptr ? record->_id : 0; }

// What GL is given for a converted argument: a WebGL object's name, else the value.
template <typename T>
auto glValue(T value) {
    if constexpr (std::is_pointer_v<T> && std::is_base_of_v<WebGLObject, std::remove_pointer_t<T>>) {
        return nameOf(value);
    } else {
        return value;
    }
}

// An entry point that is its GL function: take the arguments as the script types A…, run the
// WebGL check (a function of the same arguments answering 0 or the error code to leave pending;
// nullptr for none), call the function with their GL values, check GL's error with the call's text.
template <auto Fn, auto Check, typename Args, size_t... I>
bool forwardCall(se::State& s, const Site& site, const char* callText, std::index_sequence<I...>) {
    Args args{};
    if (!takeArgs(s, site, std::get<I>(args)...)) {
        return false;
    }
    if constexpr (!std::is_null_pointer_v<decltype(Check)>) {
        const GLenum error = Check(std::get<I>(args)...);
        if (error != GL_NO_ERROR) {
            return refuse(site, error);
        }
    }
    Fn(glValue(std::get<I>(args))...);
    return checkGLError(site.file, site.line, callText);
}

template <auto Fn, auto Check, typename... A>
bool forwardAs(se::State& s, const Site& site, const char* callText) {
    return forwardCall<Fn, Check, std::tuple<A...>>(s, site, callText, std::index_sequence_for<A...>());
}

// The script types of a GL function's parameters are the parameter types themselves.
template <typename F>
struct GLForward;

template <typename... P>
struct GLForward<void (*)(P...)> {
    template <auto Fn, auto Check>
    static bool call(se::State& s, const Site& site, const char* callText) {
        return forwardAs<Fn, Check, std::remove_cv_t<P>...>(s, site, callText);
    }
};

template <auto Fn, auto Check = nullptr>
bool forward(se::State& s, const Site& site, const char* callText) {
    return GLForward<decltype(Fn)>::template call<Fn, Check>(s, site, callText);
}

} // namespace webgl

#define WEBGL_HERE (webgl::Site{__FILE__, __LINE__, __FUNCTION__})

// Inside an entry point: the count check and every conversion, returning false on failure.
#define WEBGL_ARGS(s, ...)                                      \
    do {                                                        \
        if (!webgl::takeArgs((s), WEBGL_HERE, ##__VA_ARGS__)) { \
            return false;                                       \
        }                                                       \
    } while (0)

// After a GL call: its error check with the call's TEXT, returning false on an error.
#define WEBGL_CHECK_GL_ERROR(text)                                \
    do {                                                          \
        if (!webgl::checkGLError(__FILE__, __LINE__, text)) {     \
            return false;                                         \
        }                                                         \
    } while (0)

// Defines the entry point NAME (and its wrapper) calling FN, whose GL error report reads TEXT.
#define WEBGL_FORWARD(NAME, FN, TEXT)                                                             \
    static bool NAME(se::State& s) { return webgl::forward<FN>(s, {__FILE__, __LINE__, #NAME}, TEXT); } \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// As WEBGL_FORWARD, refused (with the code CHECK answers pending) unless CHECK answers 0.
#define WEBGL_FORWARD_CHECKED(NAME, FN, CHECK, TEXT)                                                      \
    static bool NAME(se::State& s) { return webgl::forward<FN, CHECK>(s, {__FILE__, __LINE__, #NAME}, TEXT); } \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// As WEBGL_FORWARD with the script types of the arguments listed (WebGL objects for GL names).
#define WEBGL_FORWARD_AS(NAME, FN, TEXT, ...) WEBGL_FORWARD_AS_CHECKED(NAME, FN, nullptr, TEXT, __VA_ARGS__)

// As WEBGL_FORWARD_AS, with the check of WEBGL_FORWARD_CHECKED.
#define WEBGL_FORWARD_AS_CHECKED(NAME, FN, CHECK, TEXT, ...)                                                   \
    static bool NAME(se::State& s) {                                                                           \
        return webgl::forwardAs<FN, CHECK, __VA_ARGS__>(s, {__FILE__, __LINE__, #NAME}, TEXT);                  \
    }                                                                                                          \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)
