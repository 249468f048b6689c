#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Creates sys.localStorage on the global object, opens "jsb.sqlite" in the writable path and
// queues the clean-up hook that closes it. True.
bool register_sys_localStorage(se::Object* obj);
