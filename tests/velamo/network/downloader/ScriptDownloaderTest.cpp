/*
 * Drives the script classes for downloads and image loading in a running V8 engine against the
 * loopback servers. Each test evaluates JavaScript that files its results in script globals, pumps
 * the scheduler until a script condition holds, and reads the globals back as text. The engine,
 * the attached scheduler and the Documents folder are process-wide, so the fixture sets them up
 * for each test and takes them down after it. Whether a downloader's script object is rooted shows
 * if it is held for tasks still running.
 */
#include "DownloaderFixture.h"

#include "base/VLConfiguration.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_network_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_network_manual.h"
#include "base/EngineScheduler.h"

#include <cstdlib>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace velamo_test {

namespace {

// The class Downloader and jsb.loadImage in the real V8, registered as the program registers them.
class ScriptDownloaderTest : public DownloaderTest {
protected:
    void SetUp() override {
        DownloaderTest::SetUp();
        // A fatal failure in the base class only returns from its own SetUp, so it has to be asked
        // for here before the servers are used.
        if (HasFatalFailure()) {
            return;
        }
        const char* fixtures = std::getenv("VELAMO_FIXTURES");
        ASSERT_NE(fixtures, nullptr);
        shim::Bundle::setMainBundlePath(std::string(fixtures) + "/image");
        velamo::Configuration::getInstance();
        // Script file tasks are confined to Documents: here the test's own folder.
        _previousDocuments = shim::documentsDirectory();
        shim::setDocumentsDirectory(path(""));
        velamo::EngineScheduler::attach(scheduler);
        // The hooks and class registrations must be in place before start(), since the scripts
        // evaluated afterwards count on jsb.Downloader and jsb.loadImage.
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        engine->addRegisterCallback(jsb_register_global_variables);
        engine->addRegisterCallback(register_all_network);
        engine->addRegisterCallback(register_all_velamo_network_manual);
        ASSERT_TRUE(engine->start());
        // The folder text ends in a slash and the two server addresses have no path, so scripts
        // write dir + 'a.bin' but base + '/small.bin'.
        eval("var base = '" + s_nginx->url("") + "', faults = '" + s_faults->url("") + "', dir = '" +
             path("") + "';");
    }

    void TearDown() override {
        // The engine goes first, while the scheduler is still attached. The update then gives
        // anything the cleanup left on the scheduler a turn before it is detached.
        se::ScriptEngine::getInstance()->cleanup();
        scheduler->update(0);
        jsb_end_image_downloads();
        velamo::EngineScheduler::detach();
        shim::setDocumentsDirectory(_previousDocuments);
        DownloaderTest::TearDown();
    }

    // The names directly inside `folder`.
    static std::set<std::string> entries(const std::string& folder) {
        std::set<std::string> names;
        DIR* handle = ::opendir(folder.c_str());
        if (handle == nullptr) {
            return names;
        }
        while (const dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        ::closedir(handle);
        return names;
    }

    void eval(const std::string& source) {
        se::AutoHandleScope scope;
        // A script that fails is recorded with its source, but the test goes on.
        EXPECT_TRUE(se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, nullptr, "test.js")) << source;
    }

    // Takes a whole expression, not just a name, and gives its value as text, so a boolean is
    // compared with "true" and a number with its digits.
    std::string global(const char* expression) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->evalString(expression, -1, &value, "probe.js");
        return value.toStringForce();
    }

    bool pumpUntilScript(const char* condition) {
        // The condition is evaluated again on each round, so it must change nothing. It must also
        // be a real boolean: a truthy 1 becomes "1" and does not end the wait.
        return pumpUntil([&]() { return global(condition) == "true"; });
    }

    // Whether the script object of the downloader in the global `d` is rooted.
    bool downloaderRooted() {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("d", &value);
        // A missing global counts as not rooted, so a false result alone does not prove that a
        // downloader was made.
        if (!value.isObject()) {
            return false;
        }
        // The probe's own value roots the object: keep only a reference while asking.
        se::Object* object = value.toObject();
        // The reference is taken before the value is cleared; the other way round the object could
        // be gone when isRooted() is called.
        object->incRef();
        value.setUndefined();
        const bool rooted = object->isRooted();
        object->decRef();
        return rooted;
    }

private:
    std::string _previousDocuments;
};

TEST_F(ScriptDownloaderTest, FileTasksCallBackWithTheirArgumentsAndReleaseTheRoot) {
    // The flag self stays true only while the progress and success callbacks run with the
    // downloader as this. The second task leaves out the identifier, which is optional.
    eval("var d = new jsb.Downloader(), log = [], self = true;"
         "d.setOnTaskProgress(function (t, a, b, c) { self = self && this === d; log.push('p' + arguments.length); });"
         "d.setOnFileTaskSuccess(function (t) { self = self && this === d;"
         "  log.push('s' + arguments.length + ':' + t.identifier + ':' + (t.storagePath === dir + 'a.bin')); });"
         "d.setOnTaskError(function (t, code, internal, text) { log.push('e' + arguments.length + ':' + code); });"
         "var t = d.createDownloadFileTask(base + '/small.bin', dir + 'a.bin', 'one');"
         "d.createDownloadFileTask(faults + '/status/500', dir + 'b.bin');"
         "var created = t.identifier + ',' + t.requestURL;");
    // Asked before any pumping, while both tasks are still under way.
    EXPECT_TRUE(downloaderRooted());
    // The number of progress calls depends on how the body arrives, so they are left out of the
    // count and of the exact comparison.
    ASSERT_TRUE(pumpUntilScript("log.filter(function (e) { return e[0] !== 'p'; }).length === 2"));
    EXPECT_EQ(global("created"), "one," + s_nginx->url("/small.bin"));
    // Sorting takes away the order in which two separate servers answer. The 500 reply gives
    // e4:-3, an error call with four arguments and code -3; the file gives s1:one:true.
    EXPECT_EQ(global("log.filter(function (e) { return e[0] !== 'p'; }).sort().join()"), "e4:-3,s1:one:true");
    EXPECT_EQ(global("log.indexOf('p4') >= 0 && self"), "true");
    EXPECT_FALSE(downloaderRooted());
    EXPECT_TRUE(readFile(path("a.bin")) == s_small);
}

TEST_F(ScriptDownloaderTest, AnEmptyUrlIsRefusedWithoutRootingTheDownloader) {
    eval("var d = new jsb.Downloader(), errors = [];"
         "d.setOnTaskError(function (t, code, internal, text) { errors.push(code + ':' + text); });"
         "var r = d.createDownloadFileTask('', dir + 'x');");
    // The expression gives the joined errors only when r is null, and "false" otherwise, so one
    // comparison checks both. Nothing is pumped in between: the error callback has run by the time
    // the call returns.
    EXPECT_EQ(global("r === null && errors.join()"), "-1:URL or storage path is empty.");
    EXPECT_FALSE(downloaderRooted());
}

// Scripts can arrive by hot update: a file task may only write inside Documents, however its path
// is spelled; the others are refused through the error callback before anything is fetched.
TEST_F(ScriptDownloaderTest, FileTasksStayInsideDocuments) {
    ASSERT_EQ(::mkdir(path("docs").c_str(), 0755), 0);
    // Documents moves one level below the test's folder, which leaves an outside to watch.
    // TearDown puts the earlier folder back.
    shim::setDocumentsDirectory(path("docs"));
    struct Case {
        const char* storagePath; // a script expression; `dir` is the folder that holds Documents
        const char* landsAt;     // inside Documents, or nullptr when refused
    };
    // In 'x/.//../dotted.bin' the dot and the empty part drop out and the two dots take x away,
    // leaving dotted.bin. 'a/./b/../../../climb-deep.bin' goes down two levels and up three, which
    // ends one level above Documents. The last two rows name Documents itself, which is no place
    // for a file.
    const Case cases[] = {
        {"'plain.bin'", "plain.bin"},
        {"'sub/nested.bin'", "sub/nested.bin"},
        {"'x/.//../dotted.bin'", "dotted.bin"},
        {"dir + 'docs/absolute.bin'", "absolute.bin"},
        {"dir + 'docs//y/../doubled.bin'", "doubled.bin"},
        {"'file://' + dir + 'docs/url.bin'", "url.bin"},
        {"'../parent.bin'", nullptr},
        {"'a/../../climb.bin'", nullptr},
        {"'a/./b/../../../climb-deep.bin'", nullptr},
        {"dir + 'outside.bin'", nullptr},
        {"dir + 'docs/../back-out.bin'", nullptr},
        {"'file://' + dir + 'outside-url.bin'", nullptr},
        {"dir + 'docs2/sibling.bin'", nullptr},
        {"'../docs2/sibling-relative.bin'", nullptr},
        {"'link/through-link.bin'", nullptr},
        {"dir + 'docs/link/sub/through-link-deeper.bin'", nullptr},
        {"dir + 'docs'", nullptr},
        {"'.'", nullptr},
    };
    ASSERT_EQ(::mkdir(path("docs2").c_str(), 0755), 0);
    // By its spelling docs/link lies inside Documents, but it leads to docs2, so the two link rows
    // are refused only if links are followed before the check.
    ASSERT_EQ(::symlink(path("docs2").c_str(), path("docs/link").c_str()), 0);
    eval("var d = new jsb.Downloader(), ok = {}, refused = {}, nulls = {};"
         "d.setOnFileTaskSuccess(function (t) { ok[t.identifier] = true; });"
         "d.setOnTaskError(function (t, code, internal, text) { refused[t.identifier] = code + ':' + text; });");
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // The row's index is the task's identifier, which lets results that come in any order be
        // matched to their row.
        eval("nulls[" + std::to_string(i) + "] = d.createDownloadFileTask(base + '/small.bin', " +
             cases[i].storagePath + ", '" + std::to_string(i) + "') === null;");
    }
    // The two maps must hold 18 entries together, 6 accepted and 12 refused, before the results
    // are read.
    ASSERT_TRUE(pumpUntilScript(("Object.keys(ok).length + Object.keys(refused).length === " +
                                std::to_string(sizeof(cases) / sizeof(cases[0]))).c_str()));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const std::string id = std::to_string(i);
        if (cases[i].landsAt != nullptr) {
            EXPECT_EQ(global(("ok[" + id + "] === true && !nulls[" + id + "]").c_str()), "true")
                << cases[i].storagePath << ": " << global(("refused[" + id + "]").c_str());
            EXPECT_TRUE(readFile(path("docs/") + cases[i].landsAt) == s_small) << cases[i].storagePath;
        } else {
            // The joined text ties both signs of a refusal together: the call returned null and
            // the error callback got code -1.
            EXPECT_EQ(global(("nulls[" + id + "] + ' ' + refused[" + id + "]").c_str()),
                      "true -1:Storage path is outside the writable folder.")
                << cases[i].storagePath;
        }
    }
    // Nothing was written beside Documents, nor into the sibling whose name merely starts the same.
    EXPECT_EQ(entries(path("")), (std::set<std::string>{"docs", "docs2"}));
    EXPECT_TRUE(entries(path("docs2")).empty());
    EXPECT_FALSE(downloaderRooted());
}

TEST_F(ScriptDownloaderTest, ConstructorAndArgumentErrorsAreReportedWithoutThrowing) {
    // These errors are written to stderr. A script exception would make eval() itself fail the
    // test.
    testing::internal::CaptureStderr();
    // Options without tempFileNameSuffix are refused, which leaves an object with no native side:
    // the call on it logs an invalid native object and returns undefined. The full options then
    // build a working downloader, whose method is called with one argument too many.
    eval("var bad = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 5});"
         "var noNative = bad.createDownloadFileTask('a', 'b');"
         "var two = new jsb.Downloader(1, 2);"
         "var d = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 5, tempFileNameSuffix: '.part'});"
         "d.createDownloadFileTask(1, 2, 3, 4); d.setOnTaskError(null);");
    const std::string err = testing::internal::GetCapturedStderr();
    // The newline right after the count tells the constructor's message from the method's, which
    // goes on with "was expecting".
    EXPECT_NE(err.find("wrong number of arguments: 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("js_network_Downloader_createDownloadFileTask : Invalid Native Object"), std::string::npos);
    EXPECT_NE(err.find("wrong number of arguments: 2\n"), std::string::npos);
    EXPECT_NE(err.find("wrong number of arguments: 4, was expecting 3"), std::string::npos);
    EXPECT_EQ(global("noNative === undefined && d instanceof jsb.Downloader"), "true");
}

TEST_F(ScriptDownloaderTest, LoadImageOfAnHttpUrlGivesTheSamePixelsAsTheFile) {
    // The fixture is copied under the nginx root, so both loads decode the same bytes. The local
    // name is relative to the bundle path set in SetUp.
    writeFile(s_root->path() + "/remote.png", readFile(std::string(std::getenv("VELAMO_FIXTURES")) + "/image/png/rgba8_interlaced.png"));
    eval("var remote = null, local = null, failed = null;"
         "jsb.loadImage(base + '/remote.png', function (info) { remote = info; });"
         "jsb.loadImage('png/rgba8_interlaced.png', function (info) { local = info; });"
         "jsb.loadImage(base + '/missing.png', function (info) { failed = arguments.length; });");
    ASSERT_TRUE(pumpUntilScript("remote !== null && local !== null && failed !== null"));
    EXPECT_EQ(global("remote.width === local.width && remote.height === local.height && "
                     "remote.data.length === local.data.length && "
                     "remote.data.every(function (v, i) { return v === local.data[i]; })"),
              "true");
    // An error page is downloaded, then fails to decode: the callback gets no argument.
    EXPECT_EQ(global("failed"), "0");
}

} // namespace
} // namespace velamo_test
