/*
 * Lets a test on one thread check how transfers ended on another. A test makes a named ProbeJob
 * with the fixture's job() and hands it to a TransferLoop; the job gathers its reply in onData,
 * and finish() files an Ending under its name in the fixture's Endings, where waitFor() and
 * count() look it up under the same mutex. The jobs hold a plain pointer to those Endings, so a
 * loop has to be gone before the fixture; a loop local to the test body is.
 */
#pragma once

// What the transfer loop's tests share: jobs that record how they ended, and the stalling server.

#include "velamo/network/http/StallingServer.h"

#include "shim/transfer/TransferDefaults.h"
#include "shim/transfer/TransferHandle.h"
#include "shim/transfer/TransferLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace transfer_test {

using End = shim::TransferJob::End;
using namespace std::chrono_literals;
using velamo_test::StallingServer;

struct Ending {
    End end;
    shim::TransferOutcome outcome;
    std::string body;
    bool started = false;
    std::thread::id thread;
};

// What the jobs of one test reported, by name.
class Endings {
public:
    void add(const std::string& name, Ending ending) {
        std::lock_guard<std::mutex> lock(_mutex);
        _endings[name].push_back(std::move(ending));
        _changed.notify_all();
    }
    // The first ending of `name`, waited for up to 10 s; null when none came.
    const Ending* waitFor(const std::string& name) {
        // The pointer is used after the lock is dropped. Endings under other names don't move it,
        // but a second one under the same name can make the vector reallocate, so each job of a
        // test needs its own name.
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait_for(lock, 10s, [&] { return _endings.count(name) != 0; });
        return _endings.count(name) != 0 ? &_endings[name].front() : nullptr;
    }
    // Doesn't wait, so it shows whether a job had already ended when a call returned.
    size_t count(const std::string& name) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _endings.count(name) != 0 ? _endings[name].size() : 0;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, std::vector<Ending>> _endings;
};

// A GET that keeps its body and reports how it ended.
class ProbeJob : public shim::TransferJob {
public:
    ProbeJob(std::string name, std::string url, Endings* endings, std::vector<std::string> headers = {},
             const shim::TransferDefaults& defaults = shim::TransferDefaults())
        : _name(std::move(name)), _url(std::move(url)), _headers(std::move(headers)), _endings(endings),
          _handle(defaults) {}

    CURL* start() override {
        // Set before anything can fail: a refused job counts as started, and false means the loop
        // did not call start().
        _started = true;
        // Returning null leaves the loop nothing to run, and the job ends as Refused with the
        // reason kept in _refusal.
        if (!_handle.open() || !_handle.setHeaderLines(_headers, &_refusal)) {
            return nullptr;
        }
        curl_easy_setopt(_handle.get(), CURLOPT_URL, _url.c_str());
        curl_easy_setopt(_handle.get(), CURLOPT_WRITEFUNCTION, &ProbeJob::onData);
        curl_easy_setopt(_handle.get(), CURLOPT_WRITEDATA, this);
        return _handle.get();
    }
    void finish(End end, CURLcode result) override {
        // Built before close(), while the handle can still give its outcome. A refused job ran no
        // transfer, so its reason comes from _refusal instead.
        Ending ending{end, end == End::Refused ? _refusal : _handle.outcome(result), _body, _started,
                      std::this_thread::get_id()};
        _handle.close();
        _endings->add(_name, std::move(ending));
    }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* job = static_cast<ProbeJob*>(self);
        return job->_handle.accept(size * count, [&] {
            // Asked before the append, with the bytes held plus those arriving, so a piece that
            // breaks the bound is not kept.
            if (!job->_handle.bodyFits(job->_body.size(), size * count)) {
                return false;
            }
            job->_body.append(data, size * count);
            return true;
        });
    }

    std::string _name;
    std::string _url;
    std::vector<std::string> _headers;
    Endings* _endings;
    shim::TransferHandle _handle;
    shim::TransferOutcome _refusal;
    std::string _body;
    bool _started = false;
};

inline shim::TransferLoop::Options oneAtATime() {
    shim::TransferLoop::Options options;
    // With one place, a job whose request gets no answer keeps the next one queued.
    options.maxActive = 1;
    return options;
}

class TransferLoopTest : public ::testing::Test {
protected:
    // Runs once for each suite, derived fixtures included, so every suite starts its own server
    // and deletes it again. The pointer stays null when start() gives none, and SetUp() then skips
    // the test before its body can use it.
    static void SetUpTestSuite() { s_server = StallingServer::start().release(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (s_server == nullptr) {
            GTEST_SKIP() << "the stalling server could not start";
        }
    }
    std::unique_ptr<ProbeJob> job(const std::string& name, const std::string& path,
                                  std::vector<std::string> headers = {}) {
        return std::make_unique<ProbeJob>(name, s_server->url(path), &endings, std::move(headers));
    }
    // Waits until the server has the request for `path`: the job is running, its request sent.
    static bool serverReceived(const std::string& path) {
        return StallingServer::waitFor([&] { return s_server->received(path); }, 10s);
    }

    static inline StallingServer* s_server = nullptr;
    Endings endings;
};

} // namespace transfer_test
