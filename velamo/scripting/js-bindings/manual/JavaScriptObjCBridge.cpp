/*
 * Lets a script call a class method of a registered native class by name. callStaticMethod reads
 * the two names and hands the full argument list to a CallInfo, which resolves class, selector and
 * signature in turn, fills an Invocation from the script values, invokes it and converts the
 * result back. Type encodings taken from the signature steer both conversions. A failing step
 * stores an error code and returns false, and the code ends up in the error reported to the
 * script.
 */
#include "JavaScriptObjCBridge.h"

#include "shim/objc/ClassRegistry.h"
#include "shim/objc/Invocation.h"
#include "shim/objc/Number.h"
#include "shim/objc/PlatformLog.h"
#include "shim/objc/String.h"
#include "velamo/base/VLLog.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <cstring>
#include <new>
#include <optional>

// Null until register_javascript_objc_bridge has run; the constructor entry below refers to it as
// well.
se::Class* __jsb_JavaScriptObjCBridge_class = nullptr;

namespace {

using shim::objc::Id;
using shim::objc::Invocation;
using shim::objc::platformLog;

// These numbers appear in the error text that scripts see, so changing one changes visible output.
enum ErrorCode : int32_t {
    kOk = 0,
    kUnsupportedType = -1,
    kBadCallShape = -2,
    kMethodNotFound = -3,
    kClassNotFound = -5,
};

// Compares the whole encoding, so a longer one that merely starts with a known letter does not
// match.
bool is(const char* encoding, const char* expected) { return std::strcmp(encoding, expected) == 0; }

// A number for a scalar parameter of the given encoding; false for any other encoding.
bool setNumberArgument(Invocation& invocation, const se::Value& value, const char* type, size_t index) {
    // Each conversion yields the C++ type whose width the encoding names, such as 32 bits for "i"
    // and 64 for "q", because setArgument takes its type from the value passed. An object
    // parameter "@" gets the number boxed as a double, even when it is integral.
    if (is(type, "i")) invocation.setArgument(value.toInt32(), index);
    else if (is(type, "q")) invocation.setArgument(value.toLong(), index);
    else if (is(type, "s")) invocation.setArgument(value.toInt16(), index);
    else if (is(type, "I")) invocation.setArgument(value.toUint32(), index);
    else if (is(type, "Q")) invocation.setArgument(value.toUlong(), index);
    else if (is(type, "S")) invocation.setArgument(value.toUint16(), index);
    else if (is(type, "f")) invocation.setArgument(value.toFloat(), index);
    else if (is(type, "d")) invocation.setArgument(value.toNumber(), index);
    else if (is(type, "c")) invocation.setArgument(value.toInt8(), index);
    else if (is(type, "C")) invocation.setArgument(value.toUint8(), index);
    else if (is(type, "@")) invocation.setArgument(Id(shim::objc::Number::withDouble(value.toNumber())), index);
    else return false;
    return true;
}

// Converts script argument i for invocation argument i; false (logged) when it cannot be passed.
bool setArgument(Invocation& invocation, const se::Value& value, size_t index) {
    const char* type = invocation.methodSignature().getArgumentTypeAtIndex(index);
    // Tested before the encoding is looked at, so null and undefined are accepted for every
    // parameter type.
    if (value.isNullOrUndefined()) {
        return true; // the argument keeps its zero
    }
    if (value.isObject()) {
        platformLog("Unsupported argument type, se::Value::Type: %d", static_cast<int>(value.getType()));
        return false;
    }
    bool passed = false;
    if (value.isString()) {
        // Only an object parameter can take a string: its reference must never land in a scalar.
        passed = is(type, "@");
        if (passed) {
            invocation.setArgument(Id(shim::objc::String::withCString(value.toString().c_str())), index);
        }
    } else if (value.isNumber()) {
        passed = setNumberArgument(invocation, value, type, index);
    } else if (value.isBoolean()) {
        // Booleans and numbers are not interchangeable: true for an "i" parameter is refused
        // rather than passed as 1, and 1 for a "B" parameter is refused too.
        passed = is(type, "B");
        if (passed) {
            invocation.setArgument(value.toBoolean(), index);
        }
    }
    if (!passed) {
        platformLog("Unsupported argument type: %s", type);
    }
    return passed;
}

// The result as a script value; none for an encoding outside the return table.
std::optional<se::Value> resultValue(const Invocation& invocation, const char* type) {
    se::Value ret;
    // The type given to returnValue has to agree with the encoding, since it decides how the
    // stored result is read. Encodings without a branch here give nullopt, which stays distinct
    // from the plain default value that a nil object produces.
    if (is(type, "@")) ret = JavaScriptObjCBridge::CallInfo::objc_to_seval(invocation.returnValue<Id>());
    else if (is(type, "B")) ret.setBoolean(invocation.returnValue<bool>());
    else if (is(type, "i")) ret.setInt32(invocation.returnValue<int32_t>());
    else if (is(type, "q")) ret.setLong(invocation.returnValue<int64_t>());
    else if (is(type, "s")) ret.setInt16(invocation.returnValue<int16_t>());
    else if (is(type, "I")) ret.setUint32(invocation.returnValue<uint32_t>());
    else if (is(type, "Q")) ret.setUlong(invocation.returnValue<uint64_t>());
    else if (is(type, "S")) ret.setUint16(invocation.returnValue<uint16_t>());
    else if (is(type, "c")) ret.setInt8(invocation.returnValue<int8_t>());
    else if (is(type, "C")) ret.setUint8(invocation.returnValue<uint8_t>());
    else if (is(type, "f")) ret.setFloat(invocation.returnValue<float>());
    else if (is(type, "d")) ret.setNumber(invocation.returnValue<double>());
    else return std::nullopt;
    return ret;
}

// Leaves out "B", which objc_to_seval handles beforehand so that a boxed boolean does not reach
// scripts as a number.
bool isNumberType(const char* type) {
    static const char* const kTypes[] = {"i", "q", "s", "I", "Q", "S", "f", "d", "c", "C"};
    for (const char* known : kTypes) {
        if (is(type, known)) {
            return true;
        }
    }
    return false;
}

} // namespace

// A std::string must not be built from a null pointer, so null names are stored as empty ones.
JavaScriptObjCBridge::CallInfo::CallInfo(const char* className, const char* methodName)
    : _className(className != nullptr ? className : ""), _methodName(methodName != nullptr ? methodName : "") {}

// Until invoke is reached, a failure means the native method has not run. An unsupported return
// type is noticed only afterwards, so in that case false comes back although the method's effects
// have taken place. ret is written only when a result was converted.
bool JavaScriptObjCBridge::CallInfo::execute(const se::ValueArray& args, se::Value& ret) {
    const auto className = shim::objc::String::withCString(_className.c_str());
    const auto methodName = shim::objc::String::withCString(_methodName.c_str());
    if (!className || !methodName) {
        _errorCode = kBadCallShape;
        return false;
    }
    const shim::objc::Class* cls = shim::objc::ClassRegistry::shared().classFromString(className->text());
    if (cls == nullptr) {
        _errorCode = kClassNotFound;
        return false;
    }
    const auto selector = shim::objc::selectorFromString(methodName->text());
    if (!selector) {
        _errorCode = kMethodNotFound;
        return false;
    }
    const shim::objc::MethodSignature* signature = cls->methodSignatureForSelector(*selector);
    if (signature == nullptr) {
        _errorCode = kMethodNotFound;
        platformLog("%s.%s method isn't found!", _className.c_str(), _methodName.c_str());
        return false;
    }
    // Both counts include two leading entries: target and selector on the native side, class and
    // method name on the script side. A method "pay:" therefore has 3 arguments and matches a
    // script call with class, method and one value.
    if (signature->numberOfArguments() != args.size()) {
        _errorCode = kBadCallShape;
        return false;
    }
    Invocation invocation(*signature);
    invocation.setTarget(cls);
    invocation.setSelector(*selector);
    // Indices 0 and 1 belong to the target and selector set above, so script and native positions
    // line up from 2 without an offset.
    for (size_t i = 2; i < args.size(); ++i) {
        if (!setArgument(invocation, args[i], i)) {
            _errorCode = kUnsupportedType;
            return false;
        }
    }
    const size_t returnLength = signature->methodReturnLength();
    const std::string returnType = signature->methodReturnType();
    invocation.invoke();
    // A void method succeeds with ret left as the caller passed it.
    if (returnLength == 0) {
        return true;
    }
    std::optional<se::Value> result = resultValue(invocation, returnType.c_str());
    if (!result) {
        _errorCode = kUnsupportedType;
        platformLog("not support return type = %s", returnType.c_str());
        return false;
    }
    ret = std::move(*result);
    return true;
}

// Converts by the object's kind. Nil, dictionaries and numbers of unknown encoding give a
// default-constructed value, the last two with a log entry; kinds without a branch of their own
// arrive as their description text.
se::Value JavaScriptObjCBridge::CallInfo::objc_to_seval(const Id& object) {
    se::Value ret;
    if (!object) {
        return ret;
    }
    using Kind = shim::objc::Object::Kind;
    if (object->isKindOf(Kind::Number)) {
        const auto* number = static_cast<const shim::objc::Number*>(object.get());
        const char* type = number->objCType();
        if (is(type, "B")) {
            ret.setBoolean(number->boolValue());
        } else if (isNumberType(type)) {
            // All numeric encodings go through double, which represents integers exactly up to
            // 2^53.
            ret.setNumber(number->doubleValue());
        } else {
            velamo::log("Unknown number type: %s", type);
        }
    } else if (object->isKindOf(Kind::String)) {
        // A string object without UTF-8 text becomes a script null, which keeps it apart from an
        // empty string.
        const char* text = static_cast<const shim::objc::String*>(object.get())->utf8String();
        if (text != nullptr) {
            ret.setString(text);
        } else {
            ret.setNull();
        }
    } else if (object->isKindOf(Kind::Dictionary)) {
        velamo::log("JavaScriptObjCBridge doesn't support to bind NSDictionary!");
    } else {
        ret.setString(object->description());
    }
    return ret;
}

// ---- script class ------------------------------------------------------------------------------

static bool JavaScriptObjCBridge_finalize(se::State& s) {
    // Frees the object attached by the constructor; deleting null is harmless if that allocation
    // failed.
    delete static_cast<JavaScriptObjCBridge*>(s.nativeThisObject());
    return true;
}
SE_FINALIZE_ENTRY(JavaScriptObjCBridge_finalize)

static bool JavaScriptObjCBridge_constructor(se::State& s) {
    auto* native = new (std::nothrow) JavaScriptObjCBridge();
    // Without memory the script object simply has no native part. callStaticMethod does not read
    // it, so calls do not depend on it.
    if (native != nullptr) {
        s.thisObject()->setPrivateData(native);
    }
    return true;
}
SE_CTOR_ENTRY(JavaScriptObjCBridge_constructor, __jsb_JavaScriptObjCBridge_class, JavaScriptObjCBridge_finalize)

static bool JavaScriptObjCBridge_callStaticMethod(se::State& s) {
    const se::ValueArray& args = s.args();
    // The class and method names are required; the method's own arguments are optional here and
    // counted later against its signature.
    if (args.size() < 2) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting >=2", static_cast<int>(args.size()));
        return false;
    }
    std::string className;
    std::string methodName;
    seval_to_std_string(args[0], &className);
    seval_to_std_string(args[1], &methodName);
    JavaScriptObjCBridge::CallInfo call(className.c_str(), methodName.c_str());
    if (call.execute(args, s.rval())) {
        return true;
    }
    // Clears the return slot before reporting, so that a failed call leaves no result behind.
    s.rval().setUndefined();
    SE_REPORT_ERROR("call (%s.%s) failed, result code: %d", className.c_str(), methodName.c_str(),
                    call.getErrorCode());
    return false;
}
SE_FUNC_ENTRY(JavaScriptObjCBridge_callStaticMethod)

bool register_javascript_objc_bridge(se::Object* obj) {
    // The finalizer and callStaticMethod are attached before install, so the class is complete
    // when it becomes available on obj.
    se::Class* cls = se::Class::create("JavaScriptObjCBridge", obj, nullptr, JavaScriptObjCBridge_constructorRegistry);
    cls->defineFinalizeFunction(JavaScriptObjCBridge_finalizeRegistry);
    cls->defineFunction("callStaticMethod", JavaScriptObjCBridge_callStaticMethodRegistry);
    cls->install();
    __jsb_JavaScriptObjCBridge_class = cls;
    // Drops an exception left pending during registration, so it does not surface in script that
    // runs later.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
