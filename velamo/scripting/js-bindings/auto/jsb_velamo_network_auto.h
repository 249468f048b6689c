#pragma once

// Script class Downloader on jsb: the constructor, setOnTaskProgress and the finalizer.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

extern se::Object* __jsb_velamo_network_Downloader_proto;
extern se::Class* __jsb_velamo_network_Downloader_class;

// Installs the class on the jsb object; true.
bool js_register_network_Downloader(se::Object* obj);

// Register callback: installs Downloader on jsb (created when missing); true.
bool register_all_network(se::Object* global);
