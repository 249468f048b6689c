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

#include "platform/VLFileUtils.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_local_storage.h"
#include "velamo/scripting/js-bindings/manual/jsb_plist_parser.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_manual.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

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

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

se::ScriptEngine::FileOperationDelegate fileDelegate() {
    se::ScriptEngine::FileOperationDelegate delegate;
    delegate.readBytes = [](const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink) {
        const std::string bytes = readFile(path);
        sink(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    delegate.readText = readFile;
    delegate.fileExists = [](const std::string& path) { return fs::exists(path); };
    delegate.getFullPath = [](const std::string& path) { return path; };
    return delegate;
}

void queueCycle(se::ScriptEngine* engine) {
    engine->setFileOperationDelegate(fileDelegate());
    engine->addBeforeInitHook([]() { JSBClassType::init(); });
    engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
    engine->addRegisterCallback(register_all_engine);
    engine->addRegisterCallback(register_all_velamo_manual);
    engine->addRegisterCallback(register_testing);
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 1;
    std::string seedDb;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed-db") == 0 && i + 1 < argc) {
            seedDb = argv[++i];
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty() || cycles < 1) {
        std::fprintf(stderr, "usage: jsb_engine_test_runner [--cycles N] [--seed-db FILE] FILE...\n");
        return 2;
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
