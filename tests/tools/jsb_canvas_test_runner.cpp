// A test tool, not part of the product: starts the script engine with the canvas script classes,
// their properties and jsb.loadFont registered in the host's order, over the bundle directory
// given (fonts resolve inside it), and runs the JS files named on the command line.
//
//   jsb_canvas_test_runner --bundle DIR [--cycles N] FILE...
//
// Scripts find `testing.cycle` (1-based). Fonts loaded in one cycle are unregistered at its
// cleanup. Exit code: 0 when every file ran to its end in every cycle, 1 when one did not, 2 on
// bad usage.

#include "platform/VLFileUtils.h"
#include "shim/foundation/Bundle.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_canvas_context2d.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Golden tests compare standard error to the character: no list of the fontconfig suppression.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

int g_cycle = 0;

bool register_canvas_classes(se::Object* /*global*/) {
    js_register_engine_CanvasGradient(__jsbObj);
    js_register_engine_CanvasRenderingContext2D(__jsbObj);
    return true;
}

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    testing->setProperty("cycle", se::Value(int32_t(g_cycle)));
    global->setProperty("testing", se::Value(testing));
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Test scripts are named relative to the working directory.
se::ScriptEngine::FileOperationDelegate fileDelegate() {
    se::ScriptEngine::FileOperationDelegate delegate;
    delegate.readBytes = [](const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink) {
        const std::string bytes = readFile(path);
        sink(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    delegate.readText = readFile;
    delegate.fileExists = [](const std::string& path) { return std::filesystem::exists(path); };
    delegate.getFullPath = [](const std::string& path) { return path; };
    return delegate;
}

void queueCycle(se::ScriptEngine* engine) {
    engine->setFileOperationDelegate(fileDelegate());
    engine->addBeforeInitHook([]() { JSBClassType::init(); });
    engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
    engine->addRegisterCallback(jsb_register_global_variables);
    engine->addRegisterCallback(register_canvas_classes);
    engine->addRegisterCallback(register_canvas_context2d);
    engine->addRegisterCallback(register_platform_bindings);
    engine->addRegisterCallback(register_testing);
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 1;
    std::string bundle;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc) {
            bundle = argv[++i];
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty() || bundle.empty() || cycles < 1) {
        std::fprintf(stderr, "usage: jsb_canvas_test_runner --bundle DIR [--cycles N] FILE...\n");
        return 2;
    }
    shim::Bundle::setMainBundlePath(bundle);

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    bool ok = true;
    for (g_cycle = 1; g_cycle <= cycles; ++g_cycle) {
        queueCycle(engine);
        engine->start();
        for (const std::string& file : files) {
            ok = engine->runScript(file) && ok;
        }
        engine->cleanup();
    }
    se::ScriptEngine::destroyInstance();
    velamo::FileUtils::setDelegate(nullptr);
    return ok ? 0 : 1;
}
