#pragma once

#include <cstddef>
#include <unordered_map>

namespace se {

class Object;

// A map from native pointers to Value for the whole process, made by init() at engine init and
// dropped by destroy() at the end of cleanup; every other function needs it made. Derived names
// the map, so each one has storage of its own.
template <typename Derived, typename Value>
class NativePtrMap {
public:
    using Map = std::unordered_map<void*, Value>;

    static bool init();
    static void destroy();
    static typename Map::iterator find(void* nativeObj);
    static typename Map::iterator end();
    static typename Map::iterator erase(typename Map::iterator it);
    static void clear();
    static size_t size();
    static const Map* instance();

protected:
    static Map& map();

private:
    static Map* s_map;
};

// Native pointer -> the se::Object bound to it. An entry stands for the bound object's creation
// reference.
class NativePtrToObjectMap : public NativePtrMap<NativePtrToObjectMap, Object*> {
public:
    // Keeps an existing entry for the pointer.
    static void emplace(void* nativeObj, Object* seObj);
};

// Native objects of classes not derived from velamo::Ref that a script constructor allocated:
// only these are deleted by their class finalizer.
class NonRefNativePtrCreatedByCtorMap : public NativePtrMap<NonRefNativePtrCreatedByCtorMap, bool> {
public:
    static void emplace(void* nativeObj);
};

extern template class NativePtrMap<NativePtrToObjectMap, Object*>;
extern template class NativePtrMap<NonRefNativePtrCreatedByCtorMap, bool>;

} // namespace se
