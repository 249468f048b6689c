#pragma once

namespace se {
class Object;
class Class;
} // namespace se

extern se::Class* __jsb_XMLHttpRequest_class;

// Installs the script class XMLHttpRequest on the global object; true.
bool register_all_xmlhttprequest(se::Object* global);
