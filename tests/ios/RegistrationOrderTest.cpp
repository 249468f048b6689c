// The order in which the program's module registration defines the script names, run in the real
// program. Names that later modules add are left out of the comparison: only those kept here
// must keep their relative order.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& names) {
    std::vector<std::string> out;
    std::istringstream in(names);
    for (std::string name; std::getline(in, name, ',');) {
        out.push_back(name);
    }
    return out;
}

// The names of `printed` (the line after `prefix` in the output) that `expected` lists, in their order.
std::vector<std::string> knownNamesIn(const std::string& output, const std::string& prefix,
                                      const std::vector<std::string>& expected) {
    const size_t start = output.find(prefix);
    if (start == std::string::npos) {
        return {};
    }
    const size_t end = output.find('\n', start);
    std::vector<std::string> known;
    for (const std::string& name : split(output.substr(start + prefix.size(), end - start - prefix.size()))) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) {
            known.push_back(name);
        }
    }
    return known;
}

TEST(RegistrationOrder, JsbAndGlobalNamesAreDefinedInTheDocumentedOrder) {
    TempDir bundle;
    TempDir writable;
    bundle.write("src/main.bgp", "console.log('jsb ' + Object.getOwnPropertyNames(jsb).join(','));\n"
                                 "console.log('global ' + Object.getOwnPropertyNames(globalThis).join(','));\n");
    const HostRun run = runHost({"--bundle", bundle.path(), "--writable", writable.path(), "--frames", "1",
                                 "--virtual-clock"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::vector<std::string> jsb = {
        // The global registration: its own functions first, then the image loader's and the UI's.
        "garbageCollect", "dumpNativePtrToSeObjectMap", "loadImage", "saveImageData", "setDebugViewText",
        "openDebugView", "disableBatchGLCommandsToNative", "openURL", "copyTextToClipboard",
        "setPreferredFramesPerSecond", "showInputBox", "hideInputBox", "updateInputBoxRect",
        // The engine classes, the exception hook of the manual registration, the platform bindings.
        "CanvasGradient", "LabelRenderer", "CanvasRenderingContext2D", "Device", "PlistParser", "FileUtils",
        "onError", "loadFont"};
    EXPECT_EQ(knownNamesIn(run.out, "JS: jsb ", jsb), jsb) << run.out;

    const std::vector<std::string> global = {
        "require", "requireModule", "jsb", "WebGLRenderingContext", "__gl", "__getPlatform", "__getOS",
        "__getOSVersion", "__getCurrentLanguage", "__getCurrentLanguageCode", "__getVersion", "__restartVM",
        "__cleanScript", "__isObjectValid", "close", "performance", "sys", "JavaScriptObjCBridge"};
    EXPECT_EQ(knownNamesIn(run.out, "JS: global ", global), global) << run.out;
}

} // namespace
