#pragma once

// Script classes AudioEngine (static functions over the audio engine) and AudioProfile.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_AudioProfile_proto;
extern se::Class* __jsb_velamo_AudioProfile_class;
extern se::Object* __jsb_velamo_AudioEngine_proto;
extern se::Class* __jsb_velamo_AudioEngine_class;

// Installs AudioProfile and AudioEngine on the namespace object (the jsb object); true.
bool js_register_audioengine_AudioProfile(se::Object* obj);
bool js_register_audioengine_AudioEngine(se::Object* obj);
// Register callback: both classes on the global jsb object, created when missing; true.
bool register_all_audioengine(se::Object* obj);
