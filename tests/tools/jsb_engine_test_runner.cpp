// A test tool, not part of the product: starts the script engine with the file-system script
// classes (jsb.FileUtils, jsb.PlistParser, sys.localStorage) over a fresh temporary bundle and
// writable directory, and runs the JS files named on the command line.
//
//   jsb_engine_test_runner [--cycles N] [--seed-db FILE] FILE...
//
// Scripts find `testing.bundlePath`, `testing.writablePath` (both ending in "/") and
// `testing.cycle` (1-based) and `testing.workingDirectory` (ending in "/"). --seed-db copies FILE to the writable directory as "jsb.sqlite"
// before the first start. Exit code: 0 when every file ran to its end in every cycle, 1 when one
// did not, 2 on bad usage or when the directories cannot be made.

#include "ScriptTestRunner.h"
#include "platform/FileUtils.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_local_storage.h"
#include "velamo/scripting/js-bindings/manual/jsb_plist_parser.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_manual.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string g_bundlePath;
std::string g_writablePath;
int g_cycle = 0;

// Removes the temporary directory tree when the run ends.
class TempTree {
public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "jsb_engine_test.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            _root = pattern;
        }
    }
    ~TempTree() {
        std::error_code ignored;
        if (!_root.empty()) {
            fs::remove_all(_root, ignored);
        }
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const fs::path& root() const { return _root; }

private:
    fs::path _root;
};

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    testing->setProperty("bundlePath", se::Value(g_bundlePath));
    testing->setProperty("writablePath", se::Value(g_writablePath));
    testing->setProperty("cycle", se::Value(int32_t(g_cycle)));
    testing->setProperty("workingDirectory", se::Value(fs::current_path().string() + "/"));
    global->setProperty("testing", se::Value(testing));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_engine_test_runner [--cycles N] [--seed-db FILE] FILE...");
    std::string seedDb;
    runner.acceptCycles();
    runner.acceptOption("--seed-db", &seedDb);
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    TempTree tree;
    std::error_code error;
    if (tree.root().empty() || !fs::create_directories(tree.root() / "bundle", error) ||
        !fs::create_directories(tree.root() / "writable", error) ||
        (!seedDb.empty() && !fs::copy_file(seedDb, tree.root() / "writable" / "jsb.sqlite", error))) {
        std::fprintf(stderr, "jsb_engine_test_runner: cannot prepare the directories\n");
        return 2;
    }
    g_bundlePath = (tree.root() / "bundle").string() + "/";
    g_writablePath = (tree.root() / "writable").string() + "/";
    shim::Bundle::setMainBundlePath((tree.root() / "bundle").string());
    shim::setDocumentsDirectory((tree.root() / "writable").string());

    runner.readScriptsFromWorkingDirectory();
    runner.beforeEachStart([](int cycle) { g_cycle = cycle; });
    runner.registerAtEachStart(register_all_engine);
    runner.registerAtEachStart(register_all_velamo_manual);
    runner.registerAtEachStart(register_testing);
    const int exitCode = runner.finish(runner.runCycles());
    velamo::FileUtils::setDelegate(nullptr);
    return exitCode;
}
