/*
 * Declares the globals that hold each class's prototype and class object, and the register
 * functions, which take a script object and report a bool. Nothing is defined here, so including
 * it creates no storage.
 */
#pragma once

// Script classes of hot update on the jsb object: AssetsManager, EventAssetsManager and Manifest.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_extension_AssetsManagerEx_proto;
extern se::Class* __jsb_velamo_extension_AssetsManagerEx_class;
extern se::Object* __jsb_velamo_extension_EventAssetsManagerEx_proto;
extern se::Class* __jsb_velamo_extension_EventAssetsManagerEx_class;
extern se::Object* __jsb_velamo_extension_Manifest_proto;
extern se::Class* __jsb_velamo_extension_Manifest_class;

bool js_register_extension_AssetsManagerEx(se::Object* obj);
bool js_register_extension_EventAssetsManagerEx(se::Object* obj);
bool js_register_extension_Manifest(se::Object* obj);
bool register_all_extension(se::Object* obj);
