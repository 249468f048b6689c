/*
 * Drives the script engine through one or more lives on behalf of command-line test tools. A tool
 * declares its options, calls parse(), stores its hooks and registrations, then calls a run method
 * and hands the combined result to finish(). Every run method goes through start(), which has
 * queueStart() prepare the engine before it starts, then runs the files in command-line order. The
 * verdict functions at the end share process-wide flags that scripts set and tools read.
 */
#include "ScriptTestRunner.h"

#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace velamo_test {

namespace {

// Test scripts are named relative to the working directory.
se::ScriptEngine::FileOperationDelegate workingDirectoryFiles() {
    se::ScriptEngine::FileOperationDelegate delegate;
    delegate.readBytes = [](const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink) {
        // The bytes live only until this lambda returns, so the sink must finish with the pointer
        // during the call. An unreadable file arrives as size 0.
        const std::string bytes = ScriptTestRunner::readFile(path);
        sink(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    delegate.readText = ScriptTestRunner::readFile;
    delegate.fileExists = [](const std::string& path) { return std::filesystem::exists(path); };
    delegate.getFullPath = [](const std::string& path) { return path; };
    return delegate;
}

} // namespace

ScriptTestRunner::ScriptTestRunner(std::string usage)
    : _usage(std::move(usage)),
      _runFile([](const std::string& path) { return se::ScriptEngine::getInstance()->runScript(path); }) {}

void ScriptTestRunner::acceptCycles() {
    _acceptsCycles = true;
}

void ScriptTestRunner::acceptOption(const std::string& flag, std::string* value) {
    acceptOption(flag, [value](const std::string& text) { *value = text; });
}

void ScriptTestRunner::acceptOption(const std::string& flag, OptionSink sink) {
    _options[flag].sink = std::move(sink);
}

void ScriptTestRunner::requireOption(const std::string& flag, std::string* value) {
    acceptOption(flag, value);
    // parse() checks the same string the sink writes, so an empty value counts as missing and a
    // non-empty default meets the requirement.
    _options[flag].required = value;
}

void ScriptTestRunner::acceptSwitch(const std::string& flag, bool* on) {
    _switches[flag] = on;
}

bool ScriptTestRunner::parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto option = _options.find(arg);
        const auto flag = _switches.find(arg);
        // A flag that takes a value matches only when another argument follows; otherwise it falls
        // through to the later branches. Text that is not a number makes atoi return 0, which the
        // check after the loop rejects.
        if (_acceptsCycles && arg == "--cycles" && hasValue) {
            _cycles = std::atoi(argv[++i]);
        } else if (option != _options.end() && hasValue) {
            option->second.sink(argv[++i]);
        } else if (flag != _switches.end()) {
            *flag->second = true;
        } else {
            _files.push_back(arg);
        }
    }
    if (_files.empty() || _cycles < 1) {
        return printUsage();
    }
    for (const auto& entry : _options) {
        if (entry.second.required != nullptr && entry.second.required->empty()) {
            return printUsage();
        }
    }
    return true;
}

bool ScriptTestRunner::printUsage() const {
    std::fprintf(stderr, "usage: %s\n", _usage.c_str());
    return false;
}

void ScriptTestRunner::readScriptsFromWorkingDirectory() {
    _workingDirectoryFiles = true;
}

void ScriptTestRunner::beforeEachStart(StartHook hook) {
    _startHooks.push_back(std::move(hook));
}

void ScriptTestRunner::registerAtEachStart(se::ScriptEngine::RegisterCallback callback) {
    _registrations.push_back(callback);
}

void ScriptTestRunner::runFilesWith(FileRunner runFile) {
    _runFile = std::move(runFile);
}

void ScriptTestRunner::runPendingTasksAfterEachFile() {
    _runPendingTasks = true;
}

void ScriptTestRunner::afterFilesOfEachStart(std::function<void()> hook) {
    _afterFiles = std::move(hook);
}

void ScriptTestRunner::queueStart(se::ScriptEngine* engine) {
    if (_workingDirectoryFiles) {
        engine->setFileOperationDelegate(workingDirectoryFiles());
    }
    engine->addBeforeInitHook([]() { JSBClassType::init(); });
    engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
    // Counted before the hooks run, so the first start passes 1; tools that report restarts
    // subtract 1.
    ++_starts;
    for (const StartHook& hook : _startHooks) {
        hook(_starts);
    }
    for (se::ScriptEngine::RegisterCallback callback : _registrations) {
        engine->addRegisterCallback(callback);
    }
}

bool ScriptTestRunner::start() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    queueStart(engine);
    engine->start();
    bool ok = true;
    for (const std::string& file : _files) {
        // The file runs before ok is consulted, so one failure does not skip the files after it.
        ok = _runFile(file) && ok;
        if (_runPendingTasks) {
            engine->runPendingTasks();
        }
    }
    if (_afterFiles) {
        _afterFiles();
    }
    return ok;
}

bool ScriptTestRunner::runCycle() {
    const bool ok = start();
    se::ScriptEngine::getInstance()->cleanup();
    return ok;
}

bool ScriptTestRunner::runCycles(const std::function<bool()>& afterEachCleanup) {
    bool ok = true;
    for (int cycle = 1; cycle <= _cycles; ++cycle) {
        ok = runCycle() && ok;
        if (afterEachCleanup) {
            ok = afterEachCleanup() && ok;
        }
    }
    return ok;
}

bool ScriptTestRunner::runWithRestarts(int maxRestarts) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    bool ok = start();
    // _starts already includes the first start: with maxRestarts 3 the loop may continue at 1, 2
    // and 3 and stops at 4, so there are at most four starts. A request made during the last one
    // is ignored.
    while (_restartRequested && _starts <= maxRestarts) {
        // Cleared before the next start, so that a request made during that start is seen by the
        // loop condition.
        _restartRequested = false;
        engine->cleanup();
        ok = start() && ok;
    }
    engine->cleanup();
    return ok;
}

int ScriptTestRunner::finish(bool ok) {
    se::ScriptEngine::destroyInstance();
    return ok ? 0 : 1;
}

std::string ScriptTestRunner::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    // For an empty or unopened file this insertion only sets failbit on content; str() still
    // returns an empty string.
    content << in.rdbuf();
    return content.str();
}

namespace {

// resetDone() clears only this flag, so a failure in any start lasts until the process ends.
bool g_verdictDone = false;
bool g_verdictFailed = false;

bool js_testing_done(se::State& /*s*/) {
    g_verdictDone = true;
    return true;
}
SE_FUNC_ENTRY(js_testing_done)

bool js_testing_fail(se::State& s) {
    std::fprintf(stderr, "FAIL: %s\n", s.args().empty() ? "" : s.args()[0].toStringForce().c_str());
    g_verdictFailed = true;
    return true;
}
SE_FUNC_ENTRY(js_testing_fail)

} // namespace

namespace verdict {

void define(se::Object* testing) {
    testing->defineFunction("done", js_testing_doneRegistry);
    testing->defineFunction("fail", js_testing_failRegistry);
}

bool done() { return g_verdictDone; }
bool failed() { return g_verdictFailed; }
void markFailed() { g_verdictFailed = true; }
void resetDone() { g_verdictDone = false; }

} // namespace verdict

} // namespace velamo_test
