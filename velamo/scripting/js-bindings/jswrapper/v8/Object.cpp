/*
 * Wraps script objects for native code: each Object holds a handle to one V8 object and turns
 * property access, calls, arrays, buffers and JSON into V8 operations. The creation functions all
 * go through _createJSObject and init, which record the new Object in __objectMap while that map
 * exists. setPrivateData ties an Object to a native pointer through NativePtrToObjectMap, and that
 * binding ends in nativeObjectFinalizeHook or, for those left over, in cleanup. setup and
 * setIsolate must run before the first Object is made, since creation uses the isolate and cleanup
 * reaches only the Objects recorded in the map. Failures are returned as false or null, in some
 * cases with a printed message.
 */
#include "Object.h"

#include "../MappingUtils.h"
#include "Class.h"
#include "HelperMacros.h"
#include "RecyclingAllocator.h"
#include "ScriptEngine.h"
#include "Utils.h"
#include "YoungCollectionPacer.h"

#include <v8-array-buffer.h>
#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-json.h>
#include <v8-primitive.h>
#include <v8-typed-array.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace se {

// Null before setup and after cleanup. init and the destructor test for that, so an Object may be
// destroyed after the engine has gone.
std::unordered_map<Object*, void*>* __objectMap = nullptr;

namespace {

v8::Isolate* __isolate = nullptr;

// Names never change while the engine runs; an unmakeable one is an empty handle.
v8::MaybeLocal<v8::String> makeName(const char* name) {
    return v8::String::NewFromUtf8(__isolate, name, v8::NewStringType::kNormal);
}

// V8 gives an empty handle when no context is entered, so the methods using this must run inside
// one. call passes the engine's context to the function it invokes instead.
v8::Local<v8::Context> currentContext() { return __isolate->GetCurrentContext(); }

// Any thread: V8 releases collected buffers on its sweeper threads.
void giveBackBytes(void* data, size_t byteLength, void* allocator) {
    // The third argument is the allocator that was handed to NewBackingStore, so that allocator
    // must outlive every buffer made over its bytes.
    static_cast<internal::RecyclingAllocator*>(allocator)->Free(data, byteLength);
}

// A new buffer of byteLength bytes that `fill` writes whole. They go into uncleared bytes of the
// engine's allocator, as every byte is written at once: clearing them first would cost as much
// again for the large bitmaps handed to scripts.
v8::Local<v8::ArrayBuffer> newArrayBuffer(size_t byteLength, const Object::FillBytes& fill) {
    // With no bytes to write, fill is not called and neither the pacer nor the allocator is
    // involved.
    if (byteLength == 0) {
        return v8::ArrayBuffer::New(__isolate, 0);
    }
    ScriptEngine* engine = ScriptEngine::getInstance();
    engine->youngCollectionPacer().beforeBuffer(byteLength);
    internal::RecyclingAllocator& allocator = engine->arrayBufferAllocator();
    void* bytes = allocator.AllocateUninitialized(byteLength);
    // When the allocator has no bytes to give, V8 allocates the buffer itself. It comes cleared,
    // and fill then writes over it, so the caller gets the same contents either way.
    if (bytes == nullptr) {
        v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(__isolate, byteLength);
        fill(static_cast<unsigned char*>(buffer->Data()));
        return buffer;
    }
    fill(static_cast<unsigned char*>(bytes));
    // From here the store owns the bytes: V8 calls giveBackBytes with them once the last reference
    // to the store is gone, so nothing else may free them.
    std::shared_ptr<v8::BackingStore> store(
        v8::ArrayBuffer::NewBackingStore(bytes, byteLength, giveBackBytes, &allocator));
    return v8::ArrayBuffer::New(__isolate, std::move(store));
}

// A new buffer of byteLength bytes holding a copy of `data` (zeros without data).
v8::Local<v8::ArrayBuffer> newArrayBuffer(const void* data, size_t byteLength) {
    // V8 clears buffers it allocates itself, which gives the promised zeros.
    if (data == nullptr) {
        return v8::ArrayBuffer::New(__isolate, byteLength);
    }
    // The copy is made before this returns, so data needs to stay valid only for the length of the
    // call.
    return newArrayBuffer(byteLength, [data, byteLength](unsigned char* out) { std::memcpy(out, data, byteLength); });
}

} // namespace

Object::Object()
    : _class(nullptr),
      _rootCount(0),
      _privateData(nullptr),
      _finalizeCb(nullptr),
      _privateRecord(nullptr),
      _typedArray(-1) {}

// However often root was called, the wrap holds a single reference for it, so one unref is enough
// here. After cleanup the count is 0 and the map is null, and neither step runs.
Object::~Object() {
    if (_rootCount > 0) {
        _obj.unref();
    }
    if (__objectMap != nullptr) {
        __objectMap->erase(this);
    }
}

// The finalize hook is set on every wrap, whether or not a native pointer is ever bound; the hook
// itself sorts out the unbound ones. An Object is initialised once, which the assert checks
// through the map.
void Object::init(Class* cls, v8::Local<v8::Object> obj) {
    _class = cls;
    _obj.init(obj);
    _obj.setFinalizeCallback(nativeObjectFinalizeHook);
    if (__objectMap != nullptr) {
        assert(__objectMap->find(this) == __objectMap->end());
        __objectMap->emplace(this, nullptr);
    }
}

Object* Object::_createJSObject(Class* cls, v8::Local<v8::Object> obj) {
    Object* ret = new Object();
    ret->init(cls, obj);
    return ret;
}

Object* Object::createPlainObject() { return _createJSObject(nullptr, v8::Object::New(__isolate)); }

// Only the length is set: for 3 the script sees an array of length 3 whose elements are still
// holes.
Object* Object::createArrayObject(size_t length) {
    return _createJSObject(nullptr, v8::Array::New(__isolate, static_cast<int>(length)));
}

Object* Object::createArrayBufferObject(const void* data, size_t byteLength) {
    return _createJSObject(nullptr, newArrayBuffer(data, byteLength));
}

namespace {

// The view of `type` over the whole of `buffer`; empty for NONE and UINT8_CLAMPED.
v8::Local<v8::Object> newTypedArray(Object::TypedArrayType type, v8::Local<v8::ArrayBuffer> buffer,
                                    size_t byteLength) {
    using Type = Object::TypedArrayType;
    // V8 takes the view's length in elements, not bytes, so the byte count is divided by the
    // element size and rounded down. For INT32, 12 bytes give 3 elements, while 10 bytes give 2
    // and leave the last 2 bytes reachable only through the buffer.
    switch (type) {
    case Type::INT8:
        return v8::Int8Array::New(buffer, 0, byteLength);
    case Type::INT16:
        return v8::Int16Array::New(buffer, 0, byteLength / 2);
    case Type::INT32:
        return v8::Int32Array::New(buffer, 0, byteLength / 4);
    case Type::UINT8:
        return v8::Uint8Array::New(buffer, 0, byteLength);
    case Type::UINT16:
        return v8::Uint16Array::New(buffer, 0, byteLength / 2);
    case Type::UINT32:
        return v8::Uint32Array::New(buffer, 0, byteLength / 4);
    case Type::FLOAT32:
        return v8::Float32Array::New(buffer, 0, byteLength / 4);
    case Type::FLOAT64:
        return v8::Float64Array::New(buffer, 0, byteLength / 8);
    // Both creation functions turn these types away through typedArrayTypeRefused before they get
    // here.
    default:
        return {};
    }
}

// The types no view is made for, with their report.
bool typedArrayTypeRefused(Object::TypedArrayType type) {
    if (type == Object::TypedArrayType::NONE) {
        std::fprintf(stderr, "Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!");
        std::fflush(stderr);
        return true;
    }
    if (type == Object::TypedArrayType::UINT8_CLAMPED) {
        std::fprintf(stderr, "Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!");
        std::fflush(stderr);
        return true;
    }
    return false;
}

} // namespace

Object* Object::createTypedArray(TypedArrayType type, const void* data, size_t byteLength) {
    if (typedArrayTypeRefused(type)) {
        return nullptr;
    }
    return _createJSObject(nullptr, newTypedArray(type, newArrayBuffer(data, byteLength), byteLength));
}

Object* Object::createTypedArrayFilledBy(TypedArrayType type, size_t byteLength, const FillBytes& fill) {
    // The test comes before the buffer is made, so a refused type allocates nothing and never runs
    // fill.
    if (typedArrayTypeRefused(type)) {
        return nullptr;
    }
    return _createJSObject(nullptr, newTypedArray(type, newArrayBuffer(byteLength, fill), byteLength));
}

Object* Object::createJSONObject(const std::string& jsonStr) {
    v8::Local<v8::String> text;
    // The size is passed along, so the text is not cut at a zero byte inside it.
    if (!v8::String::NewFromUtf8(__isolate, jsonStr.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(jsonStr.size()))
             .ToLocal(&text)) {
        return nullptr;
    }
    v8::Local<v8::Value> parsed;
    // A lone number, string, boolean or null is no object to wrap: refused like bad text.
    if (!v8::JSON::Parse(currentContext(), text).ToLocal(&parsed) || !parsed->IsObject()) {
        return nullptr;
    }
    return _createJSObject(nullptr, parsed.As<v8::Object>());
}

Object* Object::createObjectWithClass(Class* cls) {
    return _createJSObject(cls, Class::_createJSObjectWithClass(cls));
}

Object* Object::createObjectWithClass(Class* cls, const std::vector<NamedFunction>& functions) {
    // Only the name pointers are copied, so the strings in functions must stay valid throughout.
    // The order is kept, as it decides the order of the object's properties.
    std::vector<const char*> names;
    names.reserve(functions.size());
    for (const NamedFunction& function : functions) {
        names.push_back(function.name);
    }
    v8::Local<v8::Object> jsobj = Class::_createJSObjectWithClass(cls, names);
    if (jsobj.IsEmpty()) {
        return nullptr;
    }
    Object* obj = _createJSObject(cls, jsobj);
    // Storing into properties the object already has keeps its shape; the functions are made as
    // defineFunction makes them, nameless, which templates would not give.
    for (const NamedFunction& function : functions) {
        // One failure gives up the whole object: its only reference is dropped and the caller gets
        // null, never an instance with some functions still undefined.
        if (!obj->defineFunction(function.name, function.callback)) {
            obj->decRef();
            return nullptr;
        }
    }
    return obj;
}

Object* Object::getObjectWithPtr(void* ptr) {
    auto it = NativePtrToObjectMap::find(ptr);
    if (it == NativePtrToObjectMap::end()) {
        return nullptr;
    }
    it->second->incRef();
    return it->second;
}

// Deleting an earlier map frees only the records, not the Objects named in it. Objects created
// before this call are not recorded, and cleanup would not release their handles.
void Object::setup() {
    delete __objectMap;
    __objectMap = new std::unordered_map<Object*, void*>();
}

void Object::setIsolate(v8::Isolate* isolate) { __isolate = isolate; }

// A callback set on the Object itself wins over the one of its class, and only one of them runs.
// With neither, the native object is left alone.
void Object::finalizeBinding(void* nativeObj) {
    if (_finalizeCb != nullptr) {
        _finalizeCb(nativeObj);
    } else if (_class != nullptr && _class->_getFinalizeFunction() != nullptr) {
        _class->_getFinalizeFunction()(nativeObj);
    }
}

// Works in two passes: first the bound Objects are finalized and released, then the handles of all
// Objects still recorded are disposed of. Classes must still exist while this runs, because both
// passes read _class.
void Object::cleanup() {
    // A finalizer may bind or convert objects: walk a copy, clear the map afterwards.
    std::vector<std::pair<void*, Object*>> bindings;
    if (NativePtrToObjectMap::instance() != nullptr) {
        bindings.assign(NativePtrToObjectMap::instance()->begin(), NativePtrToObjectMap::instance()->end());
    }
    for (auto& [nativeObj, obj] : bindings) {
        obj->finalizeBinding(nativeObj);
        if (obj->_privateRecord != nullptr) {
            std::free(obj->_privateRecord);
            obj->_privateRecord = nullptr;
        }
        // setPrivateData adds no reference, so this gives up one the Object already had, just as
        // nativeObjectFinalizeHook does. An Object that native code still holds survives and is
        // met again in the second pass.
        obj->decRef();
    }
    NativePtrToObjectMap::clear();
    NonRefNativePtrCreatedByCtorMap::clear();

    if (__objectMap != nullptr) {
        std::vector<Object*> holders;
        for (auto& entry : *__objectMap) {
            Object* obj = entry.first;
            // These Objects may outlive the isolate. With the handle disposed of and the count at
            // 0, their destructor no longer calls unref on the wrap.
            obj->_obj.dispose();
            obj->_rootCount = 0;
            // Holders are only collected here and released after the loop: decRef can delete an
            // Object, whose destructor erases its entry from __objectMap and would invalidate the
            // iterator in use.
            if (obj->_class != nullptr && std::strcmp(obj->_class->getName(), "__PrivateData") == 0) {
                holders.push_back(obj);
            }
        }
        for (Object* holder : holders) {
            holder->decRef();
        }
        delete __objectMap;
        __objectMap = nullptr;
    }
    __isolate = nullptr;
}

// Ends the binding of one native pointer. A null pointer, or one without an entry in the map, is
// ignored, so an Object that was never bound passes through without effect.
void Object::nativeObjectFinalizeHook(void* nativeObj) {
    if (nativeObj == nullptr) {
        return;
    }
    auto it = NativePtrToObjectMap::find(nativeObj);
    if (it == NativePtrToObjectMap::end()) {
        return;
    }
    Object* obj = it->second;
    assert(obj->_finalizeCb != nullptr || obj->_class != nullptr);
    // The finalizer must run before decRef, which may delete obj and with it the callback that
    // finalizeBinding reads.
    obj->finalizeBinding(nativeObj);
    obj->decRef();
    // The finalizer may have changed the map: look the entry up again rather than keep the iterator.
    it = NativePtrToObjectMap::find(nativeObj);
    // obj may be gone by now, so only its address is compared. If the finalizer led to a new
    // binding under the same native address, the entry names another Object and has to stay.
    if (it != NativePtrToObjectMap::end() && it->second == obj) {
        NativePtrToObjectMap::erase(it);
    }
}

bool Object::getProperty(const char* name, Value* data) {
    assert(data != nullptr);
    // Cleared first, so every failing return below leaves undefined in data rather than an older
    // value.
    data->setUndefined();
    v8::HandleScope scope(__isolate);
    v8::Local<v8::Object> obj = _getJSObject();
    if (obj.IsEmpty()) {
        return false;
    }
    v8::Local<v8::String> key;
    if (!makeName(name).ToLocal(&key)) {
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    // Tells a missing property from one that holds undefined: the first returns false, the second
    // true with undefined in data. Inherited properties count as present.
    if (!obj->Has(context, key).FromMaybe(false)) {
        return false;
    }
    v8::Local<v8::Value> result;
    if (!obj->Get(context, key).ToLocal(&result)) {
        return false;
    }
    // The result has to be converted before returning, as the local handles end with the scope
    // opened above.
    internal::jsToSeValue(__isolate, result, data);
    return true;
}

bool Object::setProperty(const char* name, const Value& data) {
    v8::Local<v8::String> key;
    if (!makeName(name).ToLocal(&key)) {
        return false;
    }
    v8::Local<v8::Value> value;
    if (!internal::seToJsValue(__isolate, data, &value)) {
        return false;
    }
    // Nothing means that the store threw, for instance in a script's setter.
    if (_getJSObject()->Set(currentContext(), key, value).IsNothing()) {
        std::printf("ERROR: %s, Set return nothing ...\n", "setProperty");
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool Object::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter) {
    v8::Local<v8::String> key;
    if (!makeName(name).ToLocal(&key)) {
        return false;
    }
    return _getJSObject()->SetAccessor(currentContext(), key, getter, setter).FromMaybe(false);
}

// Lists the object's own enumerable keys, without symbols. Names are added after whatever allKeys
// already holds, but a key that cannot be read empties the whole list before false is returned.
bool Object::getAllKeys(std::vector<std::string>* allKeys) const {
    assert(allKeys != nullptr);
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Array> keys;
    if (!_getJSObject()->GetOwnPropertyNames(context).ToLocal(&keys)) {
        return false;
    }
    for (uint32_t i = 0; i < keys->Length(); ++i) {
        v8::Local<v8::Value> key;
        if (!keys->Get(context, i).ToLocal(&key)) {
            allKeys->clear();
            return false;
        }
        Value keyValue;
        internal::jsToSeValue(__isolate, key, &keyValue);
        if (keyValue.isString()) {
            allKeys->push_back(keyValue.toString());
        } else if (keyValue.isNumber()) {
            // V8 hands over index keys as numbers, so the key 7 arrives as a number and is stored
            // as "7".
            allKeys->push_back(std::to_string(static_cast<uint64_t>(keyValue.toNumber())));
        }
    }
    return true;
}

bool Object::isFunction() const { return _getJSObject()->IsCallable(); }

// Converts the receiver and arguments, checks that none of them is empty, and only then enters the
// script. rval is written only on success, so after false it still holds what the caller put
// there.
bool Object::call(const ValueArray& args, Object* thisObject, Value* rval) {
    v8::Local<v8::Object> func = _getJSObject();
    if (func.IsEmpty()) {
        std::printf("Function object is released!\n");
        std::fflush(stdout);
        return false;
    }
    std::vector<v8::Local<v8::Value>> jsArgs;
    jsArgs.reserve(10);
    internal::seToJsArgs(__isolate, args, &jsArgs);

    // Without thisObject the receiver is undefined, which a non-strict script function sees as the
    // global object.
    v8::Local<v8::Value> receiver = v8::Undefined(__isolate);
    if (thisObject != nullptr) {
        receiver = thisObject->_getJSObject();
        if (receiver.IsEmpty()) {
            std::printf("This object is released!\n");
            std::fflush(stdout);
            return false;
        }
    }
    // jsArgs runs parallel to args, and an empty handle marks an argument that could not be
    // converted. V8 must not be given empty handles, so a single one stops the call.
    for (size_t i = 0; i < jsArgs.size(); ++i) {
        if (jsArgs[i].IsEmpty()) {
            if (args[i].isObject()) {
                std::printf("%s argv[%d] is released!\n", "call", static_cast<int>(i));
            } else {
                std::printf("%s argv[%d] can't be made into a script value!\n", "call", static_cast<int>(i));
            }
            std::fflush(stdout);
            return false;
        }
    }
    v8::Local<v8::Context> context = ScriptEngine::getInstance()->_getContext();
    v8::Local<v8::Value> result;
    if (!func->CallAsFunction(context, receiver, static_cast<int>(jsArgs.size()), jsArgs.data()).ToLocal(&result)) {
        SE_REPORT_ERROR("Invoking function (%p) failed!", static_cast<void*>(this));
        // The failure has been reported and is returned as false, so the exception is cleared here
        // rather than left for the next script call.
        ScriptEngine::getInstance()->clearException();
        return false;
    }
    if (rval != nullptr) {
        internal::jsToSeValue(__isolate, result, rval);
    }
    return true;
}

bool Object::defineFunction(const char* funcName, v8::FunctionCallback func) {
    v8::Local<v8::String> name;
    if (!makeName(funcName).ToLocal(&name)) {
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Function> function;
    if (!v8::FunctionTemplate::New(__isolate, func)->GetFunction(context).ToLocal(&function)) {
        return false;
    }
    return _getJSObject()->Set(context, name, function).FromMaybe(false);
}

bool Object::isArray() const { return _getJSObject()->IsArray(); }

// Reads the ordinary "length" property, boxes it as an object and converts that back to a number.
// The value in length counts only when true is returned: one failure sets it to 0, the others
// leave it as it was.
bool Object::getArrayLength(uint32_t* length) const {
    assert(isArray());
    assert(length != nullptr);
    v8::Local<v8::String> key;
    if (!makeName("length").ToLocal(&key)) {
        *length = 0;
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Value> value;
    v8::Local<v8::Object> boxed;
    if (!_getJSObject()->Get(context, key).ToLocal(&value) || !value->ToObject(context).ToLocal(&boxed)) {
        return false;
    }
    return boxed->Uint32Value(context).To(length);
}

// An index past the end is no failure: reading element 5 of a three-element array normally returns
// true with undefined. Unlike getProperty, a failure leaves data untouched.
bool Object::getArrayElement(uint32_t index, Value* data) const {
    assert(isArray());
    assert(data != nullptr);
    v8::Local<v8::Value> result;
    if (!_getJSObject()->Get(currentContext(), index).ToLocal(&result)) {
        return false;
    }
    internal::jsToSeValue(__isolate, result, data);
    return true;
}

bool Object::setArrayElement(uint32_t index, const Value& data) {
    assert(isArray());
    v8::Local<v8::Value> value;
    if (!internal::seToJsValue(__isolate, data, &value)) {
        return false;
    }
    // Writing past the end grows the array as in script: setting index 5 in an array of length 3
    // makes its length 6, with holes at 3 and 4.
    return _getJSObject()->Set(currentContext(), index, value).FromMaybe(false);
}

bool Object::isTypedArray() const {
    // Only the first question looks at the script object, so the handle must be alive then; later
    // answers come from the stored value.
    if (_typedArray < 0) {
        _typedArray = _getJSObject()->IsTypedArray() ? 1 : 0;
    }
    return _typedArray == 1;
}

bool Object::isArrayBuffer() const { return _getJSObject()->IsArrayBuffer(); }

bool Object::getTypedArrayData(uint8_t** ptr, size_t* length) const {
    assert(isTypedArray());
    // Data() is the start of the whole buffer, so the view's offset is added: a Float32Array of 4
    // elements at byte 16 gives the start plus 16 and a length of 16. Asking for Buffer() also
    // makes V8 move the bytes of a small array out of its own heap, where the collector could
    // relocate them.
    v8::Local<v8::TypedArray> view = _getJSObject().As<v8::TypedArray>();
    *ptr = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    *length = view->ByteLength();
    return true;
}

bool Object::getArrayBufferData(uint8_t** ptr, size_t* length) const {
    assert(isArrayBuffer());
    v8::Local<v8::ArrayBuffer> buffer = _getJSObject().As<v8::ArrayBuffer>();
    *ptr = static_cast<uint8_t*>(buffer->Data());
    *length = buffer->ByteLength();
    return true;
}

std::string Object::toString() const {
    v8::Local<v8::Object> obj = _getJSObject();
    // These kinds are converted by the script's own rules, so [1, 2] gives "1,2", and a toString
    // defined in script may run. Other objects get a fixed text without entering the script.
    if (obj->IsFunction() || obj->IsArray() || obj->IsTypedArray()) {
        v8::String::Utf8Value text(__isolate, obj);
        // The text is null when the conversion threw, and the result is then empty.
        return *text != nullptr ? std::string(*text, static_cast<size_t>(text.length())) : std::string();
    }
    if (obj->IsArrayBuffer()) {
        return "[object ArrayBuffer]";
    }
    return "[object Object]";
}

// The checks come first, then the script object, then the map and the cached pointer, so a refusal
// at any step leaves no binding behind. No reference is added: the binding relies on one the
// Object already has, which is given up when the binding ends.
bool Object::setPrivateData(void* data) {
    if (data == nullptr) {
        return false;
    }
    if (getPrivateData() != nullptr || NativePtrToObjectMap::find(data) != NativePtrToObjectMap::end()) {
        SE_REPORT_ERROR("Object %p is bound already or native object %p is bound elsewhere: binding refused",
                        static_cast<void*>(this), data);
        return false;
    }
    // Also fills _privateRecord, which cleanup frees for bindings still in place at the end.
    if (!internal::setPrivate(__isolate, _obj, data, &_privateRecord)) {
        SE_REPORT_ERROR("The script object refused to carry native object %p", data);
        return false;
    }
    NativePtrToObjectMap::emplace(data, this);
    _privateData = data;
    return true;
}

// The pointer is cached once found. Until then each call asks the script object, so an Object
// wrapping a script object that already carries a pointer finds it too.
void* Object::getPrivateData() {
    if (_privateData == nullptr) {
        v8::Local<v8::Object> obj = _getJSObject();
        if (!obj.IsEmpty()) {
            _privateData = internal::getPrivate(__isolate, obj);
        }
    }
    return _privateData;
}

// Calls nest, and only the first takes a reference on the wrap: after two calls of root, one
// unroot keeps the object rooted and the second releases it.
void Object::root() {
    if (_rootCount == 0) {
        _obj.ref();
    }
    ++_rootCount;
}

void Object::unroot() {
    // An unroot without a matching root does nothing, which keeps the unsigned count from wrapping
    // below 0.
    if (_rootCount > 0) {
        --_rootCount;
        if (_rootCount == 0) {
            _obj.unref();
        }
    }
}

void Object::_setFinalizeCallback(FinalizeFunc finalizeCb) {
    assert(finalizeCb != nullptr);
    _finalizeCb = finalizeCb;
}

bool Object::attachObject(Object* child) { return callNativeRefFunction("registerNativeRef", child); }

bool Object::detachObject(Object* child) { return callNativeRefFunction("unregisterNativeRef", child); }

// Looks up jsb and the function on the global object at every call, so whatever the scripts have
// installed at that moment is used. A missing jsb or function gives false.
bool Object::callNativeRefFunction(const char* funcName, Object* child) {
    if (child == nullptr) {
        return false;
    }
    Object* global = ScriptEngine::getInstance()->getGlobalObject();
    if (global == nullptr) {
        return false;
    }
    Value jsbValue;
    if (!global->getProperty("jsb", &jsbValue) || !jsbValue.isObject()) {
        return false;
    }
    Value funcValue;
    if (!jsbValue.toObject()->getProperty(funcName, &funcValue) || !funcValue.isObject()) {
        return false;
    }
    ValueArray args;
    // The order matters to the script function: the owner comes first, then the child.
    args.emplace_back(this, false);
    args.emplace_back(child, false);
    funcValue.toObject()->call(args, global);
    // True means that the function was found and the call attempted. An exception inside it is
    // reported by call and does not change this result.
    return true;
}

// Makes a new local handle each time, so a handle scope must be open. getProperty opens its own;
// the other methods here rely on the caller's. The handle can be empty once the script object has
// been released, which is why several callers test it.
v8::Local<v8::Object> Object::_getJSObject() const { return _obj.handle(__isolate); }

} // namespace se
