#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// Adds listFilesRecursively to the prototype of jsb.FileUtils; true.
bool register_filetuils_ext(se::Object* obj);

// Register callback after register_all_engine: the hand-written additions to its classes; true.
bool register_all_velamo_manual(se::Object* global);
