/*
 * Boots the script engine and carries native events into script. Launching sets the script key,
 * file access, debugger and exception callback, queues the native modules, starts the engine and
 * then runs two scripts inside one handle scope. Uncaught script errors, pause and resume take the
 * opposite way, from native code into script. The order of the launch steps matters, because the
 * engine's start uses what was set and queued before it.
 */
#include "Classes/AppDelegate.h"

#include "Classes/jsb_module_register.h"
#include "velamo/platform/ios/StartupTrace.h"
#include "velamo/base/VLLog.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/InspectorScriptDebugger.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

namespace {

// Installed as the engine's exception callback. The location goes to the log only; script receives
// the message and the stack.
void onUncaughtException(const char* location, const char* message, const char* stack) {
    velamo::log("\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n", location,
                message, stack);
    AppDelegate::dispatchExceptionEvent("setExceptionCallback", message, stack);
}

// Calls jsb[name](args...) when it is a function.
void callJsbFunction(const char* name, const se::ValueArray& args) {
    if (!se::ScriptEngine::getInstance()->isValid() || __jsbObj == nullptr) {
        return;
    }
    // V8 handles need an open scope, and this call can come from native code with none around it.
    se::AutoHandleScope scope;
    se::Value function;
    if (__jsbObj->getProperty(name, &function) && function.isObject() && function.toObject()->isFunction()) {
        function.toObject()->call(args, nullptr);
    }
}

} // namespace

AppDelegate::AppDelegate(const std::string& name, int width, int height, Platform platform,
                         StartupSettings settings)
    : Application(name, width, height, std::move(platform)), _settings(std::move(settings)) {}

bool AppDelegate::applicationDidFinishLaunching() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    jsb_set_xxtea_key(_settings.scriptKey);
    jsb_init_file_operation_delegate();
    // The debugger has to be in place before the engine starts further down.
    if (_settings.debuggerEnabled) {
        engine->setDebugger(std::make_unique<se::InspectorScriptDebugger>());
        jsb_enable_debugger(_settings.debuggerHost, _settings.debuggerPort, _settings.debuggerWait);
    }
    // Set before the start scripts run, so that their own uncaught errors are reported too.
    engine->setExceptionCallback(onUncaughtException);
    jsb_register_all_modules();
    StartupTrace::mark("modules listed");
    engine->start();
    StartupTrace::mark("VM started, modules registered");
    {
        se::AutoHandleScope scope;
        // The scripts run in this order, and a failure of the first does not hold back the second.
        runStartScript("src/native.bgp");
        StartupTrace::mark("src/native.bgp");
        runStartScript("src/main.bgp");
        StartupTrace::mark("src/main.bgp");
    }
    engine->addAfterCleanupHook([] { JSBClassType::destroy(); });
    return true;
}

void AppDelegate::runStartScript(const char* path) {
    // Only a failure with an error report counts: not a missing or empty script, nor a stopped one.
    const se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // With 2 reports before the run, a false result and 3 reports after it set the flag; a false
    // result with still 2 does not.
    const uint64_t reportsBefore = engine->errorReportCount();
    if (!jsb_run_script(path) && engine->errorReportCount() != reportsBefore) {
        _startScriptFailed = true;
    }
}

void AppDelegate::onPause() { velamo::EventDispatcher::dispatchOnPauseEvent(); }

void AppDelegate::onResume() { velamo::EventDispatcher::dispatchOnResumeEvent(); }

void AppDelegate::dispatchExceptionEvent(const char* name, const char* first, const char* second) {
    callJsbFunction(name, {se::Value(first), se::Value(second)});
}
