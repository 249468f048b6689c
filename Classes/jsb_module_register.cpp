/*
 * Prepares the script engine's next start and its later shutdown by queuing hooks and register
 * callbacks on the engine singleton. Nothing is registered while the function itself runs: the
 * engine calls the entries back later. The class registry is created before the engine initialises
 * and destroyed after clean-up, so it outlives the bindings between those two points.
 */
#include "Classes/jsb_module_register.h"

#include "velamo/base/VLAutoreleasePool.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/auto/jsb_audioengine_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_extension_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_network_auto.h"
#include "velamo/scripting/js-bindings/manual/JavaScriptObjCBridge.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_platform.h"
#include "velamo/scripting/js-bindings/manual/jsb_socketio.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_network_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_websocket.h"
#include "velamo/scripting/js-bindings/manual/jsb_xmlhttprequest.h"

namespace {

// Releases what the current pool holds at once, without waiting for the pool's usual turn.
void clearAutoreleasePool() { velamo::PoolManager::getInstance()->getCurrentPool()->clear(); }

} // namespace

bool jsb_register_all_modules() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([] { JSBClassType::init(); });
    // The pair runs twice because objects released by the first pool clear may have held script
    // values, which only a further collection can pick up.
    engine->addBeforeCleanupHook([engine] {
        engine->garbageCollect();
        clearAutoreleasePool();
        engine->garbageCollect();
        clearAutoreleasePool();
    });
    // Modules in dependency order; those not built yet join as they land (see README).
    engine->addRegisterCallback(jsb_register_global_variables);
    // Place a new module after those whose script objects it extends or uses.
    engine->addRegisterCallback(JSB_register_opengl);
    engine->addRegisterCallback(register_all_engine);
    engine->addRegisterCallback(register_all_velamo_manual);
    engine->addRegisterCallback(register_platform_bindings);
    engine->addRegisterCallback(register_all_network);
    engine->addRegisterCallback(register_all_velamo_network_manual);
    engine->addRegisterCallback(register_all_xmlhttprequest);
    engine->addRegisterCallback(register_all_extension);
    engine->addRegisterCallback(register_javascript_objc_bridge);
    engine->addRegisterCallback(register_all_audioengine);
    engine->addRegisterCallback(register_all_websocket);
    engine->addRegisterCallback(register_all_socketio);
    engine->addAfterCleanupHook([] {
        // The pool goes first, so that objects freed by it go before this hook destroys the class
        // registry.
        clearAutoreleasePool();
        JSBClassType::destroy();
    });
    // Says only that the entries are queued; a callback that fails later cannot show here.
    return true;
}
