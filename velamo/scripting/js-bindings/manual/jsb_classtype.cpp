/*
 * Holds the one shared map from type names to script classes; init keeps an existing map, and
 * destroy resets the pointer so init can run again.
 */
#include "jsb_classtype.h"

#include <new>

std::unordered_map<std::string, se::Class*>* JSBClassType::__jsbClassTypeMap = nullptr;

bool JSBClassType::init() {
    if (__jsbClassTypeMap == nullptr) {
        __jsbClassTypeMap = new (std::nothrow) std::unordered_map<std::string, se::Class*>();
    }
    return __jsbClassTypeMap != nullptr;
}

void JSBClassType::destroy() {
    delete __jsbClassTypeMap;
    __jsbClassTypeMap = nullptr;
}
