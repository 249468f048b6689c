// A test tool, not part of the product: starts the script engine the way the host does (script key,
// the script-file delegate, the global registration) over a bundle directory and runs the named
// scripts, which are resolved inside the bundle.
//
//   jsb_global_test_runner --bundle DIR --writable DIR [--key KEY] [--idiom phone|pad|none]
//                          [--os-version V] [--languages TAG,TAG...] FILE...
//
// Exit code: 0 when every file ran to its end, 1 when one did not, 2 on bad usage. A __restartVM
// runs every file again in a new VM (at most 3 restarts); scripts see the count as testing.restarts.

#include "ScriptTestRunner.h"
#include "base/VLLog.h"
#include "platform/FileUtils.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/uikit/DeviceConfiguration.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_restarts = 0;

// Three classes whose instances are bound to static natives: dump order and object validity.
struct Bound {
    int tag;
};
Bound g_bound[3] = {{0}, {1}, {2}};
const char* const kBoundClassNames[3] = {"abc", "ABD", "Ab"};
se::Class* g_boundClasses[3] = {};

bool js_testing_bound(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isNumber()) {
        return false;
    }
    const int i = s.args()[0].toInt32();
    if (i < 0 || i > 2) {
        return false;
    }
    se::Object* obj = se::Object::createObjectWithClass(g_boundClasses[i]);
    obj->setPrivateData(&g_bound[i]); // keeps the creation reference, as a binding does
    s.rval().setObject(obj);
    return true;
}
SE_FUNC_ENTRY(js_testing_bound)

bool js_testing_removeFile(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    velamo::FileUtils* fu = velamo::FileUtils::getInstance();
    s.rval().setBoolean(fu->removeFile(fu->fullPathForFilename(s.args()[0].toString())));
    fu->purgeCachedEntries();
    return true;
}
SE_FUNC_ENTRY(js_testing_removeFile)

// copyFile(from, to): copies a file found by name to a path inside the bundle.
bool js_testing_copyFile(se::State& s) {
    if (s.args().size() != 2 || !s.args()[0].isString() || !s.args()[1].isString()) {
        return false;
    }
    velamo::FileUtils* fu = velamo::FileUtils::getInstance();
    const velamo::Data data = fu->getDataFromFile(s.args()[0].toString());
    s.rval().setBoolean(!data.isNull() &&
                        fu->writeDataToFile(data, shim::Bundle::mainBundle().bundlePath() + "/" + s.args()[1].toString()));
    return true;
}
SE_FUNC_ENTRY(js_testing_copyFile)

bool js_testing_setKey(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    jsb_set_xxtea_key(s.args()[0].toString());
    return true;
}
SE_FUNC_ENTRY(js_testing_setKey)

bool js_testing_removeFileExt(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    s.rval().setString(removeFileExt(s.args()[0].toString()));
    return true;
}
SE_FUNC_ENTRY(js_testing_removeFileExt)

bool js_testing_extend(se::State& s) {
    if (s.args().size() != 2 || !s.args()[0].isString() || !s.args()[1].isString()) {
        return false;
    }
    s.rval().setBoolean(jsb_set_extend_property(s.args()[0].toString().c_str(), s.args()[1].toString().c_str()));
    return true;
}
SE_FUNC_ENTRY(js_testing_extend)

bool js_testing_enableDebugger(se::State& s) {
    if (s.args().size() != 2 || !s.args()[0].isString() || !s.args()[1].isNumber()) {
        return false;
    }
    s.rval().setBoolean(jsb_enable_debugger(s.args()[0].toString(), static_cast<uint32_t>(s.args()[1].toInt32())));
    return true;
}
SE_FUNC_ENTRY(js_testing_enableDebugger)

bool js_testing_jsbHandle(se::State& s) {
    s.rval().setObject(__jsbObj);
    return true;
}
SE_FUNC_ENTRY(js_testing_jsbHandle)

// setDevice(idiom, systemVersion, preferredLanguages): "phone", "pad" or "none" (no answer).
bool js_testing_setDevice(se::State& s) {
    const auto& args = s.args();
    std::vector<std::string> languages;
    if (args.size() != 3 || !args[0].isString() || !args[1].isString() ||
        !seval_to_std_vector_string(args[2], &languages)) {
        return false;
    }
    shim::DeviceConfiguration device = shim::DeviceConfiguration::current();
    device.answersIdiom = args[0].toString() != "none";
    device.idiom = args[0].toString() == "pad" ? shim::DeviceConfiguration::Idiom::Pad
                                               : shim::DeviceConfiguration::Idiom::Phone;
    device.systemVersion = args[1].toString();
    device.preferredLanguages = languages;
    shim::DeviceConfiguration::setCurrent(device);
    return true;
}
SE_FUNC_ENTRY(js_testing_setDevice)

bool register_testing(se::Object* global) {
    for (int i = 0; i < 3; ++i) {
        g_boundClasses[i] = se::Class::create(kBoundClassNames[i], global, nullptr, nullptr);
        g_boundClasses[i]->install();
    }
    se::HandleObject testing(se::Object::createPlainObject());
    testing->defineFunction("bound", js_testing_boundRegistry);
    testing->defineFunction("removeFile", js_testing_removeFileRegistry);
    testing->defineFunction("copyFile", js_testing_copyFileRegistry);
    testing->defineFunction("setKey", js_testing_setKeyRegistry);
    testing->defineFunction("removeFileExt", js_testing_removeFileExtRegistry);
    testing->defineFunction("extend", js_testing_extendRegistry);
    testing->defineFunction("enableDebugger", js_testing_enableDebuggerRegistry);
    testing->defineFunction("setDevice", js_testing_setDeviceRegistry);
    testing->defineFunction("jsbHandle", js_testing_jsbHandleRegistry);
    testing->setProperty("restarts", se::Value(static_cast<int32_t>(g_restarts)));
    global->setProperty("testing", se::Value(testing));
    return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return parts;
}

void setIdiom(shim::DeviceConfiguration* device, const std::string& idiom) {
    device->answersIdiom = idiom != "none";
    device->idiom = idiom == "pad" ? shim::DeviceConfiguration::Idiom::Pad : shim::DeviceConfiguration::Idiom::Phone;
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_global_test_runner --bundle DIR --writable DIR [--key KEY] FILE...");
    std::string bundle, writable, key;
    shim::DeviceConfiguration device = shim::DeviceConfiguration::defaults();
    runner.requireOption("--bundle", &bundle);
    runner.requireOption("--writable", &writable);
    runner.acceptOption("--key", &key);
    runner.acceptOption("--os-version", &device.systemVersion);
    runner.acceptOption("--languages",
                        [&device](const std::string& tags) { device.preferredLanguages = splitCommas(tags); });
    runner.acceptOption("--idiom", [&device](const std::string& idiom) { setIdiom(&device, idiom); });
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    shim::Bundle::setMainBundlePath(bundle);
    shim::setDocumentsDirectory(writable);
    shim::DeviceConfiguration::setCurrent(device);
    // close ends the process from inside a script call, as the application does; no leak report then.
    jsb_set_application_actions([&runner]() { runner.requestRestart(); }, []() {
        std::fflush(nullptr);
        std::_Exit(0);
    });

    // Each VM: the host's start-up order, then every file.
    runner.beforeEachStart([&key](int start) {
        g_restarts = start - 1;
        jsb_set_xxtea_key(key);
        jsb_init_file_operation_delegate();
    });
    runner.registerAtEachStart(jsb_register_global_variables);
    runner.registerAtEachStart(register_testing);
    runner.runFilesWith([](const std::string& file) { return jsb_run_script(file); });
    runner.runPendingTasksAfterEachFile();
    return runner.finish(runner.runWithRestarts(3));
}
