/*
 * Builds script classes from V8 function templates. create() makes the constructor template, the
 * define functions add members to it, and install() turns it into a constructor function and sets
 * that on the parent object. Members have to be defined before install(), because a V8 template
 * must not change once it has been instantiated. setIsolate() comes before all of this, as the
 * templates are made in the shared isolate. Classes also enter a process-wide list, which
 * cleanup() uses to release what they hold and later to delete them.
 */
#include "Class.h"

#include "HelperMacros.h"
#include "Object.h"
#include "ScriptEngine.h"

#include <v8-context.h>
#include <v8-external.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include <cassert>
#include <vector>

namespace se {

namespace {

std::vector<Class*> __allClasses;
v8::Isolate* __isolate = nullptr;

// Instances start with an empty native slot, so reading it before binding gives null.
void clearNativeSlot(v8::Local<v8::Object> obj) {
    if (obj->InternalFieldCount() > 0) {
        obj->SetAlignedPointerInInternalField(0, nullptr);
    }
}

// Stands in for a missing constructor: runs no binding, only prepares the instance.
void constructWithoutBinding(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // In a call without new, This() is the caller's receiver and not a fresh instance, so its slot
    // must be left alone.
    if (info.IsConstructCall()) {
        clearNativeSlot(info.This());
    }
}

// Internalized strings suit property keys, as V8 keeps one copy of each. The result is empty when
// the string cannot be made, for instance when it is too long, so callers check it.
v8::MaybeLocal<v8::String> makeName(const char* name) {
    return v8::String::NewFromUtf8(__isolate, name, v8::NewStringType::kInternalized);
}

} // namespace

Class::Class()
    : _parent(nullptr),
      _parentProto(nullptr),
      _proto(nullptr),
      _ctorCallback(nullptr),
      _finalizeFunc(nullptr),
      _createProto(true) {
    // Puts the class last in the list, which create() relies on when it undoes a failed init().
    __allClasses.push_back(this);
}

Class::~Class() {
    _ctorTemplate.Reset();
    _memberData.Reset();
}

Class* Class::create(const std::string& className, Object* obj, Object* parentProto, v8::FunctionCallback ctor) {
    Class* cls = new Class();
    if (!cls->init(className, obj, parentProto, ctor)) {
        // init() may fail after taking references and making the template, so these are given back
        // first; the list entry goes too, or cleanup() would later use a deleted class.
        cls->destroy();
        __allClasses.pop_back();
        delete cls;
        return nullptr;
    }
    return cls;
}

bool Class::init(const std::string& className, Object* obj, Object* parentProto, v8::FunctionCallback ctor) {
    _name = className;
    _parent = obj;
    if (_parent != nullptr) {
        // The class holds references of its own to the parent and the parent prototype until
        // destroy(), independent of the caller's.
        _parent->incRef();
    }
    _parentProto = parentProto;
    if (_parentProto != nullptr) {
        _parentProto->incRef();
    }
    _ctorCallback = ctor;
    v8::Local<v8::FunctionTemplate> tmpl =
        v8::FunctionTemplate::New(__isolate, ctor != nullptr ? ctor : constructWithoutBinding);
    _ctorTemplate.Reset(__isolate, tmpl);

    v8::Local<v8::String> name;
    if (!makeName(_name.c_str()).ToLocal(&name)) {
        return false;
    }
    tmpl->SetClassName(name);
    // This field is the native slot that clearNativeSlot() sets to null; without it there would be
    // nowhere to keep the native pointer.
    tmpl->InstanceTemplate()->SetInternalFieldCount(1);
    return true;
}

void Class::destroy() {
    // Each pointer is nulled after its decRef(), so a second run drops nothing twice.
    for (Object** owned : {&_parent, &_proto, &_parentProto}) {
        if (*owned != nullptr) {
            (*owned)->decRef();
            *owned = nullptr;
        }
    }
    _ctorTemplate.Reset();
    _memberData.Reset();
}

v8::Local<v8::External> Class::memberData() {
    // One object for all members: a call on the receiver of the call before is known by it.
    if (_memberData.IsEmpty()) {
        // The External carries a bare pointer and does not keep the class alive, so the class has
        // to outlive calls to its members.
        _memberData.Reset(__isolate, v8::External::New(__isolate, this));
    }
    return _memberData.Get(__isolate);
}

v8::Local<v8::FunctionTemplate> Class::newMemberTemplate(v8::FunctionCallback func) {
    // The class rides along as data so the wrapper can refuse receivers of other classes.
    return v8::FunctionTemplate::New(__isolate, func, memberData());
}

bool Class::defineFunction(const char* name, v8::FunctionCallback func) {
    v8::Local<v8::String> jsName;
    if (!makeName(name).ToLocal(&jsName)) {
        return false;
    }
    // On the prototype template the function is shared by the instances and reachable from classes
    // that inherit from this one.
    _ctorTemplate.Get(__isolate)->PrototypeTemplate()->Set(jsName, newMemberTemplate(func));
    return true;
}

bool Class::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                           v8::AccessorNameSetterCallback setter) {
    v8::Local<v8::String> jsName;
    if (!makeName(name).ToLocal(&jsName)) {
        return false;
    }
    _ctorTemplate.Get(__isolate)->PrototypeTemplate()->SetAccessor(jsName, getter, setter, memberData());
    return true;
}

bool Class::defineStaticFunction(const char* name, v8::FunctionCallback func) {
    v8::Local<v8::String> jsName;
    if (!makeName(name).ToLocal(&jsName)) {
        return false;
    }
    // Static functions sit on the constructor itself and get no class as data, since there is no
    // instance whose class could be checked.
    _ctorTemplate.Get(__isolate)->Set(jsName, v8::FunctionTemplate::New(__isolate, func));
    return true;
}

bool Class::defineFinalizeFunction(FinalizeFunc func) {
    assert(func != nullptr);
    _finalizeFunc = func;
    return true;
}

bool Class::install() {
    v8::Local<v8::FunctionTemplate> tmpl = _ctorTemplate.Get(__isolate);
    assert(_parent != nullptr);
    if (_parentProto != nullptr) {
        // Inheritance links the two templates, so the parent class must still have its own, which
        // destroy() empties. The link has to be made before GetFunction() below instantiates this
        // template.
        Class* parentClass = _parentProto->_getClass();
        if (parentClass == nullptr || parentClass->_ctorTemplate.IsEmpty()) {
            SE_REPORT_ERROR("Class %s: its parent prototype belongs to no installed class", _name.c_str());
            return false;
        }
        tmpl->Inherit(parentClass->_ctorTemplate.Get(__isolate));
    }
    v8::Local<v8::Context> context = __isolate->GetCurrentContext();
    v8::Local<v8::Function> ctor;
    if (!tmpl->GetFunction(context).ToLocal(&ctor)) {
        SE_REPORT_ERROR("Class %s: its constructor function could not be made", _name.c_str());
        return false;
    }
    v8::Local<v8::String> name;
    if (!makeName(_name.c_str()).ToLocal(&name)) {
        SE_REPORT_ERROR("Class %s: its name could not be made", _name.c_str());
        return false;
    }
    // Nothing means that the assignment threw, for example in a setter on the namespace object; a
    // plain false result is not treated as a failure.
    if (_parent->_getJSObject()->Set(context, name, ctor).IsNothing()) {
        SE_REPORT_ERROR("Class %s: its constructor could not be set on the namespace object", _name.c_str());
        return false;
    }
    v8::Local<v8::Value> proto;
    if (!ctor->Get(context, v8::String::NewFromUtf8Literal(__isolate, "prototype")).ToLocal(&proto) ||
        !proto->IsObject()) {
        SE_REPORT_ERROR("Class %s: its prototype could not be read", _name.c_str());
        return false;
    }
    if (_createProto) {
        // The prototype's wrapper is created with this class, so a subclass can pass it as its
        // parent prototype and install() can get back to this class through _getClass().
        _proto = Object::_createJSObject(this, proto.As<v8::Object>());
        _proto->root();
    }
    return true;
}

// Also true for instances of classes that inherit from this one. After destroy() there is no
// template to ask, so the answer is false.
bool Class::hasInstance(v8::Local<v8::Value> obj) const {
    if (_ctorTemplate.IsEmpty()) {
        return false;
    }
    return _ctorTemplate.Get(__isolate)->HasInstance(obj);
}

v8::Local<v8::Object> Class::_createJSObjectWithClass(Class* cls) {
    v8::Local<v8::Context> context = __isolate->GetCurrentContext();
    // Creating the object from the instance template does not run the constructor callback, so the
    // native slot is cleared below. ToLocalChecked() ends the process if V8 cannot make the
    // object.
    v8::Local<v8::Object> ret =
        cls->_ctorTemplate.Get(__isolate)->InstanceTemplate()->NewInstance(context).ToLocalChecked();
    assert(!ret.IsEmpty());
    clearNativeSlot(ret);
    return ret;
}

// Makes an object of the class that has the named properties from the start. Unlike the overload
// without names, it reports failure with an empty handle, which the caller has to check.
v8::Local<v8::Object> Class::_createJSObjectWithClass(Class* cls, const std::vector<const char*>& names) {
    // A separate template tied to the same constructor gives the class's prototype, while adding
    // the names to the shared instance template would change other instances as well.
    v8::Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(__isolate, cls->_ctorTemplate.Get(__isolate));
    // The field count is not taken over from the class's instance template, so it has to be set
    // again for the native slot to exist.
    tmpl->SetInternalFieldCount(1);
    for (const char* name : names) {
        v8::Local<v8::String> jsName;
        if (!makeName(name).ToLocal(&jsName)) {
            return {};
        }
        // The placeholder makes the property exist at creation, so a later write changes its value
        // instead of adding a property.
        tmpl->Set(jsName, v8::Undefined(__isolate));
    }
    v8::Local<v8::Object> ret;
    if (!tmpl->NewInstance(__isolate->GetCurrentContext()).ToLocal(&ret)) {
        return {};
    }
    clearNativeSlot(ret);
    return ret;
}

void Class::setIsolate(v8::Isolate* isolate) { __isolate = isolate; }

void Class::cleanup() {
    for (Class* cls : __allClasses) {
        cls->destroy();
    }
    // Only references and handles are released right away; bare pointers to the classes, such as
    // the one in memberData(), stay valid until this hook deletes them and empties the list.
    ScriptEngine::getInstance()->addAfterCleanupHook([]() {
        for (Class* cls : __allClasses) {
            delete cls;
        }
        __allClasses.clear();
    });
}

} // namespace se
