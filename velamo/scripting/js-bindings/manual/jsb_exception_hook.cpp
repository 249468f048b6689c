/*
 * Lets a script install one function as the engine's exception callback through jsb.onError. The
 * function sits in a single static slot, and the engine calls a plain C++ forwarder that passes
 * location, message and stack on to it. A before-cleanup hook empties the slot and detaches the
 * forwarder.
 */
#include "jsb_exception_hook.h"

namespace {

// The function of the latest onError: one root and one reference, dropped when it is replaced
// or when the engine cleans up, so earlier callbacks do not live on.
se::Object* heldCallback = nullptr;

void releaseHeldCallback() {
    if (heldCallback != nullptr) {
        heldCallback->unroot();
        heldCallback->decRef();
        heldCallback = nullptr;
    }
}

void forgetCallbackAtCleanup() {
    releaseHeldCallback();
    se::ScriptEngine::getInstance()->setJSExceptionCallback(nullptr);
}

void callHeld(const char* location, const char* message, const char* stack) {
    if (heldCallback == nullptr) {
        return;
    }
    se::ValueArray args;
    args.emplace_back(location);
    args.emplace_back(message);
    args.emplace_back(stack);
    heldCallback->call(args, nullptr);
}

} // namespace

static bool js_se_setExceptionCallback(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 1 || !args[0].isObject() || !args[0].toObject()->isFunction()) {
        SE_REPORT_ERROR("expect 1 arguments of Function type, %d provided", static_cast<int>(args.size()));
        return false;
    }
    se::Object* fn = args[0].toObject();
    fn->incRef();
    fn->root();
    // Must come after the new function is referenced and rooted: passing the function already held
    // would otherwise drop the slot's hold on it before the new one is taken.
    releaseHeldCallback();
    heldCallback = fn;
    se::ScriptEngine::getInstance()->setJSExceptionCallback(callHeld);
    return true;
}
SE_FUNC_ENTRY(js_se_setExceptionCallback)

bool register_se_setExceptionCallback(se::Object* global) {
    se::Value jsb;
    // An existing jsb object is kept, so functions already defined on it survive.
    if (!global->getProperty("jsb", &jsb) || !jsb.isObject()) {
        se::HandleObject created(se::Object::createPlainObject());
        jsb.setObject(created.get());
        global->setProperty("jsb", jsb);
    }
    jsb.toObject()->defineFunction("onError", js_se_setExceptionCallbackRegistry);
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetCallbackAtCleanup);
    return true;
}
