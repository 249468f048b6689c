#pragma once

// The script runtime's globals: the script-file delegate and script running, require and
// requireModule, the debugger settings, and the registration of jsb, __gl and the system functions.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <cstdint>
#include <functional>
#include <string>

// The jsb and __gl objects of the current VM (one reference each), null between VMs.
extern se::Object* __jsbObj;
extern se::Object* __glObj;

// The register callback that gives every VM its jsb and __gl objects and global functions.
bool jsb_register_global_variables(se::Object* global);
// Stores in *ret (with one reference for the caller) parent[name] when it is an object, otherwise a
// new plain object that becomes parent[name].
bool getOrCreatePlainObject_r(const char* name, se::Object* parent, se::Object** ret);

// The XXTEA key of ".jsc" scripts; the empty key stands for sixteen zero bytes.
void jsb_set_xxtea_key(const std::string& key);
// Installs the delegate that reads ".jsc" variants (deciphered, inflated) before plain files.
void jsb_init_file_operation_delegate();
// The path without the extension of its last component.
std::string removeFileExt(const std::string& filePath);
bool jsb_run_script(const std::string& filePath, se::Value* rval = nullptr);
// Loads a module once per VM and stores its exports in *ret (ret may be null).
bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir);

// False (and nothing passed on) for an empty host or port 0.
bool jsb_enable_debugger(const std::string& debuggerServerAddr, uint32_t port, bool isWaitForConnect = false);
bool jsb_set_extend_property(const char* ns, const char* clsName);

// What __restartVM and close do. Restart defaults to nothing (no run loop to schedule on); close
// defaults to ending the process with status 0.
void jsb_set_application_actions(std::function<void()> restart, std::function<void()> close);

// The clock of performance.now() in milliseconds; the host gives it the clock of the game tick so
// both read one time. Without one (null), the time since the engine started on the steady clock.
void jsb_set_performance_clock(std::function<double()> millisecondsNow);
