#include "Classes/jsb_module_register.h"

#include "velamo/base/VLAutoreleasePool.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/manual/JavaScriptObjCBridge.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_platform.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_manual.h"

namespace {

void clearAutoreleasePool() { velamo::PoolManager::getInstance()->getCurrentPool()->clear(); }

} // namespace

bool jsb_register_all_modules() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([] { JSBClassType::init(); });
    engine->addBeforeCleanupHook([engine] {
        engine->garbageCollect();
        clearAutoreleasePool();
        engine->garbageCollect();
        clearAutoreleasePool();
    });
    // Modules in dependency order; those not built yet join as they land (see README).
    engine->addRegisterCallback(jsb_register_global_variables);
    engine->addRegisterCallback(JSB_register_opengl);
    engine->addRegisterCallback(register_all_engine);
    engine->addRegisterCallback(register_all_velamo_manual);
    engine->addRegisterCallback(register_platform_bindings);
    engine->addRegisterCallback(register_javascript_objc_bridge);
    engine->addAfterCleanupHook([] {
        clearAutoreleasePool();
        JSBClassType::destroy();
    });
    return true;
}
