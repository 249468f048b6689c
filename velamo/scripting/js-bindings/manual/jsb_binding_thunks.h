#pragma once

// Generated-style binding functions written once: a Converter<T> per native type and a thunk per
// method signature. A binding function reaching a native method is then one line:
//
//   JSB_BIND_METHOD(js_engine_FileUtils_getStringFromFile, &velamo::FileUtils::getStringFromFile)
//
// which defines the binding function and its Registry wrapper. The thunk checks, in this order,
// the bound native object, the argument count, every argument conversion, then calls the method
// and converts its result, printing the usual error reports named after the binding function.
// Engine thread only.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace jsb {

// Where a binding function was declared: its name and source location, for the error reports.
struct BindingSite {
    const char* name;
    const char* file;
    int line;
};

// "jsb: ERROR: File %s: Line: %d, Function: %s\n" followed by the message without a newline.
inline void reportPrecondition(const BindingSite& site, const std::string& message) {
    std::fprintf(stderr, "jsb: ERROR: File %s: Line: %d, Function: %s\n", site.file, site.line, site.name);
    std::fflush(stderr);
    std::fprintf(stderr, "%s", message.c_str());
    std::fflush(stderr);
}

inline void reportInvalidNative(const BindingSite& site) {
    reportPrecondition(site, std::string(site.name) + " : Invalid Native Object");
}

inline void reportBadArguments(const BindingSite& site) {
    reportPrecondition(site, std::string(site.name) + " : Error processing arguments");
}

// Located error report with the documented count message.
inline void reportArgumentCount(const BindingSite& site, size_t count, size_t expected) {
    std::fprintf(stderr, "[ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", site.file, site.line,
                 static_cast<int>(count), static_cast<int>(expected));
    std::fflush(stderr);
}

// ---- converters ------------------------------------------------------------------------------

// fromScript: false when the value cannot be taken as T. toScript: false when the result cannot
// be made into a script value.
template <typename T, typename Enable = void>
struct Converter;

template <>
struct Converter<std::string> {
    static bool fromScript(const se::Value& v, std::string* out) { return seval_to_std_string(v, out); }
    static bool toScript(const std::string& v, se::Value* out) { return std_string_to_seval(v, out); }
};

template <>
struct Converter<bool> {
    static bool fromScript(const se::Value& v, bool* out) { return seval_to_boolean(v, out); }
    static bool toScript(bool v, se::Value* out) { return boolean_to_seval(v, out); }
};

template <>
struct Converter<int32_t> {
    static bool fromScript(const se::Value& v, int32_t* out) { return seval_to_int32(v, out); }
    static bool toScript(int32_t v, se::Value* out) { return int32_to_seval(v, out); }
};

template <>
struct Converter<uint32_t> {
    static bool fromScript(const se::Value& v, uint32_t* out) { return seval_to_uint32(v, out); }
    static bool toScript(uint32_t v, se::Value* out) { return uint32_to_seval(v, out); }
};

template <>
struct Converter<uint16_t> {
    static bool fromScript(const se::Value& v, uint16_t* out) { return seval_to_uint16(v, out); }
};

template <>
struct Converter<velamo::Size> {
    static bool toScript(const velamo::Size& v, se::Value* out) { return Size_to_seval(v, out); }
};

// Native objects handed to scripts: the script object already bound to the pointer, or a new one.
template <typename T>
struct Converter<T*> {
    // Only an object of T's script class (or null/undefined) gives a pointer.
    static bool fromScript(const se::Value& v, T** out) { return seval_to_native_ptr(v, out); }
    static bool toScript(T* v, se::Value* out) { return native_ptr_to_seval(v, out); }
};

template <>
struct Converter<float> {
    static bool fromScript(const se::Value& v, float* out) { return seval_to_float(v, out); }
    static bool toScript(float v, se::Value* out) { return float_to_seval(v, out); }
};

template <>
struct Converter<double> {
    static bool fromScript(const se::Value& v, double* out) { return seval_to_double(v, out); }
    static bool toScript(double v, se::Value* out) { return double_to_seval(v, out); }
};

template <>
struct Converter<velamo::Vec4> {
    static bool toScript(const velamo::Vec4& v, se::Value* out) { return Vec4_to_seval(v, out); }
};

template <>
struct Converter<int64_t> {
    static bool toScript(int64_t v, se::Value* out) { return long_to_seval(static_cast<long>(v), out); }
};

template <>
struct Converter<std::vector<std::string>> {
    static bool fromScript(const se::Value& v, std::vector<std::string>* out) {
        return seval_to_std_vector_string(v, out);
    }
    static bool toScript(const std::vector<std::string>& v, se::Value* out) {
        return std_vector_string_to_seval(v, out);
    }
};

template <>
struct Converter<velamo::Data> {
    static bool fromScript(const se::Value& v, velamo::Data* out) { return seval_to_Data(v, out); }
    static bool toScript(const velamo::Data& v, se::Value* out) { return Data_to_seval(v, out); }
};

template <>
struct Converter<velamo::ValueMap> {
    static bool fromScript(const se::Value& v, velamo::ValueMap* out) { return seval_to_ccvaluemap(v, out); }
    static bool toScript(const velamo::ValueMap& v, se::Value* out) { return ccvaluemap_to_seval(v, out); }
};

template <>
struct Converter<velamo::ValueVector> {
    static bool fromScript(const se::Value& v, velamo::ValueVector* out) { return seval_to_ccvaluevector(v, out); }
    static bool toScript(const velamo::ValueVector& v, se::Value* out) { return ccvaluevector_to_seval(v, out); }
};

// ---- bound native objects ----------------------------------------------------------------------

// Whether a native object bound to `this` may still be used; specialise for classes whose
// instances can be replaced behind the scripts' back.
template <typename C>
struct BoundInstance {
    static bool usable(C* /*native*/) { return true; }
};

// The native C bound to the call's `this`, or null when there is none or it is of another class.
template <typename C>
C* nativeThisAs(se::State& s) {
    if (s.nativeThisObject() == nullptr) {
        return nullptr;
    }
    se::Object* self = s.thisObject();
    if (self == nullptr || !se::internal::boundAsType<C*>(self)) {
        return nullptr;
    }
    C* native = static_cast<C*>(s.nativeThisObject());
    return BoundInstance<C>::usable(native) ? native : nullptr;
}

// The native C bound to `this`; null, with the invalid-native report, when there is none.
template <typename C>
C* nativeThisOrReport(se::State& s, const BindingSite& site) {
    C* native = nativeThisAs<C>(s);
    if (native == nullptr) {
        reportInvalidNative(site);
    }
    return native;
}

// As nativeThisOrReport, and the call must pass exactly `count` arguments (else reported, null).
template <typename C>
C* nativeThisWithArgs(se::State& s, const BindingSite& site, size_t count) {
    C* native = nativeThisOrReport<C>(s, site);
    if (native != nullptr && s.args().size() != count) {
        reportArgumentCount(site, s.args().size(), count);
        return nullptr;
    }
    return native;
}

// ---- signatures ------------------------------------------------------------------------------

template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

// The class, result and argument types of a member function, or of a free function whose first
// parameter is the instance (an adapter for methods whose native form scripts cannot call).
template <typename F>
struct Signature;

template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<Plain<A>...>;
    static constexpr size_t arity = sizeof...(A);
};

template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};

template <typename C, typename R, typename... A>
struct Signature<R (*)(C*, A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<Plain<A>...>;
    static constexpr size_t arity = sizeof...(A);
};

template <typename F, typename C, typename... A>
decltype(auto) invokeOn(F fn, C* self, A&&... args) {
    if constexpr (std::is_member_function_pointer_v<F>) {
        return (self->*fn)(std::forward<A>(args)...);
    } else {
        return fn(self, std::forward<A>(args)...);
    }
}

// Converts every argument, even after one failed, as the generated bindings do.
template <typename Args, size_t... I>
bool convertArguments(const se::ValueArray& from, Args* to, std::index_sequence<I...>) {
    (void)from; // unused for methods without arguments
    (void)to;
    bool ok = true;
    ((ok = (I < from.size() ? Converter<std::tuple_element_t<I, Args>>::fromScript(from[I], &std::get<I>(*to))
                            : true) &&
           ok),
     ...);
    return ok;
}

// The argument count (the last `optional` may be left out) and every conversion, with their reports.
template <size_t arity, size_t optional, typename Args>
bool takeArguments(se::State& s, const BindingSite& site, Args* args) {
    const size_t argc = s.args().size();
    if (argc < arity - optional || argc > arity) {
        reportArgumentCount(site, argc, arity);
        return false;
    }
    if (!convertArguments(s.args(), args, std::make_index_sequence<arity>())) {
        reportBadArguments(site);
        return false;
    }
    return true;
}

template <auto Fn, typename Args, size_t... I>
bool callAndConvert(se::State& s, typename Signature<decltype(Fn)>::Class* self, Args& args,
                    const BindingSite& site, std::index_sequence<I...>) {
    using Result = typename Signature<decltype(Fn)>::Result;
    if constexpr (std::is_void_v<Result>) {
        invokeOn(Fn, self, std::get<I>(args)...);
        return true;
    } else {
        if (!Converter<Plain<Result>>::toScript(invokeOn(Fn, self, std::get<I>(args)...), &s.rval())) {
            s.rval().setUndefined();
            reportBadArguments(site);
            return false;
        }
        return true;
    }
}

// The body of a generated method. The last `optional` arguments may be left out; they are then
// value-initialised (false for a flag).
template <auto Fn, size_t optional = 0>
bool callMethod(se::State& s, const BindingSite& site) {
    using Sig = Signature<decltype(Fn)>;
    using Class = typename Sig::Class;
    static_assert(optional <= Sig::arity, "more optional arguments than arguments");
    Class* self = nativeThisAs<Class>(s);
    if (self == nullptr) {
        reportInvalidNative(site);
        return false;
    }
    typename Sig::Args args{};
    if (!takeArguments<Sig::arity, optional>(s, site, &args)) {
        return false;
    }
    return callAndConvert<Fn>(s, self, args, site, std::make_index_sequence<Sig::arity>());
}

template <typename F>
struct StaticSignature;

template <typename R, typename... A>
struct StaticSignature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<Plain<A>...>;
    static constexpr size_t arity = sizeof...(A);
};

template <auto Fn, typename Args, size_t... I>
bool callStaticAndConvert(se::State& s, Args& args, std::index_sequence<I...>) {
    using Result = typename StaticSignature<decltype(Fn)>::Result;
    if constexpr (std::is_void_v<Result>) {
        Fn(std::get<I>(args)...);
    } else {
        Converter<Plain<Result>>::toScript(Fn(std::get<I>(args)...), &s.rval());
    }
    return true;
}

// The body of a generated static function: argument count (the last `optional` may be left out and
// are then value-initialised), converted arguments, the call.
template <auto Fn, size_t optional = 0>
bool callStatic(se::State& s, const BindingSite& site) {
    using Sig = StaticSignature<decltype(Fn)>;
    static_assert(optional <= Sig::arity, "more optional arguments than arguments");
    typename Sig::Args args{};
    if (!takeArguments<Sig::arity, optional>(s, site, &args)) {
        return false;
    }
    return callStaticAndConvert<Fn>(s, args, std::make_index_sequence<Sig::arity>());
}

// ---- objects that script constructors make -----------------------------------------------------

// Binds a native object a script constructor allocated, so that the class finalizer deletes it.
template <typename T>
void bindCreatedByCtor(se::State& s, T* native) {
    s.thisObject()->setPrivateData(native);
    se::NonRefNativePtrCreatedByCtorMap::emplace(native);
}

// Deletes a native object only when a script constructor made it.
template <typename T>
bool finalizeCreatedByCtor(se::State& s) {
    auto it = se::NonRefNativePtrCreatedByCtorMap::find(s.nativeThisObject());
    if (it != se::NonRefNativePtrCreatedByCtorMap::end()) {
        se::NonRefNativePtrCreatedByCtorMap::erase(it);
        delete static_cast<T*>(s.nativeThisObject());
    }
    return true;
}

} // namespace jsb

// Defines the binding function NAME reaching the static function FN, and its wrapper NAME##Registry.
#define JSB_BIND_STATIC(NAME, FN) JSB_BIND_STATIC_OPTIONAL(NAME, FN, 0)

#define JSB_BIND_STATIC_OPTIONAL(NAME, FN, OPTIONAL)                                                  \
    static bool NAME(se::State& s) { return jsb::callStatic<FN, OPTIONAL>(s, {#NAME, __FILE__, __LINE__}); } \
    SE_FUNC_ENTRY(NAME)

// Defines the binding function NAME reaching the native method FN, and its wrapper NAME##Registry.
#define JSB_BIND_METHOD(NAME, FN) JSB_BIND_METHOD_OPTIONAL(NAME, FN, 0)

// As JSB_BIND_METHOD, with the last OPTIONAL arguments optional.
#define JSB_BIND_METHOD_OPTIONAL(NAME, FN, OPTIONAL)                                                  \
    static bool NAME(se::State& s) { return jsb::callMethod<FN, OPTIONAL>(s, {#NAME, __FILE__, __LINE__}); } \
    SE_FUNC_ENTRY(NAME)
