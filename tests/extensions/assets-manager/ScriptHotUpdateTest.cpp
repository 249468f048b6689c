/*
 * Drives the update classes from JavaScript in a running engine and checks both the results and
 * who keeps whom alive. The fixture starts the engine on top of the hot update fixture; `eval`
 * runs script and `global` reads an expression back as text. While scripts wait for events,
 * `pumpUntil` drives the update until a condition holds. The rooting helpers look at engine
 * handles without adding to what they count, which lets the tests follow a callback from being set
 * to being cleared or destroyed.
 */
#include "HotUpdateFixture.h"

#include "base/VLConfiguration.h"
#include "shim/foundation/Bundle.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_extension_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <cstdlib>

namespace velamo_test {
namespace {

// The classes AssetsManager, EventAssetsManager and Manifest in the real V8, registered as the
// program registers them.
class ScriptHotUpdateTest : public HotUpdateTest {
protected:
    void SetUp() override {
        HotUpdateTest::SetUp();
        // A fatal assertion only leaves the function it is in, so a failed base setup would
        // otherwise carry on into starting the engine.
        if (HasFatalFailure()) {
            return;
        }
        const char* fixtures = std::getenv("VELAMO_FIXTURES");
        // The environment variable has to name the fixtures folder, whose `image` subfolder serves
        // as the main bundle.
        ASSERT_NE(fixtures, nullptr);
        shim::Bundle::setMainBundlePath(std::string(fixtures) + "/image");
        velamo::Configuration::getInstance();
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // Hooks and register callbacks have to be in place before `start`, which is when the
        // script classes are set up.
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        engine->addRegisterCallback(jsb_register_global_variables);
        engine->addRegisterCallback(register_all_extension);
        ASSERT_TRUE(engine->start());
    }

    void TearDown() override {
        // The engine goes down while the fixture's scheduler still exists; one more pass of that
        // scheduler follows before the base takes its own parts down.
        se::ScriptEngine::getInstance()->cleanup();
        scheduler->update(0);
        HotUpdateTest::TearDown();
    }

    void eval(const std::string& source) {
        // V8 needs an open handle scope for local handles. The helpers each open their own, so
        // nothing they look up stays alive after they return.
        se::AutoHandleScope scope;
        EXPECT_TRUE(se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, nullptr, "test.js")) << source;
    }

    // Takes any expression, not just a name, and evaluates it anew at each call. Results are
    // compared as text: true gives "true" and null gives "null".
    std::string global(const std::string& expression) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->evalString(expression.c_str(), -1, &value, "probe.js");
        return value.toStringForce();
    }

    // Whether the object in the global `name` is rooted (the probe only references it).
    bool rooted(const char* name) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty(name, &value);
        if (!value.isObject()) {
            return false;
        }
        se::Object* object = value.toObject();
        // The value is cleared before the question is asked, so its own hold on the object cannot
        // show up in the answer. The reference taken here keeps the handle valid until then.
        object->incRef();
        value.setUndefined();
        const bool isRooted = object->isRooted();
        object->decRef();
        return isRooted;
    }

    // How many handles of the engine on the value of the global `name` are rooted. Each lookup of a
    // function makes a handle of its own, so the closures' handles are found in the list of every
    // live handle, not through a lookup.
    int rootedHandles(const char* name) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty(name, &value);
        if (!value.isObject()) {
            return 0;
        }
        se::Object* probe = value.toObject();
        const v8::Local<v8::Object> target = probe->_getJSObject();
        int rooted = 0;
        for (const auto& entry : *se::__objectMap) {
            // Adds 1 for each rooted handle on the same JavaScript object. The probe is left out
            // because this lookup created it.
            rooted += entry.first != probe && entry.first->isRooted() && entry.first->_getJSObject()->StrictEquals(target);
        }
        return rooted;
    }

    void collectGarbage() {
        se::AutoHandleScope scope;
        se::ScriptEngine::getInstance()->garbageCollect();
    }
};

TEST_F(ScriptHotUpdateTest, AScriptRunsAWholeUpdateAndItsCallbacksAreUnrootedWhenClearedOrDestroyed) {
    install("1.0", {{"a.txt", "a version 1"}});
    publish("2.0", {{"a.txt", "a version 2"}, {"b.txt", "new"}});
    // The comparison works on numbers: "1.0" against "2.0" gives -1, so the server's version is
    // newer. Code 8 ends the wait, and its event is kept for later checks. `onVerify` accepts
    // every file and notes its path with the length of its md5.
    eval("var codes = [], verified = [], kept = null, done = false;"
         "var compare = function (a, b) { return parseFloat(a) - parseFloat(b); };"
         "var am = new jsb.AssetsManager('" + storage("../bundle/project.manifest") + "', '" + storage() + "', compare);"
         "var onEvent = function (e) {"
         "  codes.push(e.getEventCode());"
         "  if (e.getEventCode() === 8) {"
         "    kept = e; done = true; }"
         "};"
         "var onVerify = function (path, asset) { verified.push(asset.path + ':' + asset.md5.length); return true; };"
         "am.setEventCallback(onEvent);"
         "am.setVerifyCallback(onVerify);"
         "am.update();");
    // The closures hold the manager's object without rooting it: the script owns the manager.
    EXPECT_FALSE(rooted("am"));
    ASSERT_TRUE(pumpUntil([this]() { return global("done") == "true"; }));
    // Code 5 is filtered out so that any number of those events may occur; the order of the rest
    // is fixed.
    EXPECT_EQ(global("codes.filter(function (c) { return c !== 5; }).join()"), "3,6,6,8");
    // Sorted because the order in which files are verified is not part of the check. An md5 in
    // hexadecimal has 32 characters.
    EXPECT_EQ(global("verified.sort().join()"), "a.txt:32,b.txt:32");
    EXPECT_EQ(global("am.getState()"), "12");
    EXPECT_EQ(global("am.getLocalManifest().getVersion()"), "2.0");
    // Asking twice must give the same script object, not a new wrapper around the same manifest.
    EXPECT_EQ(global("am.getLocalManifest() === am.getLocalManifest()"), "true");
    EXPECT_EQ(global("am.getRemoteManifest()"), "null");
    // A kept event stays readable; its manager's figures are read live.
    EXPECT_EQ(global("kept.getEventCode() + ':' + kept.getTotalFiles() + ':' + (kept.getAssetsManagerEx() === am)"),
              "8:2:true");
    EXPECT_EQ(readFile(storage("b.txt")), "new");

    // Each closure roots its function once, for as long as it is set.
    for (const char* function : {"onEvent", "onVerify", "compare"}) {
        EXPECT_EQ(rootedHandles(function), 1) << function;
    }
    // Both null and undefined clear a callback. The comparison function was passed to the
    // constructor and stays rooted as long as the manager lives.
    eval("am.setEventCallback(null); am.setVerifyCallback(undefined); codes = [];");
    EXPECT_FALSE(rooted("am"));
    EXPECT_EQ(rootedHandles("onEvent"), 0);
    EXPECT_EQ(rootedHandles("onVerify"), 0);
    EXPECT_EQ(rootedHandles("compare"), 1);
    eval("am.checkUpdate();");
    // `codes` was emptied when the callback was cleared, so any entry would mean the old function
    // was still being called.
    EXPECT_EQ(global("codes.length"), "0");

    // The manager goes with its script object, and its closures with it.
    eval("am.setEventCallback(onEvent);");
    EXPECT_EQ(rootedHandles("onEvent"), 1);
    velamo::WeakPtr<velamo::extension::AssetsManagerEx> alive;
    {
        // This scope must close before the collection below; a value or local handle still open
        // would keep the manager's script object alive.
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("am", &value);
        ASSERT_TRUE(value.isObject());
        alive = static_cast<Manager*>(value.toObject()->getPrivateData())->weakPtr();
    }
    // With the global gone nothing in the script reaches the manager, so the collection frees it
    // and the weak pointer turns empty.
    eval("am = null; kept = null;");
    collectGarbage();
    EXPECT_FALSE(alive);
    EXPECT_EQ(rootedHandles("onEvent"), 0);
    EXPECT_EQ(rootedHandles("compare"), 0);
}

TEST_F(ScriptHotUpdateTest, ConstructorsCheckTheirArguments) {
    // A null manager is accepted, but too few arguments, a plain object in the manager's place, or
    // three numbers for a manifest are not.
    eval("var e = new jsb.EventAssetsManager('n', null, 4);"
         "var partial = new jsb.EventAssetsManager('n');"
         "var plain = new jsb.EventAssetsManager('n', {}, 4);"
         "var m = new jsb.Manifest('{\"version\":\"3\",\"packageUrl\":\"p\"}', 'r/');"
         "var three = new jsb.Manifest(1, 2, 3);");
    // `join` renders null and empty text as nothing, hence the gap between 4 and 0.
    EXPECT_EQ(global("[e.getEventCode(), e.getAssetsManagerEx(), e.getAssetId(), e.getPercent()].join()"), "4,,,0");
    // A rejected constructor still leaves an object in the variable, but its getters return
    // undefined.
    EXPECT_EQ(global("String(partial.getEventCode())"), "undefined");
    EXPECT_EQ(global("String(plain.getEventCode())"), "undefined");
    EXPECT_EQ(global("[m.isLoaded(), m.getVersion(), m.getPackageUrl(), m.getManifestRoot()].join()"), "true,3,p/,r/");
    EXPECT_EQ(global("String(three.getVersion())"), "undefined");
    EXPECT_EQ(global("new jsb.Manifest().isLoaded()"), "false");
}

TEST_F(ScriptHotUpdateTest, AnEventKeptPastItsManagerReadsZeros) {
    install("1.0", {{"a.txt", "a version 1"}});
    // The server offers the same version as the installed one, so the check ends with code 4 and
    // no update starts.
    publish("1.0", {{"a.txt", "a version 1"}});
    eval("var kept = null;"
         "var am = new jsb.AssetsManager('" + storage("../bundle/project.manifest") + "', '" + storage() + "');"
         "am.setEventCallback(function (e) { kept = e; });"
         "am.checkUpdate();");
    // The null test comes first because `kept` stays null until the first event, and later events
    // replace it.
    ASSERT_TRUE(pumpUntil([this]() { return global("kept !== null && kept.getEventCode() === 4") == "true"; }));
    eval("am.setEventCallback(null); am = null;");
    collectGarbage();
    // The event does not keep its manager alive: once that is collected, the manager reads as
    // null, shown as an empty field, and the figures as 0.
    EXPECT_EQ(global("[kept.getAssetsManagerEx(), kept.getTotalFiles(), kept.getPercent()].join()"), ",0,0");
}

} // namespace
} // namespace velamo_test
