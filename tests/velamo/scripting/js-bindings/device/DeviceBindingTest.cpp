// jsb.Device, getDeviceMotionValue, jsb.onError and LabelRenderer as scripts see them, over the
// engine's real registration callbacks.

#include "shim/coremotion/MotionManager.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/DeviceConfiguration.h"
#include "shim/uikit/DeviceStatus.h"
#include "velamo/platform/ios/Device.h"
#include "velamo/scripting/js-bindings/EngineFixture.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_manual.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Evaluates script snippets against the engine's registered bindings and checks both the value
// that comes back and the state left in the shims. The shims hold the device, motion and network
// values that the native side reads, so a test sets them, runs a script and compares. They and the
// native Device keep state between tests, which is why SetUp resets both before it restarts the
// engine. Tests that restart once more check what a new start brings back and what it forgets.
class DeviceBindingTest : public EngineTest {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/velamo-device-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        shim::setDocumentsDirectory(dir);
        shim::DeviceStatus::reset();
        shim::DeviceConfiguration::setCurrent(shim::DeviceConfiguration::defaults());
        shim::MotionManager::shared().reset();
        shim::NetworkReachability::reset();
        velamo::Device::setAccelerometerEnabled(false);
        // The density is computed once and kept. Without this the tablet test could get the 489 of
        // an earlier phone test instead of 264.
        velamo::Device::forgetCachedValues();
        engine = se::ScriptEngine::getInstance();
        ASSERT_TRUE(restart());
    }

    void registerBindings() override {
        engine->addRegisterCallback(register_all_engine);
        engine->addRegisterCallback(register_all_velamo_manual);
    }

    void TearDown() override {
        EngineTest::TearDown();
        velamo::Device::setAccelerometerEnabled(false);
        // The directory goes last, once the base class has finished its own teardown.
        std::filesystem::remove_all(dir);
    }

    double number(const std::string& source) { return eval(source).toNumber(); }

    std::string dir;
};

TEST_F(DeviceBindingTest, StaticsAnswerWhatTheDeviceSays) {
    // A reference to the shim's live state, so a later assignment shows up in the next script call
    // without being set again.
    auto& status = shim::DeviceStatus::current();
    status.screenScale = 3.0f;
    status.viewContentScale = 2.61f;
    status.orientation = shim::DeviceStatus::LandscapeLeft;
    status.batteryLevel = 0.5f;
    status.safeAreaInsets = {44, 0, 34, 0};
    EXPECT_EQ(number("jsb.Device.getDPI()"), 489); // phone 163 x 3
    status.screenScale = 2.0f;
    EXPECT_EQ(number("jsb.Device.getDPI()"), 489) << "computed once";
    // 2.61 is cut to 2, where rounding would give 3.
    EXPECT_EQ(number("jsb.Device.getDevicePixelRatio()"), 2) << "truncated, not rounded";
    EXPECT_EQ(number("jsb.Device.getDeviceRotation()"), 3);
    EXPECT_EQ(number("jsb.Device.getBatteryLevel()"), 0.5);
    // The insets come back multiplied by 2: 44 becomes 88 and 34 becomes 68.
    EXPECT_EQ(eval("JSON.stringify(jsb.Device.getSafeAreaEdge())").toString(), R"({"x":88,"y":0,"z":68,"w":0})");
    EXPECT_FALSE(eval("jsb.Device.getDeviceModel()").toString().empty());
    eval("jsb.Device.vibrate(0.3); jsb.Device.vibrate(1); jsb.Device.setKeepScreenOn('false')");
    EXPECT_EQ(status.vibrations, 2);
    EXPECT_TRUE(status.idleTimerDisabled) << "a non-empty string is true";
    // JavaScript itself counts 0.5 as true, but the binding's conversion of numbers makes it
    // false.
    eval("jsb.Device.setKeepScreenOn(0.5)");
    EXPECT_FALSE(status.idleTimerDisabled);
}

TEST_F(DeviceBindingTest, DensityByIdiomAndOldSystemsHaveNoSafeArea) {
    auto config = shim::DeviceConfiguration::defaults();
    config.idiom = shim::DeviceConfiguration::Idiom::Pad;
    config.systemVersion = "10.3";
    shim::DeviceConfiguration::setCurrent(config);
    shim::DeviceStatus::current().safeAreaInsets = {44, 0, 34, 0};
    EXPECT_EQ(number("jsb.Device.getDPI()"), 264);
    // Safe areas arrived with iOS 11, so under 10.3 the insets set above are ignored and the edges
    // are zero.
    EXPECT_EQ(eval("JSON.stringify(jsb.Device.getSafeAreaEdge())").toString(), R"({"x":0,"y":0,"z":0,"w":0})");
}

TEST_F(DeviceBindingTest, NetworkTypeFollowsReachability) {
    using R = shim::NetworkReachability;
    // Reachable alone gives 1, and the WWAN flag turns that into 2. A required connection makes it
    // 0, unless it comes up by itself on traffic; on demand does not help when the user has to
    // intervene.
    const struct {
        uint32_t flags;
        int type;
    } cases[] = {
        {R::Reachable, 1},
        {0, 0},
        {R::Reachable | R::IsWWAN, 2},
        {R::Reachable | R::ConnectionRequired, 0},
        {R::Reachable | R::ConnectionRequired | R::ConnectionOnTraffic, 1},
        {R::Reachable | R::ConnectionRequired | R::ConnectionOnDemand | R::InterventionRequired, 0},
    };
    for (const auto& c : cases) {
        R::setCurrentFlags(c.flags);
        EXPECT_EQ(number("jsb.Device.getNetworkType()"), c.type) << std::hex << c.flags;
    }
    // Flags that cannot be read count as no network.
    R::setFlagsReadable(false);
    EXPECT_EQ(number("jsb.Device.getNetworkType()"), 0);
}

TEST_F(DeviceBindingTest, WrongArgumentsYieldUndefinedAndChangeNothing) {
    // A known value to compare with: had the string below been converted, the interval would end
    // up as 0.1.
    eval("jsb.Device.setAccelerometerInterval(0.25)");
    EXPECT_TRUE(eval("jsb.Device.getDPI(1)").isUndefined());
    EXPECT_TRUE(eval("jsb.Device.setAccelerometerInterval('0.1')").isUndefined());
    eval("jsb.Device.setAccelerometerEnabled(true)");
    EXPECT_DOUBLE_EQ(shim::MotionManager::shared().deviceMotionUpdateInterval(), 0.25);
}

TEST_F(DeviceBindingTest, MotionArrayIsOneObjectOverwrittenInPlace) {
    // Nine numbers in three groups: 0 to 2 user acceleration, 3 to 5 gravity, 6 to 8 rotation
    // rate. They are zero until a sample is read.
    EXPECT_EQ(eval("jsb.Device.getDeviceMotionValue().join()").toString(), "0,0,0,0,0,0,0,0,0");
    shim::MotionManager::Sample sample;
    sample.userAcceleration = {1, 0, 0};
    sample.gravity = {0, -1, 0};
    sample.rotationRate = {0, 0, 1};
    shim::MotionManager::shared().setSample(sample);
    // The second enable must not start the updates again, hence the start count of 1. The extra
    // property marks the array, so a replacement object would be noticed.
    eval("jsb.Device.setAccelerometerEnabled(true); jsb.Device.setAccelerometerEnabled(true);"
         "var kept = jsb.Device.getDeviceMotionValue(); kept.extra = 7;");
    EXPECT_EQ(shim::MotionManager::shared().startCount(), 1);
    // Surplus arguments are ignored here, unlike getDPI(1), which yields undefined.
    EXPECT_TRUE(eval("kept === jsb.Device.getDeviceMotionValue(1, 2) && kept.length === 9 && kept.extra === 7")
                    .toBoolean());
    // Acceleration is converted from g to metres per second squared, 1 g being 9.80665, and
    // rotation from radians to degrees, 1 radian being 57.29578.
    EXPECT_NEAR(number("kept[0]"), 9.80665, 1e-5);
    EXPECT_NEAR(number("kept[4]"), -9.80665, 1e-5);
    EXPECT_NEAR(number("kept[8]"), 57.29578, 1e-4);
    sample.userAcceleration = {2, 0, 0};
    shim::MotionManager::shared().setSample(sample);
    // Called only for its effect: it writes the new sample into the array the script already
    // holds, and 2 g becomes 19.6133.
    eval("jsb.Device.getDeviceMotionValue()");
    EXPECT_NEAR(number("kept[0]"), 19.6133, 1e-4) << "a kept array sees the next sample";

    // The array belongs to one run of the engine; after a restart there is a new one without the
    // marker.
    ASSERT_TRUE(restart());
    EXPECT_TRUE(eval("var a = jsb.Device.getDeviceMotionValue(); a.extra === undefined && a.length === 9").toBoolean());
}

TEST_F(DeviceBindingTest, WithoutDeviceMotionOnlyGravityAxesChange) {
    auto& manager = shim::MotionManager::shared();
    manager.setDeviceMotionAvailable(false);
    shim::MotionManager::Sample sample;
    sample.userAcceleration = {1, 1, 1};
    sample.rawAcceleration = {0, 0, -1};
    manager.setSample(sample);
    // slice takes a copy. Without it both names would refer to the one shared array, and the
    // comparison below could not fail.
    eval("var before = jsb.Device.getDeviceMotionValue().slice(); jsb.Device.setAccelerometerEnabled(true);"
         "var after = jsb.Device.getDeviceMotionValue();");
    EXPECT_TRUE(manager.isAccelerometerActive());
    // The user acceleration of 1 in the sample must not show up; only indexes 3 to 5 take the raw
    // reading, so its z of -1 g lands in index 5.
    EXPECT_TRUE(eval("[0, 1, 2, 6, 7, 8].every(function (i) { return after[i] === before[i]; })").toBoolean());
    EXPECT_NEAR(number("after[5]"), -9.80665, 1e-5);
    EXPECT_EQ(number("after[3]"), 0);
}

TEST_F(DeviceBindingTest, OnErrorReachesOnlyTheLatestFunction) {
    // The second function replaces the first. The two calls after it, one with a string and one
    // with a surplus argument, must leave the second in place.
    eval("var first = [], second = [];"
         "jsb.onError(function () { first.push(arguments.length); });"
         "jsb.onError(function (location, message, stack) { second.push([location, message, stack]); });"
         "jsb.onError('not a function'); jsb.onError(function () {}, 2);");
    // An uncaught error makes evalString return false; the file name given here is the one looked
    // for in the stack below.
    EXPECT_FALSE(engine->evalString("function thrower() { throw new Error('boom'); }\nthrower();", -1, nullptr,
                                    "game.js"));
    EXPECT_EQ(number("first.length"), 0);
    EXPECT_EQ(number("second.length"), 1);
    // Line 0 with a stack: the engine points to the stack.
    EXPECT_EQ(eval("second[0][0]").toString(), "(see stack)");
    EXPECT_NE(eval("second[0][1]").toString().find("boom"), std::string::npos);
    EXPECT_NE(eval("second[0][2]").toString().find("thrower@game.js"), std::string::npos);
}

TEST_F(DeviceBindingTest, OnErrorIsForgottenAtRestartAndAThrowingHookIsHarmless) {
    eval("jsb.onError(function () { throw new Error('again'); })");
    // The hook throws while the first error is being reported, and the call still has to return
    // false rather than report errors without end.
    EXPECT_FALSE(engine->evalString("throw new Error('first');", -1, nullptr, "a.js"));
    ASSERT_TRUE(restart());
    // Runs with no hook registered since the restart, so the old function must not be called.
    EXPECT_FALSE(engine->evalString("throw new Error('after restart');", -1, nullptr, "b.js"));
    eval("var seen = 0; jsb.onError(function () { ++seen; })");
    EXPECT_FALSE(engine->evalString("throw new Error('x');", -1, nullptr, "c.js"));
    // Only the error from c.js came after this registration, so the count is one.
    EXPECT_EQ(number("seen"), 1);
}

TEST_F(DeviceBindingTest, RegistrationPutsEveryClassInPlaceAtEachStart) {
    // Reading through a missing class or prototype would throw, so a full answer shows that the
    // objects on the way exist as well as the functions.
    const char* check =
        "[typeof jsb.Device.getDeviceMotionValue, typeof jsb.LabelRenderer.prototype.init,"
        " typeof jsb.PlistParser.getInstance, typeof jsb.FileUtils.prototype.listFilesRecursively,"
        " typeof sys.localStorage.getItem, typeof jsb.onError].join()";
    const std::string all = "function,function,function,function,function,function";
    EXPECT_EQ(eval(check).toString(), all);
    ASSERT_TRUE(restart());
    EXPECT_EQ(eval(check).toString(), all);
}

TEST_F(DeviceBindingTest, LabelRendererConstructsButItsMethodsFail) {
    // Declared with var at the top level, so the calls in the loop below reach this same object.
    EXPECT_TRUE(eval("var r = new jsb.LabelRenderer(); typeof r === 'object'").toBoolean());
    for (const char* call : {"r.render()", "r.setEffect(1)", "r.init()", "r.getJsComponent()"}) {
        EXPECT_TRUE(eval(call).isUndefined()) << call;
    }
}

} // namespace
