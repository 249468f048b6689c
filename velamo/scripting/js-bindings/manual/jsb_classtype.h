#pragma once

#include <cassert>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace se {
class Class;
}

// Which script class wraps which native type, by the type's run-time type name. Exists for one
// run of the engine (created by a before-init hook, destroyed by an after-cleanup hook).
class JSBClassType {
public:
    static bool init();
    static void destroy();

    template <typename T>
    static void registerClass(se::Class* cls) {
        const std::string typeName = typeid(T).name();
        assert(__jsbClassTypeMap->find(typeName) == __jsbClassTypeMap->end());
        __jsbClassTypeMap->emplace(typeName, cls);
    }

    // The class of the object's dynamic type, else of T, else null.
    template <typename T>
    static se::Class* findClass(const T* nativeObj) {
        auto it = __jsbClassTypeMap->find(typeid(*nativeObj).name());
        if (it == __jsbClassTypeMap->end()) {
            it = __jsbClassTypeMap->find(typeid(T).name());
        }
        return it != __jsbClassTypeMap->end() ? it->second : nullptr;
    }

    static std::unordered_map<std::string, se::Class*>* __jsbClassTypeMap;
};
