/*
 * Exercises how native pointers are tied to script objects and untied again in a real VM. A
 * binding stores the pointer in the script object, directly for class instances and through a
 * holder property for plain ones, and enters it in a global map from pointer to wrapper. The tests
 * follow that binding through lookup, refused second bindings, garbage collection and engine
 * clean-up, using a finalizer that records its calls. The rest covers the helpers around it:
 * attaching objects, the pointer maps, call state and the class registry.
 */
#include "EngineFixture.h"

#include <gmock/gmock.h>
#include <v8-isolate.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using BindingTest = EngineTest;

// The finalize callback is a plain function that receives the native pointer and nothing else, so
// its findings go into globals. Tests that check the list clear it first, because other tests use
// the same callback.
std::vector<void*> gFinalized;
bool gFoundItselfWhileFinalizing = false;

void recordFinalize(void* native) {
    gFinalized.push_back(native);
    gFoundItselfWhileFinalizing = se::NativePtrToObjectMap::find(native) != se::NativePtrToObjectMap::end();
}

// A class-less wrapper of a new plain script object, made in its own handle scope so that only
// the wrapper can keep the script object alive.
se::Object* newPlainObject() {
    se::AutoHandleScope scope;
    return se::Object::createPlainObject();
}

TEST_F(BindingTest, PlainObjectIsBoundThroughAHolderProperty) {
    gFinalized.clear();
    static int native = 0;
    se::Object* obj = newPlainObject();
    obj->_setFinalizeCallback(recordFinalize);
    // Handles made here must not outlive the block, or they would keep the script object alive.
    se::AutoHandleScope inner;
    ASSERT_TRUE(obj->setPrivateData(&native));
    engine->getGlobalObject()->setProperty("bound", se::Value(obj));
    EXPECT_TRUE(eval("Object.prototype.hasOwnProperty.call(bound, '__vl_private_data')").toBoolean());
    EXPECT_TRUE(eval("bound.__vl_private_data instanceof __PrivateData").toBoolean());
    {
        // A second wrapper of the same script object starts without any knowledge of the pointer,
        // so getPrivateData() has to read it from the script side.
        se::Object* fresh = se::Object::_createJSObject(nullptr, obj->_getJSObject());
        EXPECT_EQ(fresh->getPrivateData(), &native) << "a fresh wrapper finds the pointer through the holder";
        fresh->decRef();
    }
    se::Object* found = se::Object::getObjectWithPtr(&native);
    EXPECT_EQ(found, obj);
    // The lookup hands out a reference of its own, which is given back here.
    found->decRef();
}

// The pointer is bound and published inside an inner scope, so no local handle survives it.
// Clearing the global then removes the last thing that holds the script object, as the wrapper was
// not rooted.
TEST_F(BindingTest, PlainObjectBoundThroughAHolderIsFinalizedOnceWhenCollected) {
    gFinalized.clear();
    static int native = 0;
    se::Object* obj = newPlainObject();
    obj->_setFinalizeCallback(recordFinalize);
    {
        se::AutoHandleScope inner;
        ASSERT_TRUE(obj->setPrivateData(&native));
        engine->getGlobalObject()->setProperty("bound", se::Value(obj));
    }
    eval("bound = null;");
    engine->garbageCollect();
    EXPECT_EQ(gFinalized, std::vector<void*>{&native});
    EXPECT_TRUE(gFoundItselfWhileFinalizing) << "the map entry stays while the finalizer runs";
    EXPECT_EQ(se::Object::getObjectWithPtr(&native), nullptr);
    // A second collection must not run the finalizer again for the same pointer.
    engine->garbageCollect();
    EXPECT_EQ(gFinalized.size(), 1u);
}

// The rule is one pointer per object and one object per pointer. `a` refuses a second pointer, `b`
// refuses the pointer that `a` has, and both refusals leave the map with its single entry.
TEST_F(BindingTest, ASecondBindingChangesNothing) {
    static int first = 0, second = 0;
    se::Object* a = newPlainObject();
    se::Object* b = newPlainObject();
    a->_setFinalizeCallback(recordFinalize);
    b->_setFinalizeCallback(recordFinalize);
    ASSERT_TRUE(a->setPrivateData(&first));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(a->setPrivateData(&second)) << "already bound";
    EXPECT_FALSE(b->setPrivateData(&first)) << "pointer bound elsewhere";
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->getPrivateData(), &first);
    EXPECT_EQ(b->getPrivateData(), nullptr);
    EXPECT_EQ(se::NativePtrToObjectMap::find(&first)->second, a);
    EXPECT_EQ(se::NativePtrToObjectMap::size(), 1u);
    b->decRef();
}

TEST_F(BindingTest, ClassInstancesKeepThePointerInTheirInternalField) {
    se::Class* cls = se::Class::create("Native", engine->getGlobalObject(), nullptr, nullptr);
    cls->defineFinalizeFunction(recordFinalize);
    cls->install();
    static int native = 0;
    se::Object* obj = se::Object::createObjectWithClass(cls);
    EXPECT_EQ(obj->getPrivateData(), nullptr) << "a new instance carries nothing";
    // Starts as a non-null dummy, so finding nullptr afterwards proves that setPrivate wrote to
    // it. An instance with an internal field needs no holder record.
    se::internal::PrivateData* record = reinterpret_cast<se::internal::PrivateData*>(1);
    se::internal::setPrivate(v8::Isolate::GetCurrent(), obj->_getWrap(), &native, &record);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(se::ObjectWrap::unwrap(obj->_getJSObject()), &native);
    // Empties the internal field that was filled by hand above before the wrapper is given up.
    obj->_getWrap().wrap(nullptr);
    obj->decRef();
}

// Three class instances and one plain object are bound and rooted, so four finalizer calls are
// expected, one for each pointer. Rooting keeps a collection from finalizing them before the
// clean-up does.
TEST_F(BindingTest, EngineCleanupFinalizesEveryBindingOnceAndReleasesHeldWrappers) {
    gFinalized.clear();
    static int natives[3];
    se::Class* cls = se::Class::create("Kept", engine->getGlobalObject(), nullptr, nullptr);
    cls->defineFinalizeFunction(recordFinalize);
    cls->install();
    se::Object* held = nullptr;
    for (int& native : natives) {
        se::Object* obj = se::Object::createObjectWithClass(cls);
        obj->setPrivateData(&native);
        obj->root();
        held = obj;
    }
    held->incRef(); // native code keeps one wrapper past the clean-up
    se::Object* plain = newPlainObject();
    static int holderNative = 0;
    plain->_setFinalizeCallback(recordFinalize);
    plain->setPrivateData(&holderNative);
    plain->root();

    // The handle scope belongs to the running isolate and has to close before the engine is
    // cleaned up.
    scope.reset();
    engine->cleanup();
    EXPECT_EQ(gFinalized.size(), 4u);
    for (void* native : {static_cast<void*>(&natives[0]), static_cast<void*>(&natives[1]),
                         static_cast<void*>(&natives[2]), static_cast<void*>(&holderNative)}) {
        EXPECT_EQ(std::count(gFinalized.begin(), gFinalized.end(), native), 1);
    }
    // The extra reference keeps the wrapper itself valid, but its script object is gone. Calling
    // it must fail with a message instead of touching the dead VM.
    EXPECT_TRUE(held->_getJSObject().IsEmpty());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(held->call(se::EmptyValueArray, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Function object is released!\n");
    held->decRef();
    // Starts the engine and opens a scope again, restoring what the test took down.
    engine->start();
    scope = std::make_unique<se::AutoHandleScope>();
}

// The call needs jsb to be an object that has the matching function; a missing jsb, the number 5
// and an object without that function each make it return false.
TEST_F(BindingTest, AttachObjectNeedsTheScriptsFunction) {
    se::Value owner = evalObject("({})");
    se::Value child = evalObject("({})");
    EXPECT_FALSE(owner.toObject()->attachObject(child.toObject())) << "no jsb";
    eval("var jsb = 5;");
    EXPECT_FALSE(owner.toObject()->attachObject(child.toObject())) << "jsb is a number";
    eval("jsb = { registerNativeRef: 1 };");
    EXPECT_FALSE(owner.toObject()->detachObject(child.toObject())) << "no unregisterNativeRef";
    EXPECT_FALSE(owner.toObject()->attachObject(nullptr));
    eval("jsb.unregisterNativeRef = function (o, c) { this.detached = [o, c]; };");
    EXPECT_TRUE(owner.toObject()->detachObject(child.toObject()));
    engine->getGlobalObject()->setProperty("owner", owner);
    // The function stored its arguments through `this`, and they are found as the global
    // `detached`. So it runs with the global object as `this`, not with jsb.
    EXPECT_TRUE(eval("detached[0] === owner").toBoolean());
}

// The first wrapper entered for a pointer wins, and a later emplace is ignored. init() on an
// existing map keeps its entries, so calling it twice loses no bindings.
TEST_F(BindingTest, NativePointerMapKeepsFirstEntriesAndSurvivesRepeatedInitAndDestroy) {
    static int a = 0;
    se::Object* first = newPlainObject();
    se::Object* second = newPlainObject();
    se::NativePtrToObjectMap::emplace(&a, first);
    se::NativePtrToObjectMap::emplace(&a, second);
    EXPECT_EQ(se::NativePtrToObjectMap::find(&a)->second, first);
    EXPECT_TRUE(se::NativePtrToObjectMap::init());
    EXPECT_EQ(se::NativePtrToObjectMap::size(), 1u) << "init keeps a map that exists";
    // Erased before the wrappers are released, so the map keeps no pointer to a deleted wrapper.
    se::NativePtrToObjectMap::erase(se::NativePtrToObjectMap::find(&a));
    se::Object::nativeObjectFinalizeHook(&a); // not bound any more: nothing happens
    se::NonRefNativePtrCreatedByCtorMap::emplace(&a);
    se::NonRefNativePtrCreatedByCtorMap::emplace(&a);
    EXPECT_EQ(se::NonRefNativePtrCreatedByCtorMap::size(), 1u);
    se::NonRefNativePtrCreatedByCtorMap::erase(se::NonRefNativePtrCreatedByCtorMap::find(&a));
    first->decRef();
    second->decRef();
}

// The state starts from the native pointer alone. thisObject() finds the wrapper and takes a
// reference, raising the count from 1 to 2, and the end of the block gives it back. An unbound
// pointer yields nullptr.
TEST_F(BindingTest, StateResolvesThisObjectLazilyFromTheNativePointer) {
    static int bound = 0, unbound = 0;
    se::Object* obj = newPlainObject();
    obj->_setFinalizeCallback(recordFinalize);
    obj->setPrivateData(&bound);
    {
        se::State state(&bound);
        EXPECT_TRUE(state.args().empty());
        EXPECT_EQ(state.thisObject(), obj);
        EXPECT_EQ(obj->getRefCount(), 2u) << "the state holds a reference while it lives";
    }
    EXPECT_EQ(obj->getRefCount(), 1u);
    se::State none(&unbound);
    EXPECT_EQ(none.thisObject(), nullptr);
}

// The virtual destructor makes the type polymorphic; without it the dynamic type of an object
// could not be told from a Base pointer.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Unregistered : Base {};
struct Unrelated {};

// A Derived seen through a Base pointer finds its own class. Unregistered has no entry, so the
// static type Base decides, and Unrelated has neither. The init() call in between must not lose
// the two registrations.
TEST_F(BindingTest, ClassTypeRegistryFindsTheMostSpecificRegisteredClass) {
    se::Class* base = se::Class::create("Base", engine->getGlobalObject(), nullptr, nullptr);
    se::Class* derived = se::Class::create("Derived", engine->getGlobalObject(), nullptr, nullptr);
    JSBClassType::registerClass<Base>(base);
    JSBClassType::registerClass<Derived>(derived);
    EXPECT_TRUE(JSBClassType::init());
    Derived d;
    Unregistered u;
    Unrelated x;
    const Base* viaBase = &d;
    EXPECT_EQ(JSBClassType::findClass(viaBase), derived) << "the dynamic type wins";
    EXPECT_EQ(JSBClassType::findClass(static_cast<const Base*>(&u)), base) << "else the static type";
    EXPECT_EQ(JSBClassType::findClass(&x), nullptr);
    JSBClassType::destroy();
    // A second destroy has to be harmless. The closing init() creates the map again for whatever
    // runs after this test.
    JSBClassType::destroy();
    EXPECT_EQ(JSBClassType::__jsbClassTypeMap, nullptr);
    JSBClassType::init();
}

} // namespace
