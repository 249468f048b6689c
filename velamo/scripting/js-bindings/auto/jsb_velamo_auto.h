#pragma once

// Script classes of the engine module: FileUtils and PlistParser (the native SAXParser).

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_FileUtils_proto;
extern se::Class* __jsb_velamo_FileUtils_class;
extern se::Object* __jsb_velamo_SAXParser_proto;
extern se::Class* __jsb_velamo_SAXParser_class;

// Each installs its class on the namespace object (the jsb object); true.
bool js_register_engine_FileUtils(se::Object* obj);
bool js_register_engine_SAXParser(se::Object* obj);

// Register callback: installs the engine's script classes on jsb (created when missing); true.
bool register_all_engine(se::Object* global);
