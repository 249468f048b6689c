#pragma once

// Script class LabelRenderer: a stub whose methods exist but fail.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_LabelRenderer_proto;
extern se::Class* __jsb_velamo_LabelRenderer_class;

// Installs LabelRenderer on the namespace object (the jsb object); true.
bool js_register_engine_LabelRenderer(se::Object* obj);
// Adds init to the LabelRenderer prototype; true.
bool register_labelrenderer_ext(se::Object* global);
