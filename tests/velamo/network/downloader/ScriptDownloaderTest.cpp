#include "DownloaderFixture.h"

#include "base/VLConfiguration.h"
#include "shim/foundation/Bundle.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_network_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_network_manual.h"

#include <cstdlib>

namespace velamo_test {

namespace {

// The class Downloader and jsb.loadImage in the real V8, registered as the program registers them.
class ScriptDownloaderTest : public DownloaderTest {
protected:
    void SetUp() override {
        DownloaderTest::SetUp();
        const char* fixtures = std::getenv("VELAMO_FIXTURES");
        ASSERT_NE(fixtures, nullptr);
        shim::Bundle::setMainBundlePath(std::string(fixtures) + "/image");
        velamo::Configuration::getInstance();
        velamo::network::Downloader::setDefaultScheduler(scheduler);
        jsb_set_image_scheduler(scheduler.get());
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        engine->addRegisterCallback(jsb_register_global_variables);
        engine->addRegisterCallback(register_all_network);
        engine->addRegisterCallback(register_all_velamo_network_manual);
        ASSERT_TRUE(engine->start());
        eval("var base = '" + s_nginx->url("") + "', faults = '" + s_faults->url("") + "', dir = '" +
             path("") + "';");
    }

    void TearDown() override {
        se::ScriptEngine::getInstance()->cleanup();
        scheduler->update(0);
        jsb_set_image_scheduler(nullptr);
        velamo::network::Downloader::setDefaultScheduler(nullptr);
        DownloaderTest::TearDown();
    }

    void eval(const std::string& source) {
        se::AutoHandleScope scope;
        EXPECT_TRUE(se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, nullptr, "test.js")) << source;
    }

    std::string global(const char* expression) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->evalString(expression, -1, &value, "probe.js");
        return value.toStringForce();
    }

    bool pumpUntilScript(const char* condition) {
        return pumpUntil([&]() { return global(condition) == "true"; });
    }

    // Whether the script object of the downloader in the global `d` is rooted.
    bool downloaderRooted() {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("d", &value);
        if (!value.isObject()) {
            return false;
        }
        // The probe's own value roots the object: keep only a reference while asking.
        se::Object* object = value.toObject();
        object->incRef();
        value.setUndefined();
        const bool rooted = object->isRooted();
        object->decRef();
        return rooted;
    }
};

} // namespace

TEST_F(ScriptDownloaderTest, FileTasksCallBackWithTheirArgumentsAndReleaseTheRoot) {
    eval("var d = new jsb.Downloader(), log = [], self = true;"
         "d.setOnTaskProgress(function (t, a, b, c) { self = self && this === d; log.push('p' + arguments.length); });"
         "d.setOnFileTaskSuccess(function (t) { self = self && this === d;"
         "  log.push('s' + arguments.length + ':' + t.identifier + ':' + (t.storagePath === dir + 'a.bin')); });"
         "d.setOnTaskError(function (t, code, internal, text) { log.push('e' + arguments.length + ':' + code); });"
         "var t = d.createDownloadFileTask(base + '/small.bin', dir + 'a.bin', 'one');"
         "d.createDownloadFileTask(faults + '/status/500', dir + 'b.bin');"
         "var created = t.identifier + ',' + t.requestURL;");
    EXPECT_TRUE(downloaderRooted());
    ASSERT_TRUE(pumpUntilScript("log.filter(function (e) { return e[0] !== 'p'; }).length === 2"));
    EXPECT_EQ(global("created"), "one," + s_nginx->url("/small.bin"));
    EXPECT_EQ(global("log.filter(function (e) { return e[0] !== 'p'; }).sort().join()"), "e4:-3,s1:one:true");
    EXPECT_EQ(global("log.indexOf('p4') >= 0 && self"), "true");
    EXPECT_FALSE(downloaderRooted());
    EXPECT_TRUE(readFile(path("a.bin")) == s_small);
}

TEST_F(ScriptDownloaderTest, AnEmptyUrlIsRefusedWithoutRootingTheDownloader) {
    eval("var d = new jsb.Downloader(), errors = [];"
         "d.setOnTaskError(function (t, code, internal, text) { errors.push(code + ':' + text); });"
         "var r = d.createDownloadFileTask('', dir + 'x');");
    EXPECT_EQ(global("r === null && errors.join()"), "-1:URL or storage path is empty.");
    EXPECT_FALSE(downloaderRooted());
}

TEST_F(ScriptDownloaderTest, ConstructorAndArgumentErrorsAreReportedWithoutThrowing) {
    testing::internal::CaptureStderr();
    eval("var bad = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 5});"
         "var noNative = bad.createDownloadFileTask('a', 'b');"
         "var two = new jsb.Downloader(1, 2);"
         "var d = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 5, tempFileNameSuffix: '.part'});"
         "d.createDownloadFileTask(1, 2, 3, 4); d.setOnTaskError(null);");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("wrong number of arguments: 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("js_network_Downloader_createDownloadFileTask : Invalid Native Object"), std::string::npos);
    EXPECT_NE(err.find("wrong number of arguments: 2\n"), std::string::npos);
    EXPECT_NE(err.find("wrong number of arguments: 4, was expecting 3"), std::string::npos);
    EXPECT_EQ(global("noNative === undefined && d instanceof jsb.Downloader"), "true");
}

TEST_F(ScriptDownloaderTest, LoadImageOfAnHttpUrlGivesTheSamePixelsAsTheFile) {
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

} // namespace velamo_test
