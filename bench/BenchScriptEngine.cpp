/*
 * Sets up the singleton script engine by queuing hooks and callbacks first and calling start()
 * last, so that they are in place when it starts.
 */
#include "BenchScriptEngine.h"

#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

bool startBenchScriptEngine(std::initializer_list<se::ScriptEngine::RegisterCallback> registrations) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([]() { JSBClassType::init(); });
    engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
    // The caller's order is kept: the canvas labels bench passes the globals before its canvas
    // classes.
    for (const se::ScriptEngine::RegisterCallback registration : registrations) {
        engine->addRegisterCallback(registration);
    }
    return engine->start();
}
