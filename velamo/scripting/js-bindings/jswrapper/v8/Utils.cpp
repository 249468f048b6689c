#include "Utils.h"

#include "ByteObjectCache.h"
#include "Class.h"
#include "HelperMacros.h"
#include "Object.h"
#include "ObjectWrap.h"
#include "ReceiverMemo.h"
#include "ScriptEngine.h"

#include <v8-context.h>
#include <v8-exception.h>
#include <v8-external.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include <cassert>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

uint32_t __jsbInvocationCount = 0;

namespace se {
namespace internal {

const char* const KEY_PRIVATE_DATA = "__vl_private_data";

namespace {

v8::Global<v8::String> s_privateKey;

v8::Local<v8::String> privateKey(v8::Isolate* isolate) {
    if (s_privateKey.IsEmpty()) {
        s_privateKey.Reset(isolate, v8::String::NewFromUtf8(isolate, KEY_PRIVATE_DATA, v8::NewStringType::kInternalized)
                                        .ToLocalChecked());
    }
    return s_privateKey.Get(isolate);
}

// Text of any length, embedded NUL bytes kept; empty when beyond the engine's string limit.
v8::MaybeLocal<v8::String> makeString(v8::Isolate* isolate, const std::string& text) {
    if (text.size() > static_cast<size_t>(v8::String::kMaxLength)) {
        SE_REPORT_ERROR("A text of %zu bytes is beyond the script engine's string limit", text.size());
        return {};
    }
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()));
}

std::string utf8Text(v8::Isolate* isolate, v8::Local<v8::String> str) {
    // A UTF-16 unit never takes more than 3 bytes: short texts convert in one pass, without measuring.
    constexpr int kShortText = 256;
    if (str->Length() <= kShortText) {
        char buffer[kShortText * 3];
        const int written =
            str->WriteUtf8(isolate, buffer, sizeof buffer, nullptr, v8::String::NO_NULL_TERMINATION);
        return std::string(buffer, static_cast<size_t>(written));
    }
    std::string text(static_cast<size_t>(str->Utf8Length(isolate)), '\0');
    str->WriteUtf8(isolate, text.data(), static_cast<int>(text.size()), nullptr, v8::String::NO_NULL_TERMINATION);
    return text;
}

bool isPrivateDataHolder(v8::Local<v8::Object> obj) {
    return __jsb_CCPrivateData_class != nullptr && __jsb_CCPrivateData_class->hasInstance(obj);
}

template <typename T>
void setReturn(const Value& data, v8::ReturnValue<T> rv, v8::Isolate* isolate) {
    switch (data.getType()) {
    case Value::Type::Undefined:
        rv.SetUndefined();
        break;
    case Value::Type::Null:
        rv.SetNull();
        break;
    case Value::Type::Number:
        rv.Set(data.toNumber());
        break;
    case Value::Type::Boolean:
        rv.Set(data.toBoolean());
        break;
    case Value::Type::String: {
        v8::Local<v8::String> str;
        if (makeString(isolate, data.toString()).ToLocal(&str)) {
            rv.Set(str);
        }
        break;
    }
    case Value::Type::Object: {
        v8::Local<v8::Object> obj = data.toObject()->_getJSObject();
        if (!obj.IsEmpty()) {
            rv.Set(obj);
        }
        break;
    }
    }
}

void reportInvokeFailure(const char* funcName, const char* file, int line) {
    std::fprintf(stderr, "[ERROR] Failed to invoke %s, location: %s:%d\n", funcName, file, line);
    std::fflush(stderr);
}

// Methods and accessors of a class carry the class as data; functions of no class carry none.
const Class* memberClass(v8::Local<v8::Value> data) {
    if (data.IsEmpty() || data->IsUndefined() || !data->IsExternal()) {
        return nullptr;
    }
    return static_cast<const Class*>(data.As<v8::External>()->Value());
}

// A class member refuses receivers its class did not make.
bool receiverAccepted(const Class* cls, v8::Local<v8::Object> receiver) {
    return cls == nullptr || cls->hasInstance(receiver);
}

// Counts a call of a method or accessor and finds its class (null for a function of no class);
// nothing, after the failure report, when the receiver is not an instance of that class.
template <typename CallbackInfo>
std::optional<const Class*> acceptedMemberClass(const CallbackInfo& info, const char* funcName, const char* file,
                                                int line) {
    ++__jsbInvocationCount;
    v8::Local<v8::Value> data = info.Data();
    v8::Local<v8::Object> receiver = info.This();
    const ReceiverMemo& memo = ReceiverMemo::instance();
    if (memo.holds(data, receiver)) {
        return memo.memberClass();
    }
    const Class* cls = memberClass(data);
    if (!receiverAccepted(cls, receiver)) {
        reportInvokeFailure(funcName, file, line);
        return std::nullopt;
    }
    return cls;
}

// The native pointer bound to an accepted receiver, read after the arguments are converted (script
// run by a conversion may bind it).
template <typename CallbackInfo>
void* nativeThisOf(const CallbackInfo& info, const Class* cls) {
    v8::Local<v8::Object> receiver = info.This();
    if (cls == nullptr) {
        return getPrivate(info.GetIsolate(), receiver);
    }
    v8::Local<v8::Value> data = info.Data();
    ReceiverMemo& memo = ReceiverMemo::instance();
    if (memo.holds(data, receiver)) {
        return memo.nativeThis();
    }
    // Every class gives its instances internal field 0: no need to ask for the field count.
    void* nativeThis = receiver->GetAlignedPointerFromInternalField(0);
    memo.remember(data, receiver, cls, nativeThis);
    return nativeThis;
}

// Script code a binding runs (getters, proxy traps, conversions, `_ctor`) may throw. The exception
// is held until the binding returns and then thrown on into the calling script, so none is left
// pending for the binding's next engine call. The catch is set up only when the call first steps
// into the engine in a way that can run script (prepareForScript): most calls never do.
class ExceptionRelay {
public:
    explicit ExceptionRelay(v8::Isolate* isolate) : _isolate(isolate), _outer(innermost()) { innermost() = this; }
    ~ExceptionRelay() {
        innermost() = _outer;
        if (_catch && _catch->HasCaught()) {
            _catch->ReThrow();
        }
    }
    ExceptionRelay(const ExceptionRelay&) = delete;
    ExceptionRelay& operator=(const ExceptionRelay&) = delete;

    // Sets up the catch, on the binding's own frame, before the first step that can run script.
    void arm() {
        if (!_catch) {
            _catch.emplace(_isolate);
        }
    }

    // The relay of the binding call running now, the one any engine step belongs to.
    static ExceptionRelay*& innermost() {
        static ExceptionRelay* relay = nullptr;
        return relay;
    }

private:
    v8::Isolate* _isolate;
    ExceptionRelay* _outer;
    std::optional<v8::TryCatch> _catch;
};

// Argument lists are reused from call to call so that a call allocates none. A binding may call
// back into script, so every call in progress holds a list of its own: the one of its depth.
class PooledArgumentList {
public:
    PooledArgumentList() : _list(take()) {}
    ~PooledArgumentList() { giveBack(_list); }
    PooledArgumentList(const PooledArgumentList&) = delete;
    PooledArgumentList& operator=(const PooledArgumentList&) = delete;

    ValueArray& get() { return _list; }

private:
    // Room for this many arguments before a list grows; lists grown far beyond it shrink back.
    static constexpr size_t kReserved = 10;
    static constexpr size_t kMaxKept = 64;

    // Each list on its own: growing the table for a deeper call leaves the lists of the calls in
    // progress in place.
    static std::vector<std::unique_ptr<ValueArray>>& lists() {
        static std::vector<std::unique_ptr<ValueArray>> all;
        return all;
    }

    static size_t& depth() {
        static size_t calls = 0;
        return calls;
    }

    static ValueArray& take() {
        std::vector<std::unique_ptr<ValueArray>>& all = lists();
        if (depth() == all.size()) {
            all.push_back(std::make_unique<ValueArray>());
            all.back()->reserve(kReserved);
        }
        return *all[depth()++];
    }

    static void giveBack(ValueArray& list) {
        // The arguments' references and roots go now, as they would with the list.
        list.clear();
        if (list.capacity() > kMaxKept) {
            ValueArray().swap(list);
            list.reserve(kReserved);
        }
        --depth();
    }

    ValueArray& _list;
};

// The wrapper of a byte container (typed array, DataView or ArrayBuffer), with a reference for
// the caller; reused from recent calls.
Object* byteContainerWrapper(v8::Local<v8::Object> jsobj) {
    ByteObjectCache& cache = ScriptEngine::getInstance()->byteObjectCache();
    Object* obj = cache.find(jsobj);
    if (obj == nullptr) {
        obj = Object::_createJSObject(nullptr, jsobj);
        cache.keep(obj);
    }
    return obj;
}

} // namespace

void jsToSeArgs(const v8::FunctionCallbackInfo<v8::Value>& v8args, ValueArray* outArr) {
    assert(outArr != nullptr);
    v8::Isolate* isolate = v8args.GetIsolate();
    const ByteObjectCache* byteObjects = nullptr;
    for (int i = 0; i < v8args.Length(); ++i) {
        v8::Local<v8::Value> arg = v8args[i];
        outArr->emplace_back();
        // Numbers, and the byte containers a frame passes call after call, are the commonest
        // arguments: converted here without the general dispatch.
        Value& out = outArr->back();
        if (arg->IsNumber()) {
            out.setNumber(arg.As<v8::Number>()->Value());
        } else if (arg->IsString()) {
            out.setString(utf8Text(isolate, arg.As<v8::String>()));
        } else {
            if (byteObjects == nullptr) {
                byteObjects = &ScriptEngine::getInstance()->byteObjectCache();
            }
            if (Object* cached = byteObjects->peek(arg)) {
                out.setObject(cached, true);
            } else {
                jsToSeValue(isolate, arg, &out);
            }
        }
    }
}

void jsToSeValue(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* v) {
    assert(v != nullptr);
    if (jsval->IsUndefined()) {
        v->setUndefined();
    } else if (jsval->IsNull()) {
        v->setNull();
    } else if (jsval->IsNumber()) {
        v->setNumber(jsval.As<v8::Number>()->Value());
    } else if (jsval->IsString()) {
        v->setString(utf8Text(isolate, jsval.As<v8::String>()));
    } else if (jsval->IsBoolean()) {
        v->setBoolean(jsval->BooleanValue(isolate));
    } else if (jsval->IsObject()) {
        v8::Local<v8::Object> jsobj = jsval.As<v8::Object>();
        // Byte containers are never bound to a native object of their own: no lookup for one.
        if (ByteObjectCache::holds(jsobj)) {
            Object* obj = byteContainerWrapper(jsobj);
            v->setObject(obj, true);
            obj->decRef();
            return;
        }
        v8::HandleScope scope(isolate);
        void* nativePtr = getPrivate(isolate, jsobj);
        Object* obj = nativePtr != nullptr ? Object::getObjectWithPtr(nativePtr) : nullptr;
        if (obj == nullptr) {
            obj = Object::_createJSObject(nullptr, jsobj);
        }
        v->setObject(obj, true);
        obj->decRef();
    }
}

bool seToJsArgs(v8::Isolate* isolate, const ValueArray& args, std::vector<v8::Local<v8::Value>>* outArr) {
    assert(outArr != nullptr);
    bool ok = true;
    for (const Value& arg : args) {
        v8::Local<v8::Value> jsval;
        ok = seToJsValue(isolate, arg, &jsval) && ok;
        outArr->push_back(jsval);
    }
    return ok;
}

bool seToJsValue(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* outJsVal) {
    assert(outJsVal != nullptr);
    switch (v.getType()) {
    case Value::Type::Undefined:
        *outJsVal = v8::Undefined(isolate);
        return true;
    case Value::Type::Null:
        *outJsVal = v8::Null(isolate);
        return true;
    case Value::Type::Number:
        *outJsVal = v8::Number::New(isolate, v.toNumber());
        return true;
    case Value::Type::Boolean:
        *outJsVal = v8::Boolean::New(isolate, v.toBoolean());
        return true;
    case Value::Type::String: {
        v8::Local<v8::String> str;
        if (!makeString(isolate, v.toString()).ToLocal(&str)) {
            *outJsVal = v8::Local<v8::Value>();
            return false;
        }
        *outJsVal = str;
        return true;
    }
    case Value::Type::Object:
        assert(v.toObject() != nullptr);
        *outJsVal = v.toObject()->_getJSObject();
        return !outJsVal->IsEmpty();
    }
    assert(false);
    return false;
}

void setReturnValue(const Value& data, const v8::FunctionCallbackInfo<v8::Value>& argv) {
    setReturn(data, argv.GetReturnValue(), argv.GetIsolate());
}

void setReturnValue(const Value& data, const v8::PropertyCallbackInfo<v8::Value>& argv) {
    setReturn(data, argv.GetReturnValue(), argv.GetIsolate());
}

void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    v8::Local<v8::Object> obj;
    if (value->IsObject()) {
        obj = value.As<v8::Object>();
    } else if (!value->ToObject(isolate->GetCurrentContext()).ToLocal(&obj)) {
        return nullptr;
    }
    if (obj->InternalFieldCount() > 0) {
        return ObjectWrap::unwrap(obj);
    }
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::String> key = privateKey(isolate);
    if (!obj->Has(context, key).FromMaybe(false)) {
        return nullptr;
    }
    v8::Local<v8::Value> holderValue;
    if (!obj->Get(context, key).ToLocal(&holderValue) || !holderValue->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> holder = holderValue.As<v8::Object>();
    // Only a holder made by setPrivate carries a record; anything else a script put there does not.
    if (holder->InternalFieldCount() == 0 || !isPrivateDataHolder(holder)) {
        return nullptr;
    }
    const auto* record = static_cast<const PrivateData*>(ObjectWrap::unwrap(holder));
    return record != nullptr ? record->data : nullptr;
}

bool setPrivate(v8::Isolate* isolate, ObjectWrap& wrap, void* data, PrivateData** outInternalData) {
    v8::Local<v8::Object> obj = wrap.handle(isolate);
    // Calls share wrappers of byte containers (see jsToSeValue): none may carry a native object.
    if (ByteObjectCache::holds(obj)) {
        return false;
    }
    if (obj->InternalFieldCount() > 0) {
        wrap.wrap(data);
        if (outInternalData != nullptr) {
            *outInternalData = nullptr;
        }
        return true;
    }

    Class* holderClass = __jsb_CCPrivateData_class;
    Object* holder = Object::createObjectWithClass(holderClass);
    auto* record = static_cast<PrivateData*>(std::malloc(sizeof(PrivateData)));
    record->data = data;
    record->seObj = holder;
    holder->_getWrap().setFinalizeCallback(holderClass->_getFinalizeFunction());
    holder->_getWrap().wrap(record);

    // A data property of its own: no setter or proxy trap on the way can take the holder quietly.
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    if (!obj->CreateDataProperty(context, privateKey(isolate), holder->_getJSObject()).FromMaybe(false)) {
        // The script may have kept the holder: leave it empty, then let it go.
        holder->_getWrap().wrap(nullptr);
        holder->decRef();
        std::free(record);
        return false;
    }
    if (outInternalData != nullptr) {
        *outInternalData = record;
    }
    return true;
}

void clearCachedStrings() { s_privateKey.Reset(); }

void prepareForScript() {
    if (ExceptionRelay* relay = ExceptionRelay::innermost()) {
        relay->arm();
    }
}

namespace {

// Converts the arguments, calls the binding with the native pointer `nativeThis` answers (asked
// after the conversions, which may run script), reports a failure and hands a result over.
template <typename NativeThis>
void callFunctionBinding(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func, const char* funcName,
                         const char* file, int line, NativeThis nativeThis) {
    // A call without arguments needs no list of its own.
    std::optional<PooledArgumentList> args;
    if (info.Length() > 0) {
        args.emplace();
        jsToSeArgs(info, &args->get());
    }
    State state(nativeThis(), args ? args->get() : EmptyValueArray);
    if (!func(state)) {
        reportInvokeFailure(funcName, file, line);
    }
    // The call's result starts out undefined: only another value needs handing over.
    if (!state.rval().isUndefined()) {
        setReturnValue(state.rval(), info);
    }
}

} // namespace

void invokeFunction(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func, const char* funcName,
                    const char* file, int line) {
    // V8 opens a handle scope around every callback: this body needs none of its own.
    ExceptionRelay relay(info.GetIsolate());
    const std::optional<const Class*> cls = acceptedMemberClass(info, funcName, file, line);
    if (!cls) {
        return;
    }
    callFunctionBinding(info, func, funcName, file, line, [&info, &cls]() { return nativeThisOf(info, *cls); });
}

void invokeFunctionWithoutThis(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func,
                               const char* funcName, const char* file, int line) {
    ++__jsbInvocationCount;
    ExceptionRelay relay(info.GetIsolate());
    callFunctionBinding(info, func, funcName, file, line, []() -> void* { return nullptr; });
}

void invokeGetter(const v8::PropertyCallbackInfo<v8::Value>& info, BindingFunc func, const char* funcName,
                  const char* file, int line) {
    // V8 opens a handle scope around every callback: this body needs none of its own.
    v8::Isolate* isolate = info.GetIsolate();
    ExceptionRelay relay(isolate);
    const std::optional<const Class*> cls = acceptedMemberClass(info, funcName, file, line);
    if (!cls) {
        return;
    }
    State state(nativeThisOf(info, *cls));
    if (!func(state)) {
        reportInvokeFailure(funcName, file, line);
    }
    setReturnValue(state.rval(), info);
}

void invokeSetter(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info, BindingFunc func,
                  const char* funcName, const char* file, int line) {
    // V8 opens a handle scope around every callback: this body needs none of its own.
    v8::Isolate* isolate = info.GetIsolate();
    ExceptionRelay relay(isolate);
    const std::optional<const Class*> cls = acceptedMemberClass(info, funcName, file, line);
    if (!cls) {
        return;
    }
    PooledArgumentList args;
    args.get().emplace_back();
    jsToSeValue(isolate, value, &args.get().back());
    State state(nativeThisOf(info, *cls), args.get());
    if (!func(state)) {
        reportInvokeFailure(funcName, file, line);
    }
}

void invokeConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func, Class* cls,
                       FinalizeFunc finalizeCb, const char* funcName, const char* file, int line) {
    ++__jsbInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    ExceptionRelay relay(isolate);
    // Only `new` gives a fresh receiver; a plain call would rebind an existing object.
    if (!info.IsConstructCall()) {
        reportInvokeFailure(funcName, file, line);
        return;
    }
    PooledArgumentList argList;
    const ValueArray& args = argList.get();
    jsToSeArgs(info, &argList.get());

    v8::Local<v8::Object> thisObj = info.This();
    assert(thisObj->InternalFieldCount() > 0);
    thisObj->SetAlignedPointerInInternalField(0, nullptr);
    Object* obj = Object::_createJSObject(cls, thisObj);
    obj->_setFinalizeCallback(finalizeCb);
    {
        State state(obj, args);
        if (!func(state)) {
            reportInvokeFailure(funcName, file, line);
        }
    }
    Value ctorFunc;
    if (obj->getProperty("_ctor", &ctorFunc) && ctorFunc.isObject()) {
        ctorFunc.toObject()->call(args, obj);
    }
    // A binding keeps the creation reference; with nothing bound no one else would drop it.
    if (obj->getPrivateData() == nullptr) {
        obj->decRef();
    }
}

void invokeFinalizer(void* nativeObj, BindingFunc func, const char* funcName, const char* file, int line) {
    if (nativeObj == nullptr) {
        return;
    }
    ScriptEngine::getInstance()->_setGarbageCollecting(true);
    State state(nativeObj);
    if (!func(state)) {
        reportInvokeFailure(funcName, file, line);
    }
    ScriptEngine::getInstance()->_setGarbageCollecting(false);
}

} // namespace internal
} // namespace se
