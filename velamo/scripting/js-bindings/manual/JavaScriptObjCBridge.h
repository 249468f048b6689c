#pragma once

// JavaScriptObjCBridge: scripts call class methods of registered native classes by name,
// e.g. new JavaScriptObjCBridge().callStaticMethod("KestrunSDKN", "pay:", json).
// Script thread only.

#include "shim/objc/Object.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <cstdint>
#include <string>
#include <vector>

extern se::Class* __jsb_JavaScriptObjCBridge_class;

bool register_javascript_objc_bridge(se::Object* obj);

class JavaScriptObjCBridge {
public:
    // One reflection call; lives for one callStaticMethod.
    class CallInfo {
    public:
        CallInfo(const char* className, const char* methodName);

        // args holds the class name, the method name, then the method's arguments.
        bool execute(const se::ValueArray& args, se::Value& ret);
        int getErrorCode() const { return _errorCode; }

        static se::Value objc_to_seval(const shim::objc::Id& object);

    private:
        int32_t _errorCode = 0;
        std::string _className;
        std::string _methodName;
    };
};
