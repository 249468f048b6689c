#pragma once

// Script class Device: static functions over the device services.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_Device_proto;
extern se::Class* __jsb_velamo_Device_class;

// Installs Device on the namespace object (the jsb object); true.
bool js_register_engine_Device(se::Object* obj);
