#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Adds listFilesRecursively to the prototype of jsb.FileUtils; true.
bool register_filetuils_ext(se::Object* obj);
