#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Register callback: defines jsb.loadFont (on __jsbObj, made by jsb_register_global_variables)
// and adds the before-cleanup hook that unregisters the fonts it loaded. The argument is not
// used; true.
bool register_platform_bindings(se::Object* obj);
