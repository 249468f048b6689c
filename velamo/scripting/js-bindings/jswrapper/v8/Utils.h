#pragma once

#include "../State.h"
#include "../Value.h"

#include <v8-function-callback.h>
#include <v8-object.h>

#include <cstdint>
#include <vector>

// The number of binding wrapper entries (functions, accessors, constructors).
extern uint32_t __jsbInvocationCount;

namespace se {

class Class;
class ObjectWrap;

namespace internal {

// Binds a native pointer to a script object that has no internal field, through a holder object
// of the class "__PrivateData" kept under KEY_PRIVATE_DATA. Allocated with malloc.
struct PrivateData {
    void* data;
    Object* seObj;
};

extern const char* const KEY_PRIVATE_DATA;

void jsToSeArgs(const v8::FunctionCallbackInfo<v8::Value>& v8args, ValueArray* outArr);
void jsToSeValue(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* v);
// False when a value cannot be made (a string above the engine's limit); its slot is then empty.
bool seToJsArgs(v8::Isolate* isolate, const ValueArray& args, std::vector<v8::Local<v8::Value>>* outArr);
bool seToJsValue(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* outJsVal);
void setReturnValue(const Value& data, const v8::FunctionCallbackInfo<v8::Value>& argv);
void setReturnValue(const Value& data, const v8::PropertyCallbackInfo<v8::Value>& argv);

void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value);
// False, with nothing changed, when the holder property cannot be set on the target.
bool setPrivate(v8::Isolate* isolate, ObjectWrap& wrap, void* data, PrivateData** outInternalData);
// Forgets the engine strings cached for one isolate.
void clearCachedStrings();
// Called before every engine step that can run script or throw (V8's before-call hook, and ahead
// of each v8::TryCatch native code opens): the binding call running now sets up its exception
// relay there, outside any catch the step opens. Main thread.
void prepareForScript();

using BindingFunc = bool (*)(State& s);
using FinalizeFunc = void (*)(void* nativeObj);

// Bodies of the binding wrapper forms (see HelperMacros.h).
void invokeFunction(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func, const char* funcName,
                    const char* file, int line);
// As invokeFunction, with no native pointer taken from the receiver (the state's is null).
void invokeFunctionWithoutThis(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func,
                               const char* funcName, const char* file, int line);
void invokeGetter(const v8::PropertyCallbackInfo<v8::Value>& info, BindingFunc func, const char* funcName,
                  const char* file, int line);
void invokeSetter(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info, BindingFunc func,
                  const char* funcName, const char* file, int line);
void invokeConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, BindingFunc func, Class* cls,
                       FinalizeFunc finalizeCb, const char* funcName, const char* file, int line);
void invokeFinalizer(void* nativeObj, BindingFunc func, const char* funcName, const char* file, int line);

} // namespace internal
} // namespace se
