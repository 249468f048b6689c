#pragma once

// What the script test runners share: a command line of the runner's options and the script files,
// the engine's start-up (class-type hooks, then the runner's own preparation and registrations),
// running every file, the engine's life over cycles or script-requested restarts, and the exit code:
// 0 when every file ran to its end, 1 when one did not, 2 on bad usage.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velamo_test {

class ScriptTestRunner {
public:
    static constexpr int kBadUsage = 2;

    using OptionSink = std::function<void(const std::string& value)>;
    using StartHook = std::function<void(int start)>;
    using FileRunner = std::function<bool(const std::string& path)>;

    // `usage` is the synopsis printed after "usage: " when the command line is wrong.
    explicit ScriptTestRunner(std::string usage);

    // ---- the command line: options in any order; every other argument names a script file.
    void acceptCycles();
    void acceptOption(const std::string& flag, std::string* value);
    void acceptOption(const std::string& flag, OptionSink sink);
    void requireOption(const std::string& flag, std::string* value);
    void acceptSwitch(const std::string& flag, bool* on);
    // False, after printing the usage line, without files, with a required option missing or a
    // cycle count below 1.
    bool parse(int argc, char** argv);
    const std::vector<std::string>& files() const { return _files; }
    int cycles() const { return _cycles; }

    // ---- what every engine start does, in this order: the file delegate when asked for, the
    // class-type hooks, the start hooks, the registrations, then each file.
    void readScriptsFromWorkingDirectory();
    void beforeEachStart(StartHook hook);
    void registerAtEachStart(se::ScriptEngine::RegisterCallback callback);
    void runFilesWith(FileRunner runFile);
    void runPendingTasksAfterEachFile();
    void afterFilesOfEachStart(std::function<void()> hook);

    // ---- runs; each is false when a file did not run to its end.
    // Starts the engine and runs every file; the engine stays up.
    bool start();
    // start(), then the engine's cleanup.
    bool runCycle();
    // runCycle() once per cycle; `afterEachCleanup` adds its own verdict.
    bool runCycles(const std::function<bool()>& afterEachCleanup = nullptr);
    // start(), then again in a fresh engine after each requestRestart(), at most `maxRestarts`
    // times; ends with the engine cleaned up.
    bool runWithRestarts(int maxRestarts);
    void requestRestart() { _restartRequested = true; }
    bool restartRequested() const { return _restartRequested; }

    // Destroys the engine; the exit code for `ok`.
    int finish(bool ok);

    // A file's bytes, empty when it cannot be read.
    static std::string readFile(const std::string& path);

private:
    struct Option {
        OptionSink sink;
        std::string* required = nullptr;
    };

    void queueStart(se::ScriptEngine* engine);
    bool printUsage() const;

    std::string _usage;
    std::map<std::string, Option> _options;
    std::map<std::string, bool*> _switches;
    bool _acceptsCycles = false;
    int _cycles = 1;
    std::vector<std::string> _files;

    bool _workingDirectoryFiles = false;
    std::vector<StartHook> _startHooks;
    std::vector<se::ScriptEngine::RegisterCallback> _registrations;
    FileRunner _runFile;
    bool _runPendingTasks = false;
    std::function<void()> _afterFiles;

    int _starts = 0;
    bool _restartRequested = false;
};

// testing.done() and testing.fail(message) for scripts whose work ends after their file ran: a
// script calls done() once it has checked everything; fail() prints "FAIL: <message>".
namespace verdict {
// Defines both functions on the script's `testing` object.
void define(se::Object* testing);
bool done();
bool failed();
// For failures the runner sees itself (an uncaught exception in a handler, say).
void markFailed();
// Before each engine start: done() is asked of every start.
void resetDone();
} // namespace verdict

} // namespace velamo_test
