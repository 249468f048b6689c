#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Adds getInstance and parse to jsb.PlistParser, which js_register_engine_SAXParser installed;
// takes the global object. True.
bool register_plist_parser(se::Object* obj);
