#pragma once

#include <v8-external.h>
#include <v8-function-callback.h>
#include <v8-object.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <string>
#include <vector>

namespace se {

class Object;

// A native class as scripts see it: constructor, prototype methods and accessors, static functions,
// a parent and a finalizer. Built by create, define*, install; all classes go at engine clean-up.
class Class {
public:
    using FinalizeFunc = void (*)(void* nativeObj);

    // Null when the class cannot be prepared. A null constructor gives one that runs no binding.
    static Class* create(const std::string& className, Object* obj, Object* parentProto, v8::FunctionCallback ctor);

    bool defineFunction(const char* name, v8::FunctionCallback func);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter);
    bool defineStaticFunction(const char* name, v8::FunctionCallback func);
    bool defineFinalizeFunction(FinalizeFunc func);
    void setCreateProto(bool createProto) { _createProto = createProto; }
    bool install();

    Object* getProto() const { return _proto; }
    const char* getName() const { return _name.c_str(); }
    FinalizeFunc _getFinalizeFunction() const { return _finalizeFunc; }
    // Whether the script object was made by this class or a class inheriting from it.
    bool hasInstance(v8::Local<v8::Value> obj) const;

    static v8::Local<v8::Object> _createJSObjectWithClass(Class* cls);
    // An instance holding the own properties `names` (undefined, in their order) from the start;
    // empty when it cannot be made.
    static v8::Local<v8::Object> _createJSObjectWithClass(Class* cls, const std::vector<const char*>& names);
    static void setIsolate(v8::Isolate* isolate);
    static void cleanup();

private:
    Class();
    ~Class();
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    bool init(const std::string& className, Object* obj, Object* parentProto, v8::FunctionCallback ctor);
    void destroy();
    v8::Local<v8::FunctionTemplate> newMemberTemplate(v8::FunctionCallback func);
    // The data every method and accessor carries: this class.
    v8::Local<v8::External> memberData();

    std::string _name;
    Object* _parent;
    Object* _parentProto;
    Object* _proto;
    v8::FunctionCallback _ctorCallback;
    v8::Global<v8::FunctionTemplate> _ctorTemplate;
    v8::Global<v8::External> _memberData;
    FinalizeFunc _finalizeFunc;
    bool _createProto;
};

} // namespace se
