#pragma once

// A native class of the closed registry with its class methods and, for lookups only, its
// instance methods. A method is added from a C++ function; its signature's type encodings are
// derived from the function's types, so the table cannot disagree with the code.

#include "shim/objc/Invocation.h"
#include "shim/objc/MethodSignature.h"
#include "shim/objc/Selector.h"
#include "shim/objc/TypeEncoding.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace shim::objc {

class Class {
public:
    using Implementation = std::function<void(Invocation&)>;

    explicit Class(std::string name) : _name(std::move(name)) {}
    const std::string& name() const { return _name; }

    // False (and nothing added) when the selector's colons do not match the parameter count or
    // the selector is already taken.
    template <typename R, typename... A>
    bool addClassMethod(const std::string& selector, R (*function)(A...)) {
        return add(&_classMethods, selector, function);
    }
    template <typename R, typename... A>
    bool addInstanceMethod(const std::string& selector, R (*function)(A...)) {
        return add(&_instanceMethods, selector, function);
    }

    // Class methods only; null when the class has none for the selector.
    const MethodSignature* methodSignatureForSelector(const Selector& selector) const;
    const MethodSignature* instanceMethodSignatureForSelector(const Selector& selector) const;
    const Implementation* classMethodImplementation(const Selector& selector) const;

private:
    struct Method {
        MethodSignature signature;
        Implementation implementation;
    };
    using MethodTable = std::map<Selector, Method>;

    template <typename T>
    static constexpr bool crossesRuntime = std::is_same_v<T, Id> || std::is_arithmetic_v<T>;

    template <typename R>
    static size_t returnLength() {
        if constexpr (std::is_void_v<R>) {
            return 0;
        } else {
            return sizeof(R);
        }
    }

    template <typename R, typename... A, size_t... I>
    static void call(Invocation& invocation, R (*function)(A...), std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            function(invocation.argument<A>(I + 2)...);
        } else {
            invocation.setReturnValue<R>(function(invocation.argument<A>(I + 2)...));
        }
        (void)invocation; // unused for methods without arguments or result
    }

    template <typename R, typename... A>
    bool add(MethodTable* table, const std::string& name, R (*function)(A...)) {
        static_assert((crossesRuntime<A> && ...), "parameters are object references or scalars");
        const Selector selector{name};
        if (name.empty() || selector.parameterCount() != sizeof...(A) || table->count(selector) != 0) {
            return false;
        }
        MethodSignature signature(Encoding<R>::value, returnLength<R>(), {"@", ":", Encoding<A>::value...});
        Implementation implementation = [function](Invocation& invocation) {
            call(invocation, function, std::index_sequence_for<A...>{});
        };
        table->emplace(selector, Method{std::move(signature), std::move(implementation)});
        return true;
    }

    static const Method* find(const MethodTable& table, const Selector& selector);

    std::string _name;
    MethodTable _classMethods;
    MethodTable _instanceMethods;
};

} // namespace shim::objc
