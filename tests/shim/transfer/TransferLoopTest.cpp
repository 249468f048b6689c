#include "velamo/network/http/StallingServer.h"

#include "shim/transfer/HeaderText.h"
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

using End = shim::TransferJob::End;
using namespace std::chrono_literals;
using velamo_test::StallingServer;

namespace {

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
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait_for(lock, 10s, [&] { return _endings.count(name) != 0; });
        return _endings.count(name) != 0 ? &_endings[name].front() : nullptr;
    }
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
        _started = true;
        if (!_handle.open() || !_handle.setHeaderLines(_headers, &_refusal)) {
            return nullptr;
        }
        curl_easy_setopt(_handle.get(), CURLOPT_URL, _url.c_str());
        curl_easy_setopt(_handle.get(), CURLOPT_WRITEFUNCTION, &ProbeJob::onData);
        curl_easy_setopt(_handle.get(), CURLOPT_WRITEDATA, this);
        return _handle.get();
    }
    void finish(End end, CURLcode result) override {
        Ending ending{end, end == End::Refused ? _refusal : _handle.outcome(result), _body, _started,
                      std::this_thread::get_id()};
        _handle.close();
        _endings->add(_name, std::move(ending));
    }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* job = static_cast<ProbeJob*>(self);
        return job->_handle.accept(size * count, [&] {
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

shim::TransferLoop::Options oneAtATime() {
    shim::TransferLoop::Options options;
    options.maxActive = 1;
    return options;
}

class TransferLoopTest : public ::testing::Test {
protected:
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
    // Waits until the server holds `count` connections open.
    static bool serverHolds(int count) {
        return StallingServer::waitFor([&] { return s_server->openConnections() == count; }, 10s);
    }

    static StallingServer* s_server;
    Endings endings;
};

StallingServer* TransferLoopTest::s_server = nullptr;

TEST_F(TransferLoopTest, StopEndsRunningAndQueuedJobsAsStoppedThenJoins) {
    auto loop = std::make_unique<shim::TransferLoop>(oneAtATime());
    loop->add(1, job("running", "/silent"));
    loop->add(2, job("queued", "/hello/queued"));
    ASSERT_TRUE(serverHolds(1));
    loop.reset();
    // Both ended before the destructor returned: nothing waits for the peer that never answers.
    ASSERT_EQ(endings.count("running"), 1u);
    ASSERT_EQ(endings.count("queued"), 1u);
    const Ending* running = endings.waitFor("running");
    const Ending* queued = endings.waitFor("queued");
    EXPECT_EQ(running->end, End::Stopped);
    EXPECT_EQ(running->outcome.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_FALSE(running->outcome.errorText.empty());
    EXPECT_EQ(queued->end, End::Stopped);
    EXPECT_FALSE(queued->started);
    EXPECT_TRUE(serverHolds(0));
}

TEST_F(TransferLoopTest, CancelEndsEveryJobOfTheTagRunningOrQueuedAndSparesTheOthers) {
    shim::TransferLoop loop(oneAtATime());
    loop.add(7, job("running", "/silent"));
    loop.add(8, job("other", "/hello/other"));
    loop.add(7, job("queued", "/hello/queued"));
    ASSERT_TRUE(serverHolds(1));
    EXPECT_TRUE(loop.cancel(7));
    // A queued job ends before cancel() returns, on the cancelling thread, and never starts.
    ASSERT_EQ(endings.count("queued"), 1u);
    EXPECT_EQ(endings.waitFor("queued")->end, End::Cancelled);
    EXPECT_FALSE(endings.waitFor("queued")->started);
    EXPECT_EQ(endings.waitFor("queued")->thread, std::this_thread::get_id());

    const Ending* running = endings.waitFor("running");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->end, End::Cancelled);
    EXPECT_NE(running->thread, std::this_thread::get_id());
    // Its socket is closed at once, and the place it held goes to the next job.
    EXPECT_TRUE(serverHolds(0) || endings.waitFor("other") != nullptr);
    const Ending* other = endings.waitFor("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->end, End::Done);
    EXPECT_EQ(other->outcome.httpStatus, 200);
    EXPECT_EQ(other->body, "hello other");

    EXPECT_FALSE(loop.cancel(7));
    EXPECT_FALSE(loop.cancel(99));
}

TEST_F(TransferLoopTest, JobsAddedAfterACancelWithTheSameTagStillRun) {
    shim::TransferLoop loop(oneAtATime());
    loop.add(3, job("first", "/silent"));
    ASSERT_TRUE(serverHolds(1));
    loop.cancel(3);
    loop.add(3, job("second", "/hello/second"));
    const Ending* second = endings.waitFor("second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->end, End::Done);
    EXPECT_EQ(second->body, "hello second");
    EXPECT_EQ(endings.waitFor("first")->end, End::Cancelled);
}

struct RedirectCase {
    const char* name;
    int redirects;
    CURLcode code;
};

class TransferLoopRedirectTest : public TransferLoopTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TransferLoopRedirectTest, TheSharedRedirectLimitHolds) {
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    loop.add(1, job("chain", "/redirect/" + std::to_string(GetParam().redirects)));
    const Ending* chain = endings.waitFor("chain");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->outcome.curlCode, GetParam().code) << chain->outcome.errorText;
    if (GetParam().code == CURLE_OK) {
        EXPECT_EQ(chain->body, "hello redirect");
    } else {
        EXPECT_NE(chain->outcome.errorText.find("redirect"), std::string::npos) << chain->outcome.errorText;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limit, TransferLoopRedirectTest,
    ::testing::Values(RedirectCase{"AtTheLimit", int(shim::TransferDefaults::kMaxRedirects), CURLE_OK},
                      RedirectCase{"OnePast", int(shim::TransferDefaults::kMaxRedirects) + 1, CURLE_TOO_MANY_REDIRECTS}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnsafeHeader {
    const char* name;
    std::string line;
};

void PrintTo(const UnsafeHeader& header, std::ostream* out) { *out << header.name; }

class TransferLoopHeaderTest : public TransferLoopTest, public ::testing::WithParamInterface<UnsafeHeader> {};

TEST_P(TransferLoopHeaderTest, ALineWithCRLFOrNULNeverGoesOut) {
    const size_t before = s_server->log().size();
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    loop.add(1, job("unsafe", "/hello/unsafe", {"X-Fine: yes", GetParam().line}));
    const Ending* unsafe = endings.waitFor("unsafe");
    ASSERT_NE(unsafe, nullptr);
    EXPECT_EQ(unsafe->end, End::Refused);
    EXPECT_EQ(unsafe->outcome.curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_NE(unsafe->outcome.errorText.find("\"X-Bad\" holds a line break or NUL"), std::string::npos)
        << unsafe->outcome.errorText;
    // No connection was made for it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s_server->log().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Refusal, TransferLoopHeaderTest,
                         ::testing::Values(UnsafeHeader{"CarriageReturn", "X-Bad: a\rInjected: 1"},
                                           UnsafeHeader{"LineFeed", "X-Bad: a\nInjected: 1"},
                                           UnsafeHeader{"CRLF", "X-Bad: a\r\nInjected: 1"},
                                           UnsafeHeader{"Nul", std::string("X-Bad: a\0b", 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferLoopTest, ABodyOverItsBoundFailsTheTransferWithTheReason) {
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    loop.add(1, std::make_unique<ProbeJob>("bounded", s_server->url("/hello/bounded"), &endings,
                                           std::vector<std::string>{}, shim::TransferDefaults().withBodyLimit(5)));
    loop.add(2, std::make_unique<ProbeJob>("fits", s_server->url("/hello/fits"), &endings,
                                           std::vector<std::string>{}, shim::TransferDefaults().withBodyLimit(10)));
    const Ending* bounded = endings.waitFor("bounded");
    ASSERT_NE(bounded, nullptr);
    EXPECT_EQ(bounded->outcome.curlCode, CURLE_WRITE_ERROR);
    EXPECT_EQ(bounded->outcome.errorText, "reply body over 5 bytes");
    EXPECT_EQ(bounded->outcome.httpStatus, 200);
    const Ending* fits = endings.waitFor("fits");
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->outcome.curlCode, CURLE_OK);
    EXPECT_EQ(fits->body, "hello fits");
}

TEST(TransferDefaults, EachSetterKeepsTheStricterBound) {
    shim::TransferDefaults defaults;
    EXPECT_EQ(defaults.maxRedirects(), shim::TransferDefaults::kMaxRedirects);
    EXPECT_EQ(defaults.idleLimit(), 0ms);
    EXPECT_EQ(defaults.bodyLimit(), 0u);
    defaults.withIdleLimit(500ms).withIdleLimit(2000ms).withIdleLimit(0ms);
    defaults.withBodyLimit(1024).withBodyLimit(4096).withBodyLimit(0);
    EXPECT_EQ(defaults.idleLimit(), 500ms);
    EXPECT_EQ(defaults.bodyLimit(), 1024u);
    EXPECT_EQ(defaults.withoutRedirects().maxRedirects(), 0);
}

struct HeaderLineCase {
    const char* name;
    std::string line;
    bool splits;
    std::string field;
    std::string value;
};

void PrintTo(const HeaderLineCase& c, std::ostream* out) { *out << c.name; }

class HeaderTextTest : public ::testing::TestWithParam<HeaderLineCase> {};

TEST_P(HeaderTextTest, SplitsIntoALowerCaseNameAndATrimmedValue) {
    std::string field;
    std::string value;
    ASSERT_EQ(shim::header::split(GetParam().line, &field, &value), GetParam().splits);
    if (GetParam().splits) {
        EXPECT_EQ(field, GetParam().field);
        EXPECT_EQ(value, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderTextTest,
    ::testing::Values(HeaderLineCase{"Plain", "Content-Type: text/plain", true, "content-type", "text/plain"},
                      HeaderLineCase{"ReceivedWithItsLineEnd", "ETag: \"x\" \t\r\n", true, "etag", "\"x\""},
                      HeaderLineCase{"EmptyValue", "X-Empty:", true, "x-empty", ""},
                      HeaderLineCase{"ColonInValue", "Location: http://a/b", true, "location", "http://a/b"},
                      HeaderLineCase{"NoName", ": value", false, "", ""},
                      HeaderLineCase{"NoColon", "HTTP/1.1 200 OK", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
