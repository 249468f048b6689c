#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Adds the eleven canvas properties, _setCanvasBufferUpdatedCallback and _setPremultiply to the
// prototype of jsb.CanvasRenderingContext2D, which must be installed already. The argument is
// not used; true (false when the class is missing).
bool register_canvas_context2d(se::Object* obj);
