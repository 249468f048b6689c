#pragma once

// Script classes of the 2D canvas: CanvasRenderingContext2D and CanvasGradient on the jsb object.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_CanvasGradient_proto;
extern se::Class* __jsb_velamo_CanvasGradient_class;
extern se::Object* __jsb_velamo_CanvasRenderingContext2D_proto;
extern se::Class* __jsb_velamo_CanvasRenderingContext2D_class;

// Each installs its class on the namespace object (the jsb object), once per engine life; true.
bool js_register_engine_CanvasGradient(se::Object* obj);
bool js_register_engine_CanvasRenderingContext2D(se::Object* obj);
