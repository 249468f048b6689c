// A test tool, not part of the product: starts nginx and the http-timing node server on 127.0.0.1,
// starts the script engine with XMLHttpRequest registered, runs the named scripts, then drives a
// scheduler in real time (as the main loop does, with the autorelease pool cleared after each pass)
// until a script calls testing.done() or the hang guard (60 s) expires.
//
//   jsb_xhr_test_runner [--node URL --closed URL] FILE...
//
// Scripts see `testing`: done(), fail(message), print(text), gc(), residentMiB() (the process's
// resident memory), and the base URLs nginx (static files hello.txt, big.bin, words.txt, large.bin
// and large.txt (see writeLargeFiles); /redirect301, /redirect302; gzip for text), node (the routes of
// tests/servers/http-timing/server.js) and closed (a port nothing listens on). --node and --closed
// name a node server and a refused address of the caller's instead (a browser comparison shares them).
// When the last FILE has a NAME.expect beside it, each of its lines must appear, in order, in what the
// run wrote: "out: TEXT" on standard output, "err: TEXT" on standard error (matched inside lines).
// Exit code: 0 when every file ran, done() was called, nothing failed and every expected line was seen;
// 1 otherwise.

#include "NginxServer.h"
#include "NodeServer.h"
#include "ScriptTestRunner.h"
#include "base/VLAutoreleasePool.h"
#include "base/VLScheduler.h"
#include "network/HttpClient.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_xmlhttprequest.h"
#include "base/EngineScheduler.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

std::string g_nginx;
std::string g_node;
std::string g_closed;

bool js_testing_print(se::State& s) {
    std::printf("%s\n", s.args().empty() ? "" : s.args()[0].toStringForce().c_str());
    std::fflush(stdout);
    return true;
}
SE_FUNC_ENTRY(js_testing_print)

bool js_testing_gc(se::State&) {
    se::ScriptEngine::getInstance()->garbageCollect();
    return true;
}
SE_FUNC_ENTRY(js_testing_gc)

bool js_testing_residentMiB(se::State& s) {
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    s.rval().setNumber(double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20));
    return true;
}
SE_FUNC_ENTRY(js_testing_residentMiB)

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    velamo_test::verdict::define(testing.get());
    testing->defineFunction("print", js_testing_printRegistry);
    testing->defineFunction("gc", js_testing_gcRegistry);
    testing->defineFunction("residentMiB", js_testing_residentMiBRegistry);
    testing->setProperty("nginx", se::Value(g_nginx));
    testing->setProperty("node", se::Value(g_node));
    testing->setProperty("closed", se::Value(g_closed));
    global->setProperty("testing", se::Value(testing));
    return true;
}

void clearPool() { velamo::PoolManager::getInstance()->getCurrentPool()->clear(); }

// Updates the scheduler like the main loop, with real elapsed time, until done.
void pump(velamo::Scheduler* scheduler) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!velamo_test::verdict::done() && !velamo_test::verdict::failed() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const auto now = std::chrono::steady_clock::now();
        scheduler->update(std::chrono::duration<float>(now - last).count());
        last = now;
        se::ScriptEngine::getInstance()->runPendingTasks();
        clearPool();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// large.bin: 16 MiB, byte i is (i * 7 + (i >> 16)) & 255; large.txt: 5 MiB of "0123456789" repeated,
// served gzip-encoded, so without a length.
void writeLargeFiles(const velamo_test::http::NginxServer& nginx) {
    std::string bytes(size_t(16) << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + (i >> 16)) & 255);
    }
    nginx.writeFile("large.bin", bytes);
    std::string text(size_t(5) << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('0' + i % 10);
    }
    nginx.writeFile("large.txt", text);
}

std::string randomBytes(size_t size) {
    std::mt19937 generator(5);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// Captures one output stream into a temporary file; release() restores it and gives back the text,
// which is also copied to the real stream.
class Capture {
public:
    explicit Capture(FILE* stream) : _stream(stream), _file(std::tmpfile()) {
        std::fflush(_stream);
        _saved = dup(fileno(_stream));
        dup2(fileno(_file), fileno(_stream));
    }
    ~Capture() { release(); }
    std::string release() {
        if (_file == nullptr) {
            return _text;
        }
        std::fflush(_stream);
        dup2(_saved, fileno(_stream));
        close(_saved);
        std::rewind(_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0) {
            _text.append(buffer, n);
        }
        std::fclose(_file);
        _file = nullptr;
        std::fwrite(_text.data(), 1, _text.size(), _stream);
        std::fflush(_stream);
        return _text;
    }

private:
    FILE* _stream;
    FILE* _file;
    int _saved = -1;
    std::string _text;
};

// Every line of the expect file found, in order, in its stream; the first missing one is reported.
bool expectationsMet(const std::string& script, const std::string& out, const std::string& err) {
    const std::string path = script.substr(0, script.rfind('.')) + ".expect";
    std::ifstream in(path);
    size_t outAt = 0;
    size_t errAt = 0;
    for (std::string line; std::getline(in, line);) {
        const bool isOut = line.compare(0, 5, "out: ") == 0;
        if (!isOut && line.compare(0, 5, "err: ") != 0) {
            continue;
        }
        const std::string& text = isOut ? out : err;
        size_t& at = isOut ? outAt : errAt;
        const size_t found = text.find(line.substr(5), at);
        if (found == std::string::npos) {
            std::fprintf(stderr, "FAIL: expected output not seen: %s\n", line.c_str());
            return false;
        }
        at = found + line.size() - 5;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_xhr_test_runner [--node URL --closed URL] FILE...");
    std::string givenNode;
    std::string givenClosed;
    runner.acceptOption("--node", &givenNode);
    runner.acceptOption("--closed", &givenClosed);
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    const std::unique_ptr<velamo_test::http::NginxServer> nginx = velamo_test::http::NginxServer::start({});
    std::unique_ptr<velamo_test::http::NodeServer> node;
    if (givenNode.empty()) {
        node = velamo_test::http::NodeServer::start("tests/servers/http-timing/server.js");
    }
    if (!nginx || (givenNode.empty() && !node)) {
        return 1;
    }
    nginx->writeFile("hello.txt", "hello from nginx\n");
    nginx->writeFile("words.txt", std::string(20000, 'w'));
    nginx->writeFile("big.bin", randomBytes(1 << 20));
    nginx->writeFile("data.json", "{\"name\":\"velamo\",\"list\":[1,2,3]}");
    writeLargeFiles(*nginx);
    g_nginx = nginx->url("");
    g_node = givenNode.empty() ? node->url("") : givenNode;
    g_closed = givenClosed.empty() ? velamo_test::loopbackUrl(velamo_test::freeLoopbackPort(), "") : givenClosed;

    const auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);
    runner.readScriptsFromWorkingDirectory();
    // An exception in a handler fails the run at once instead of waiting for the hang guard.
    runner.beforeEachStart([](int) {
        se::ScriptEngine::getInstance()->setExceptionCallback(
            [](const char*, const char*, const char*) { velamo_test::verdict::markFailed(); });
    });
    runner.registerAtEachStart(register_all_xmlhttprequest);
    runner.registerAtEachStart(register_testing);
    runner.runPendingTasksAfterEachFile();
    runner.afterFilesOfEachStart([&scheduler]() { pump(scheduler.get()); });
    Capture out(stdout);
    Capture err(stderr);
    const bool ran = runner.runCycle();
    const std::string outText = out.release();
    const std::string errText = err.release();
    const bool ok = ran && expectationsMet(runner.files().back(), outText, errText);
    scheduler->update(0);
    clearPool();
    const int exitCode = runner.finish(ok && velamo_test::verdict::done() && !velamo_test::verdict::failed());
    velamo::EngineScheduler::detach();
    if (!velamo_test::verdict::done()) {
        std::fprintf(stderr, "FAIL: testing.done() was not called\n");
    }
    return exitCode;
}
