#pragma once

#include <cstddef>
#include <unordered_map>

namespace se {

class Object;

// Native pointer -> the se::Object bound to it. Exists from engine init to the end of cleanup;
// an entry stands for the bound object's creation reference.
class NativePtrToObjectMap {
public:
    using Map = std::unordered_map<void*, Object*>;

    static bool init();
    static void destroy();
    // Keeps an existing entry for the pointer.
    static void emplace(void* nativeObj, Object* seObj);
    static Map::iterator find(void* nativeObj);
    static Map::iterator end();
    static Map::iterator erase(Map::iterator it);
    static void clear();
    static size_t size();
    static const Map* instance();

private:
    static Map* __nativePtrToObjectMap;
};

// Native objects of classes not derived from velamo::Ref that a script constructor allocated:
// only these are deleted by their class finalizer.
class NonRefNativePtrCreatedByCtorMap {
public:
    using Map = std::unordered_map<void*, bool>;

    static bool init();
    static void destroy();
    static void emplace(void* nativeObj);
    static Map::iterator find(void* nativeObj);
    static Map::iterator end();
    static Map::iterator erase(Map::iterator it);
    static void clear();
    static size_t size();

private:
    static Map* __nonRefNativeObjectCreatedByCtorMap;
};

} // namespace se
