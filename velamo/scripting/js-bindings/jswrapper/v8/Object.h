#pragma once

#include "../RefCounter.h"
#include "../Value.h"
#include "ObjectWrap.h"

#include <v8-function-callback.h>
#include <v8-object.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace se {

class Class;

namespace internal {
struct PrivateData;
}

// The wrapper's handle to one script object. Creation functions return one reference owned by the
// caller. Engine thread only.
class Object final : public RefCounter {
public:
    enum class TypedArrayType {
        NONE,
        INT8,
        INT16,
        INT32,
        UINT8,
        UINT8_CLAMPED,
        UINT16,
        UINT32,
        FLOAT32,
        FLOAT64
    };

    using FinalizeFunc = void (*)(void* nativeObj);

    static Object* createPlainObject();
    static Object* createArrayObject(size_t length);
    // A null data pointer gives zero bytes.
    static Object* createArrayBufferObject(const void* data, size_t byteLength);
    // A view from offset 0 over a new buffer; null for NONE and UINT8_CLAMPED.
    static Object* createTypedArray(TypedArrayType type, const void* data, size_t byteLength);
    // Writes every one of the buffer's bytes at `out`.
    using FillBytes = std::function<void(unsigned char* out)>;
    // As createTypedArray, with bytes that `fill` writes straight into the new buffer: bytes made
    // natively reach the script with one copy instead of two.
    static Object* createTypedArrayFilledBy(TypedArrayType type, size_t byteLength, const FillBytes& fill);
    // Null when the text does not parse or is not an object or array.
    static Object* createJSONObject(const std::string& jsonStr);
    static Object* createObjectWithClass(Class* cls);
    struct NamedFunction {
        const char* name;
        v8::FunctionCallback callback;
    };
    // An instance of `cls` carrying `functions` as its own properties, in their order, as
    // defineFunction defines them. The object is shaped for all of them at once, so its properties
    // stay fast however many there are: defined one by one on a plain object, more than about a
    // hundred turn it into a dictionary, probed by name at every access. Null when it cannot be made.
    static Object* createObjectWithClass(Class* cls, const std::vector<NamedFunction>& functions);
    static Object* _createJSObject(Class* cls, v8::Local<v8::Object> obj);
    // The object bound to the pointer with one reference added for the caller, or null.
    static Object* getObjectWithPtr(void* ptr);

    static void setup();
    static void setIsolate(v8::Isolate* isolate);
    // Finalizes every binding left, releases every script handle (engine clean-up).
    static void cleanup();
    static void nativeObjectFinalizeHook(void* nativeObj);

    bool getProperty(const char* name, Value* data);
    bool setProperty(const char* name, const Value& data);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter);
    bool getAllKeys(std::vector<std::string>* allKeys) const;

    bool isFunction() const;
    bool call(const ValueArray& args, Object* thisObject, Value* rval = nullptr);
    bool defineFunction(const char* funcName, v8::FunctionCallback func);

    bool isArray() const;
    bool getArrayLength(uint32_t* length) const;
    bool getArrayElement(uint32_t index, Value* data) const;
    bool setArrayElement(uint32_t index, const Value& data);

    bool isTypedArray() const;
    bool isArrayBuffer() const;
    // Pointers into the engine's buffer, valid within the current native call.
    bool getTypedArrayData(uint8_t** ptr, size_t* length) const;
    bool getArrayBufferData(uint8_t** ptr, size_t* length) const;

    std::string toString() const;

    // Binds a native pointer once; false (nothing changes) when already bound, when the pointer is
    // bound elsewhere, or when the script object refuses the holder property.
    bool setPrivateData(void* data);
    void* getPrivateData();

    void root();
    void unroot();
    bool isRooted() const { return _rootCount > 0; }

    void _setFinalizeCallback(FinalizeFunc finalizeCb);

    // Ties child's life to this object through the scripts' jsb.registerNativeRef.
    bool attachObject(Object* child);
    bool detachObject(Object* child);

    Class* _getClass() const { return _class; }
    v8::Local<v8::Object> _getJSObject() const;
    ObjectWrap& _getWrap() { return _obj; }

private:
    Object();
    ~Object() override;

    void init(Class* cls, v8::Local<v8::Object> obj);
    bool callNativeRefFunction(const char* funcName, Object* child);
    void finalizeBinding(void* nativeObj);

    Class* _class;
    mutable ObjectWrap _obj;
    uint32_t _rootCount;
    void* _privateData;
    FinalizeFunc _finalizeCb;
    internal::PrivateData* _privateRecord;
    // Whether the script object is a typed array (-1 before the first question): bindings ask on
    // every call, and a script object never changes its kind.
    mutable int8_t _typedArray;
};

// Every live se::Object while the engine runs (values unused).
extern std::unordered_map<Object*, void*>* __objectMap;

} // namespace se
