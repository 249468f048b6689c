/*
 * Gives the channel SDK's tests their surroundings: a Python server on the loopback, a temporary
 * bundle and documents directory, and a run loop on a clock moved by hand. SetUp resets the
 * process-wide singletons, starts the server, writes the plist with its address and records the
 * SDK's notifications. A test then scripts the server's replies, drives the views found by
 * identifier, and pumps the loop until the expected notification has been recorded. Network
 * replies need real time and go through pumpUntil, while timers need advance().
 */
#include "SorvikSdk/ChannelTestSupport.h"

#include "SorvikSdk/SDK/Channel/SorvikFloatView.h"
#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/adsupport/DeviceIdentity.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/MainQueue.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/URLOpener.h"
#include "shim/uikit/Window.h"
#include "shim/webkit/WebEngine.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

// POSIX leaves this declaration to the program; it hands the server the test's own environment.
extern char** environ;

namespace sorvik_test {

// The server gets this table as its argument and the SDK reads it from the plist, so both sides
// work with the same one.
const char* const kTable = "Q7w!Ee#R4t$Yu%Io^PaSd*Fg(Hj)Kl-Zx_Cv+Bn=Mq[W8r]T2y{U5i}O9p;A6s:D";

namespace {

// curl takes any return value other than the full size as an error and ends the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Without a body this is a GET, with one a POST. curl does not copy the posted text, so `body`
// must live until the transfer is done. The result code is not passed on: a request that fails
// before any data returns an empty string.
std::string http(const std::string& url, const std::string* body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::string out;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    if (body != nullptr) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body->c_str());
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_perform(easy.get());
    return out;
}

} // namespace

LoopbackServer::LoopbackServer(const std::string& name, const std::string& argument) {
    int pipeFds[2];
    int stdinFds[2];
    // Close-on-exec keeps these ends out of any other child process. A copy of the stdin pipe's
    // writing end held elsewhere would keep the server running after this object has closed its
    // own.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // The server stops when its stdin closes: when this object goes, or the test process dies.
    if (pipe2(stdinFds, O_CLOEXEC) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating clears close-on-exec on the new descriptors, so the server gets exactly these
    // pipe ends, as its stdout and stdin.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stdinFds[0], 0);
    std::string script = std::string(VELAMO_SOURCE_DIR) + "/tests/servers/" + name + "/server.py";
    const char* argv[] = {VELAMO_PYTHON3, script.c_str(), argument.c_str(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, VELAMO_PYTHON3, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; otherwise the read below would wait for ever if the
    // server died before printing its port.
    close(pipeFds[1]);
    close(stdinFds[0]);
    if (spawned != 0) {
        close(pipeFds[0]);
        close(stdinFds[1]);
        return;
    }
    _pid = pid;
    _stdin = stdinFds[1];
    FILE* out = fdopen(pipeFds[0], "r");
    char line[64] = {0};
    // This blocks until the server has printed its line or gone away. The line "PORT 8123" would
    // set the port to 8123; without such a line the port keeps its initial value.
    if (out != nullptr && std::fgets(line, sizeof(line), out) != nullptr) {
        std::sscanf(line, "PORT %d", &_port);
    }
    if (out != nullptr) {
        // This closes the pipe's reading end too, so the server's stdout has no reader from here
        // on.
        std::fclose(out);
    }
}

LoopbackServer::~LoopbackServer() {
    if (_stdin >= 0) {
        close(_stdin);
    }
    if (_pid > 0) {
        // Closing stdin already asks the server to stop; the signal makes sure of it, and waitpid
        // collects the process so that no zombie is left.
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
}

void LoopbackServer::script(const std::string& json) { http(root() + "/__script", &json); }

rapidjson::Document LoopbackServer::requests() {
    rapidjson::Document document;
    // An empty reply fails to parse and leaves a null document, which is why paths() checks for an
    // array before it reads entries.
    document.Parse(http(root() + "/__requests", nullptr).c_str());
    return document;
}

std::vector<std::string> LoopbackServer::paths() {
    std::vector<std::string> out;
    rapidjson::Document list = requests();
    if (list.IsArray()) {
        for (const auto& request : list.GetArray()) {
            out.emplace_back(request["path"].GetString());
        }
    }
    return out;
}

void ChannelTest::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array rather than
    // a pointer to a literal.
    char pattern[] = "/tmp/sorvik-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::system(("mkdir -p " + dir + "/bundle " + dir + "/documents").c_str());
    shim::Bundle::setMainBundlePath(dir + "/bundle");
    shim::setDocumentsDirectory(dir + "/documents");
    shim::UserDefaults::resetStandard();
    shim::NetworkReachability::reset();
    shim::DeviceIdentity::reset();
    shim::URLOpener::shared().reset();
    shim::Window::resetKeyWindow();
    // The loop's time stands still until advance() moves this clock, so delays in the SDK fire
    // only when a test asks for it.
    clock = std::make_shared<shim::ManualClock>();
    loop = std::make_unique<shim::RunLoop>(clock);
    shim::MainQueue::setRunLoop(loop.get());
    SorvikSDK::reset();
    SorvikSDKGameConfig::defaultInstance().resetCache();
    SorvikFloatView::resetShared();
    // The server starts before the plist is written, because the plist contains the address with
    // the port it has just chosen.
    server = std::make_unique<LoopbackServer>("sorvik_channel", kTable);
    ASSERT_TRUE(server->running());
    writeConfig("");
    // Only names beginning with kSorvikSDKNoti are kept, so count() and last() see nothing of
    // other notifications.
    _observer = shim::NotificationCenter::defaultCenter().addObserver("", [this](const auto& note) {
        if (note.name.rfind("kSorvikSDKNoti", 0) == 0) {
            notes.push_back(note);
        }
    });
    ::testing::internal::CaptureStderr();
    _capturing = true;
}

void ChannelTest::TearDown() {
    stopLogCapture();
    // The observer captures this fixture and must be gone before the fixture is.
    shim::NotificationCenter::defaultCenter().removeObserver(_observer);
    SorvikFloatView::resetShared();
    SorvikSDK::reset();
    shim::Window::resetKeyWindow();
    // The main queue holds a plain pointer to the loop, so it is cleared before the loop is
    // destroyed.
    shim::MainQueue::setRunLoop(nullptr);
    loop.reset();
    server.reset();
    std::system(("rm -rf " + dir).c_str());
}

void ChannelTest::stopLogCapture() {
    // GoogleTest hands over a capture once. The flag lets a test stop it early to read the log and
    // TearDown call this again without harm.
    if (_capturing) {
        _log = ::testing::internal::GetCapturedStderr();
        _capturing = false;
    }
}

void ChannelTest::writeConfig(const std::string& entries, bool withServerSettings) {
    std::string table;
    for (const char* c = kTable; *c != 0; ++c) {
        // These three characters would break the XML: a table part "Y&a" is written as "Y&amp;a"
        // and read back unchanged.
        table += *c == '&' ? "&amp;" : (*c == '<' ? "&lt;" : (*c == '>' ? "&gt;" : std::string(1, *c)));
    }
    // The file is written from scratch, so entries from an earlier call are gone unless they are
    // passed again.
    std::ofstream plist(dir + "/bundle/Sorvik.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    if (withServerSettings) {
        plist << "<key>serverroot</key><string>" << server->root() << "</string>\n"
              << "<key>scrambletable</key><string>" << table << "</string>\n";
    }
    plist << entries << "</dict>\n</plist>\n";
}

bool ChannelTest::pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    // The limit runs on real time, since the manual clock does not move by itself. It is looked at
    // only when the loop had nothing to run, and the short sleep then leaves time for network
    // threads.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (loop->runPending() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

bool ChannelTest::pumpWebUntil(const std::function<bool()>& done) {
    return pumpUntil(
        [&] {
            // The engine is pumped before each look at the condition, so its latest events count;
            // the limit is longer because pages load for real.
            shim::WebEngine::shared().pump();
            return done();
        },
        std::chrono::seconds(60));
}

void ChannelTest::pump() {
    // Work that queues more work is run as well, until nothing is due; replies still on their way
    // are not waited for.
    while (loop->runPending() > 0) {
    }
}

void ChannelTest::advance(double seconds) {
    // The clock jumps in one step and the loop then runs what has become due, so code run by a
    // timer already sees the final time.
    clock->advance(std::chrono::duration_cast<shim::Clock::Time>(std::chrono::duration<double>(seconds)));
    pump();
}

void ChannelTest::initSdk() {
    auto config = std::make_shared<SorvikSDKInitConfig>();
    config->gameid = "1001";
    ASSERT_EQ(SorvikSDK::defaultInstance().initWithConfig(config), 0);
    // The return value 0 only means that the start was accepted; the end comes as a notification.
    // The count must be exactly one, so this is called once a test.
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiInitDidFinished) == 1; }));
}

// Fills in the form as a user would and returns without waiting for the reply. A failed assertion
// leaves only this helper, not the test that called it.
void ChannelTest::submitLogin(bool registerFirst) {
    ASSERT_EQ(SorvikSDK::defaultInstance().login(), 0);
    ASSERT_TRUE(find("SorvikLoginView.nameF")->type("alice"));
    ASSERT_TRUE(find("SorvikLoginView.pwdF")->type("pw-secret"));
    ASSERT_TRUE(find("SorvikLoginView.boxBtn")->tap());
    if (registerFirst) {
        ASSERT_TRUE(find("SorvikLoginView.statusBtn")->tap());
    }
    ASSERT_TRUE(find("SorvikLoginView.loginBtn")->tap());
}

void ChannelTest::signIn() {
    // Both replies are scripted before the start, since signing in asks for them one after the
    // other without returning to the test between.
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "e": "1700", "d": "sig-secret", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "tok-secret", "logintime": "1700", "age": 20}}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
}

shim::View& ChannelTest::window() { return *shim::Window::keyWindow(); }

shim::View* ChannelTest::find(const std::string& identifier) {
    shim::View* view = window().findByIdentifier(identifier);
    // A missing view records a failure but does not stop the test, and null is returned; a test
    // that expects a view to be absent asks window() directly.
    EXPECT_NE(view, nullptr) << identifier;
    return view;
}

size_t ChannelTest::count(const std::string& name) const {
    size_t n = 0;
    for (const auto& note : notes) {
        n += note.name == name ? 1 : 0;
    }
    return n;
}

// Searches from the newest backwards. The pointer leads into `notes`, so it should be read before
// more pumping adds to the list.
const shim::NotificationCenter::Notification* ChannelTest::last(const std::string& name) const {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

// A notification without userInfo and one without the key give the same text, so a test cannot
// tell the two apart by it.
std::string info(const shim::NotificationCenter::Notification& note, const std::string& key) {
    if (note.userInfo == nullptr) {
        return "(null)";
    }
    auto found = note.userInfo->entries().find(key);
    return found == note.userInfo->entries().end() ? "(null)" : shim::objc::describe(found->second);
}

} // namespace sorvik_test
