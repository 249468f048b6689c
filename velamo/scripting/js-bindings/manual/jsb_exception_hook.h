#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Defines jsb.onError, which makes a script function the engine's script exception callback; true.
bool register_se_setExceptionCallback(se::Object* global);
