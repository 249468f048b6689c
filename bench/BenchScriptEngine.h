#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <initializer_list>

// Starts the script engine as the program does: the class types made before each start and dropped
// after each cleanup, then `registrations` in this order. False when the engine did not start.
bool startBenchScriptEngine(std::initializer_list<se::ScriptEngine::RegisterCallback> registrations);
