// A test tool, not part of the product: starts the script engine with the canvas script classes,
// their properties and jsb.loadFont registered in the host's order, over the bundle directory
// given (fonts resolve inside it), and runs the JS files named on the command line.
//
//   jsb_canvas_test_runner --bundle DIR [--cycles N] FILE...
//
// Scripts find `testing.cycle` (1-based). Fonts loaded in one cycle are unregistered at its
// cleanup. Exit code: 0 when every file ran to its end in every cycle, 1 when one did not, 2 on
// bad usage.

#include "ScriptTestRunner.h"
#include "platform/FileUtils.h"
#include "shim/foundation/Bundle.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_canvas_context2d.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_platform.h"

#include <string>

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

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_canvas_test_runner --bundle DIR [--cycles N] FILE...");
    std::string bundle;
    runner.acceptCycles();
    runner.requireOption("--bundle", &bundle);
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    shim::Bundle::setMainBundlePath(bundle);

    runner.readScriptsFromWorkingDirectory();
    runner.beforeEachStart([](int cycle) { g_cycle = cycle; });
    runner.registerAtEachStart(jsb_register_global_variables);
    runner.registerAtEachStart(register_canvas_classes);
    runner.registerAtEachStart(register_canvas_context2d);
    runner.registerAtEachStart(register_platform_bindings);
    runner.registerAtEachStart(register_testing);
    const int exitCode = runner.finish(runner.runCycles());
    velamo::FileUtils::setDelegate(nullptr);
    return exitCode;
}
