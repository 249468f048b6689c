#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Adds getDeviceMotionValue to jsb.Device (registered before) and the hook that releases its
// kept array before the engine cleans up; true.
bool register_device(se::Object* global);
