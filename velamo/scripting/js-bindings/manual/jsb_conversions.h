#pragma once

// Conversions between script values and native values: seval_to_<type> and <type>_to_seval.
// From script: false means not converted (numbers give 0, containers are emptied). To script:
// false only when a nested element fails. Engine thread only.

#include "base/VLData.h"
#include "base/VLRef.h"
#include "base/VLValue.h"
#include "extensions/assets-manager/Manifest.h"
#include "math/VLGeometry.h"
#include "math/Vec4.h"
#include "network/VLDownloader.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

#include <cassert>
#include <string>
#include <type_traits>
#include <vector>

bool seval_to_int32(const se::Value& v, int32_t* ret);
bool seval_to_uint32(const se::Value& v, uint32_t* ret);
bool seval_to_uint16(const se::Value& v, uint16_t* ret);
bool seval_to_ulong(const se::Value& v, unsigned long* ret);
bool seval_to_float(const se::Value& v, float* ret);
bool seval_to_double(const se::Value& v, double* ret);
bool seval_to_boolean(const se::Value& v, bool* ret);
bool seval_to_std_string(const se::Value& v, std::string* ret);
bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret);
bool seval_to_ccvalue(const se::Value& v, velamo::Value* ret);
bool seval_to_ccvaluemap(const se::Value& v, velamo::ValueMap* ret);
bool seval_to_ccvaluevector(const se::Value& v, velamo::ValueVector* ret);
bool seval_to_Data(const se::Value& v, velamo::Data* ret);
// All three properties must be there with their kinds; otherwise the hints become {0, 0, ""}.
bool seval_to_DownloaderHints(const se::Value& v, velamo::network::DownloaderHints* ret);

bool int32_to_seval(int32_t v, se::Value* ret);
bool uint32_to_seval(uint32_t v, se::Value* ret);
bool boolean_to_seval(bool v, se::Value* ret);
bool float_to_seval(float v, se::Value* ret);
bool double_to_seval(double v, se::Value* ret);
bool long_to_seval(long v, se::Value* ret);
bool longlong_to_seval(long long v, se::Value* ret);
bool std_string_to_seval(const std::string& v, se::Value* ret);
bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* ret);
bool ccvalue_to_seval(const velamo::Value& v, se::Value* ret);
bool ccvaluevector_to_seval(const velamo::ValueVector& v, se::Value* ret);
bool ccvaluemap_to_seval(const velamo::ValueMap& v, se::Value* ret);
bool ccvaluemapintkey_to_seval(const velamo::ValueMapIntKey& v, se::Value* ret);
bool Data_to_seval(const velamo::Data& v, se::Value* ret);
bool Vec4_to_seval(const velamo::Vec4& v, se::Value* ret);
bool Size_to_seval(const velamo::Size& v, se::Value* ret);
bool DownloadTask_to_seval(const velamo::network::DownloadTask& v, se::Value* ret);
bool ManifestAsset_to_seval(const velamo::extension::ManifestAsset& v, se::Value* ret);

namespace se {
namespace internal {

// Whether a script object bound to a native pointer may be used as a T: it must be an instance of
// the script class registered for T (or of a class inheriting from it). Types without a registered
// class are not checked.
template <typename T>
bool boundAsType(Object* obj) {
    using Native = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_void_v<Native>) {
        return true;
    } else {
        if (JSBClassType::__jsbClassTypeMap == nullptr) {
            return true;
        }
        auto it = JSBClassType::__jsbClassTypeMap->find(typeid(Native).name());
        if (it == JSBClassType::__jsbClassTypeMap->end()) {
            return true;
        }
        return obj->_getClass() != nullptr && it->second->hasInstance(obj->_getJSObject());
    }
}

} // namespace internal
} // namespace se

// The native pointer bound to a script object; null (true) for null or undefined.
template <typename T>
bool seval_to_native_ptr(const se::Value& v, T* ret) {
    static_assert(std::is_pointer_v<T>, "T must be a pointer type");
    assert(ret != nullptr);
    *ret = nullptr;
    if (!v.isObject()) {
        return v.isNullOrUndefined();
    }
    se::Object* obj = v.toObject();
    void* ptr = obj->getPrivateData();
    // A pointer of another class would be used as the wrong type: refuse it.
    if (ptr == nullptr || !se::internal::boundAsType<T>(obj)) {
        return false;
    }
    *ret = static_cast<T>(ptr);
    return true;
}

namespace se {
namespace internal {

// The object bound to vp, or a new one of the class registered for its type; true when new.
template <typename T>
bool bindNativePtr(T* vp, Value* ret, bool* isReturnCachedValue) {
    auto* nativePtr = const_cast<std::remove_const_t<T>*>(vp);
    auto it = NativePtrToObjectMap::find(nativePtr);
    if (it != NativePtrToObjectMap::end()) {
        if (isReturnCachedValue != nullptr) {
            *isReturnCachedValue = true;
        }
        ret->setObject(it->second);
        return false;
    }
    Class* cls = JSBClassType::findClass(vp);
    assert(cls != nullptr);
    Object* obj = Object::createObjectWithClass(cls);
    ret->setObject(obj, true);
    obj->setPrivateData(nativePtr);
    if (isReturnCachedValue != nullptr) {
        *isReturnCachedValue = false;
    }
    return true;
}

} // namespace internal
} // namespace se

// The one script object of a native object, made and bound on first use; a velamo::Ref is
// retained once by that binding (its class finalizer releases it).
template <typename T>
bool native_ptr_to_seval(T* vp, se::Value* ret, bool* isReturnCachedValue = nullptr) {
    assert(ret != nullptr);
    if (vp == nullptr) {
        ret->setNull();
        return true;
    }
    const bool created = se::internal::bindNativePtr(vp, ret, isReturnCachedValue);
    if constexpr (std::is_base_of_v<velamo::Ref, std::remove_const_t<T>>) {
        if (created) {
            const_cast<std::remove_const_t<T>*>(vp)->retain();
        }
    }
    return true;
}

// As native_ptr_to_seval for a type that is not reference-counted, with the object rooted for
// good (until the engine's clean-up).
template <typename T>
bool native_ptr_to_rooted_seval(T* vp, se::Class* cls, se::Value* ret, bool* isReturnCachedValue = nullptr) {
    assert(ret != nullptr);
    if (vp == nullptr) {
        ret->setNull();
        return true;
    }
    auto* nativePtr = const_cast<std::remove_const_t<T>*>(vp);
    se::Object* obj = nullptr;
    auto it = se::NativePtrToObjectMap::find(nativePtr);
    if (it != se::NativePtrToObjectMap::end()) {
        obj = it->second;
        assert(obj->isRooted());
        if (isReturnCachedValue != nullptr) {
            *isReturnCachedValue = true;
        }
    } else {
        assert(cls != nullptr);
        obj = se::Object::createObjectWithClass(cls);
        obj->root();
        obj->setPrivateData(nativePtr);
        if (isReturnCachedValue != nullptr) {
            *isReturnCachedValue = false;
        }
    }
    ret->setObject(obj);
    return true;
}
