/*
 * Checks how a native class description becomes a script constructor: installing it with and
 * without a prototype, making instances from script and from native code, failing to install, and
 * vanishing when the engine is cleaned up. Each test creates the class, adds its settings or
 * functions, and then calls install. A file-wide integer supplies an address to bind, which the
 * native method compares with the pointer its script object currently carries.
 */
#include "EngineFixture.h"

#include <gmock/gmock.h>
#include <v8-exception.h>
#include <v8-isolate.h>

namespace {

using ClassTest = EngineTest;

// Only the address of this integer is used; its value is never read.
int gBoundNative = 0;

bool js_test_Probe_isBound(se::State& s) {
    s.rval().setBoolean(s.nativeThisObject() == &gBoundNative);
    return true;
}
SE_FUNC_ENTRY(js_test_Probe_isBound)

TEST_F(ClassTest, ClassWithoutConstructorInstallsOneThatRunsNoBinding) {
    se::Class* cls = se::Class::create("Bare", engine->getGlobalObject(), nullptr, nullptr);
    // With this off, a null prototype goes together with a successful install, so getProto alone
    // does not tell success from failure.
    cls->setCreateProto(false);
    EXPECT_TRUE(cls->install());
    EXPECT_EQ(cls->getProto(), nullptr);
    EXPECT_STREQ(cls->getName(), "Bare");
    se::Value made = evalObject("new Bare()");
    EXPECT_EQ(made.toObject()->getPrivateData(), nullptr) << "an empty native slot, not garbage";
    EXPECT_EQ(made.toObject()->_getJSObject()->InternalFieldCount(), 1);
    EXPECT_EQ(eval("typeof Bare + ' ' + Bare.name").toString(), "function Bare");

    se::Object* instance = se::Object::createObjectWithClass(cls);
    EXPECT_EQ(instance->_getClass(), cls);
    EXPECT_EQ(instance->getPrivateData(), nullptr);
    engine->getGlobalObject()->setProperty("instance", se::Value(instance));
    EXPECT_TRUE(eval("instance instanceof Bare").toBoolean());
    instance->decRef();
}

TEST_F(ClassTest, MethodSeesAPointerBoundOrClearedAfterItsLastCall) {
    se::Class* cls = se::Class::create("Probe", engine->getGlobalObject(), nullptr, nullptr);
    cls->defineFunction("isBound", js_test_Probe_isBoundRegistry);
    ASSERT_TRUE(cls->install());
    se::Object* instance = se::Object::createObjectWithClass(cls);
    engine->getGlobalObject()->setProperty("probe", se::Value(instance));
    EXPECT_FALSE(eval("probe.isBound()").toBoolean());
    se::internal::PrivateData* record = nullptr;
    // Binds through the wrap after a first call has already seen no pointer. A lookup result
    // remembered from that call would still answer false here, so the method has to read the
    // pointer afresh each time.
    ASSERT_TRUE(se::internal::setPrivate(v8::Isolate::GetCurrent(), instance->_getWrap(), &gBoundNative, &record));
    EXPECT_TRUE(eval("probe.isBound()").toBoolean()) << "the pointer stored since the last call";
    instance->_getWrap().wrap(nullptr);
    EXPECT_FALSE(eval("probe.isBound()").toBoolean()) << "the pointer cleared since the last call";
    instance->decRef();
}

TEST_F(ClassTest, InstallFailureIsReported) {
    se::Value ns = evalObject("new Proxy({}, { set: function () { throw new Error('refused'); } })");
    se::Class* cls = se::Class::create("Refused", ns.toObject(), nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    {
        // The proxy's set trap throws, and this holds the exception so that it does not stay
        // pending after install returns false.
        v8::TryCatch tryCatch(v8::Isolate::GetCurrent());
        EXPECT_FALSE(cls->install());
    }
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("\\[ERROR\\] \\(velamo/scripting/js-bindings/jswrapper/v8/Class\\.cpp, [0-9]+\\): "
                                        "Class Refused: its constructor could not be set on the namespace object\n"));
    EXPECT_EQ(cls->getProto(), nullptr);
}

TEST_F(ClassTest, ClassesAreGoneAfterCleanupAndMadeAfreshOnTheNextStart) {
    se::Class* cls = se::Class::create("Once", engine->getGlobalObject(), nullptr, nullptr);
    cls->install();
    EXPECT_NE(cls->getProto(), nullptr);
    // The handle scope belongs to the current run of the engine, so it goes before cleanup, and a
    // new one is opened only after start, in the same order the fixture uses.
    scope.reset();
    engine->cleanup();
    engine->start();
    scope = std::make_unique<se::AutoHandleScope>();
    EXPECT_EQ(eval("typeof Once").toString(), "undefined");
    EXPECT_EQ(eval("typeof __PrivateData").toString(), "function") << "the holder class is made by every start";
}

} // namespace
