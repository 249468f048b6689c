/*
 * Tests the native wrapper around script objects: making buffers, arrays and plain objects,
 * reading and writing properties, calling functions, and how long wrapper and script object live.
 * Two separate counts run through it: references keep the native wrapper, while roots keep the
 * script object from being collected. Several tests publish an object as a global property and
 * evaluate an expression to see it from the script's side. Where an object has to be collected,
 * the inner handle scope it was made in closes first, since an open scope would keep it reachable.
 */
#include "EngineFixture.h"

#include <gmock/gmock.h>
#include <v8-exception.h>
#include <v8-isolate.h>
#include <v8-statistics.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ObjectTest = EngineTest;
using Kind = se::Object::TypedArrayType;

// The field bytes is the size of the input, and viewBytes is how much of it the view covers once
// cut down to whole elements.
struct TypedArrayCase {
    Kind kind;
    size_t bytes;
    const char* constructorName;
    size_t viewBytes;
};

TEST_F(ObjectTest, TypedArraysViewWholeElementsFromOffsetZero) {
    // Sizes that are no multiple of the element size show the rounding: 9 bytes as INT32 give two
    // elements, or 8 bytes, and 17 bytes as FLOAT64 give 16.
    const TypedArrayCase cases[] = {
        {Kind::INT8, 5, "Int8Array", 5},     {Kind::INT16, 5, "Int16Array", 4},
        {Kind::INT32, 9, "Int32Array", 8},   {Kind::UINT8, 3, "Uint8Array", 3},
        {Kind::UINT16, 4, "Uint16Array", 4}, {Kind::UINT32, 7, "Uint32Array", 4},
        {Kind::FLOAT32, 8, "Float32Array", 8}, {Kind::FLOAT64, 17, "Float64Array", 16},
    };
    // As long as the largest row needs. All bytes differ, so a view starting at a wrong offset
    // fails the comparison.
    const uint8_t data[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    for (const auto& c : cases) {
        se::HandleObject view(se::Object::createTypedArray(c.kind, data, c.bytes));
        ASSERT_TRUE(view->isTypedArray());
        engine->getGlobalObject()->setProperty("view", se::Value(view));
        EXPECT_EQ(eval("view.constructor.name").toString(), c.constructorName);
        // The buffer keeps the whole input, including bytes past the last full element, so this
        // compares with bytes and not viewBytes.
        EXPECT_EQ(eval("view.buffer.byteLength").toNumber(), static_cast<double>(c.bytes));
        uint8_t* ptr = nullptr;
        size_t length = 0;
        view->getTypedArrayData(&ptr, &length);
        EXPECT_EQ(length, c.viewBytes);
        EXPECT_EQ(std::memcmp(ptr, data, length), 0) << c.constructorName;
    }
}

TEST_F(ObjectTest, TypedArraysOfNoDataAreZeroAndRefusedKindsGiveNull) {
    // Null data with a size asks for a zeroed array; 8 bytes make two 4-byte floats.
    se::HandleObject floats(se::Object::createTypedArray(Kind::FLOAT32, nullptr, 8));
    engine->getGlobalObject()->setProperty("floats", se::Value(floats));
    EXPECT_EQ(eval("floats.length === 2 && floats[0] === 0 && floats[1] === 0").toBoolean(), true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(se::Object::createTypedArray(Kind::NONE, nullptr, 4), nullptr);
    EXPECT_EQ(se::Object::createTypedArray(Kind::UINT8_CLAMPED, nullptr, 4), nullptr);
    // Both reports are captured together in call order, and neither ends in a newline, so the
    // texts run into each other.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!"
              "Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!");
}

TEST_F(ObjectTest, TypedArraysFilledInPlaceHoldWhatTheFillWrote) {
    // Large enough for the allocator's recycled blocks, which hold old bytes until filled.
    const size_t bytes = 300000;
    // The second round writes every byte one higher than the first, so bytes left over from the
    // first cannot pass for a proper fill.
    for (int round = 0; round < 2; ++round) {
        se::AutoHandleScope roundScope;
        se::HandleObject view(se::Object::createTypedArrayFilledBy(Kind::UINT8, bytes, [&](unsigned char* out) {
            for (size_t i = 0; i < bytes; ++i) {
                // The cast keeps the low eight bits, as the script's & 255 does: in round 0, index
                // 40 gives 280 and is stored as 24.
                out[i] = static_cast<unsigned char>(i * 7 + round);
            }
        }));
        engine->getGlobalObject()->setProperty("view", se::Value(view));
        EXPECT_TRUE(eval("view instanceof Uint8Array && view.length === " + std::to_string(bytes) +
                         " && view.every(function (b, i) { return b === ((i * 7 + " + std::to_string(round) +
                         ") & 255); })")
                        .toBoolean());
        engine->getGlobalObject()->setProperty("view", se::Value());
        engine->garbageCollect();
    }
    int fills = 0;
    // A length of zero still gives a view of the requested type, but the fill function is not
    // called, so it must not be relied on for side effects.
    se::HandleObject empty(se::Object::createTypedArrayFilledBy(Kind::FLOAT32, 0, [&](unsigned char*) { ++fills; }));
    engine->getGlobalObject()->setProperty("empty", se::Value(empty));
    EXPECT_TRUE(eval("empty instanceof Float32Array && empty.length === 0").toBoolean());
    EXPECT_EQ(fills, 0);
}

// Counts the collections V8 runs while it lives, by kind.
class CollectionCount {
public:
    explicit CollectionCount(v8::Isolate* isolate) : _isolate(isolate) {
        // This object's address is registered as the callback data, and removal has to name the
        // same function and data. That is why copying is deleted and the destructor must run
        // before the isolate goes away.
        _isolate->AddGCEpilogueCallback(onCollection, this);
    }
    ~CollectionCount() { _isolate->RemoveGCEpilogueCallback(onCollection, this); }
    CollectionCount(const CollectionCount&) = delete;
    CollectionCount& operator=(const CollectionCount&) = delete;

    int young = 0;
    int full = 0;

private:
    // V8 takes a plain function pointer, so the counter comes back through data. Collections of
    // other types count as neither young nor full.
    static void onCollection(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags, void* data) {
        auto* count = static_cast<CollectionCount*>(data);
        count->young += type == v8::kGCTypeScavenge ? 1 : 0;
        count->full += type == v8::kGCTypeMarkSweepCompact ? 1 : 0;
    }

    v8::Isolate* _isolate;
};

// A label redrawn every frame hands its script a new bitmap each time and makes little other
// garbage: the dropped bitmaps must go in young collections, not pile up until V8 marks the whole
// heap for their external size.
TEST_F(ObjectTest, BuffersMadeForScriptsAndDroppedGoInYoungCollections) {
    // Clears garbage from before the test, and does so ahead of creating the counter, so this
    // collection is not counted.
    engine->garbageCollect();
    const std::vector<uint8_t> bitmap(1024 * 1024, 1);
    CollectionCount collections(v8::Isolate::GetCurrent());
    for (int frame = 0; frame < 300; ++frame) {
        // Once a frame ends, its handles and root are gone and only the global keeps the bitmap.
        // The next frame overwrites that global, which makes the previous bitmap garbage.
        se::AutoHandleScope frameScope;
        se::HandleObject view(se::Object::createTypedArray(Kind::UINT8, bitmap.data(), bitmap.size()));
        engine->getGlobalObject()->setProperty("latest", se::Value(view));
    }
    EXPECT_EQ(collections.full, 0);
    EXPECT_GE(collections.young, 1);
    v8::HeapStatistics heap;
    v8::Isolate::GetCurrent()->GetHeapStatistics(&heap);
    // Each bitmap is 1 MiB, so staying under this limit means fewer than 64 of the 300 are still
    // held.
    EXPECT_LT(heap.external_memory(), 64u * 1024 * 1024) << "of the 300 MiB made, the dropped buffers went";
}

TEST_F(ObjectTest, ArrayBufferIsACopyOrZeros) {
    uint8_t source[4] = {9, 8, 7, 6};
    se::HandleObject copy(se::Object::createArrayBufferObject(source, 4));
    source[0] = 0;
    uint8_t* ptr = nullptr;
    size_t length = 0;
    ASSERT_TRUE(copy->isArrayBuffer());
    copy->getArrayBufferData(&ptr, &length);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(ptr[0], 9) << "later changes to the source do not show";
    // A null source is allowed and gives a zeroed buffer of the requested size.
    se::HandleObject zeros(se::Object::createArrayBufferObject(nullptr, 16));
    zeros->getArrayBufferData(&ptr, &length);
    EXPECT_EQ(std::vector<uint8_t>(ptr, ptr + length), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(copy->toString(), "[object ArrayBuffer]");
}

TEST_F(ObjectTest, GetPropertyTellsMissingFromUndefined) {
    se::Value obj = evalObject("var proto = { inherited: 2 }; var o = Object.create(proto); o.undef = undefined; o");
    // Starts as a number, so that reading back undefined proves the output was written.
    se::Value v(1);
    EXPECT_TRUE(obj.toObject()->getProperty("undef", &v));
    EXPECT_TRUE(v.isUndefined());
    v.setNumber(1);
    // A missing key also resets the output to undefined, so only the return value tells it from a
    // key that holds undefined.
    EXPECT_FALSE(obj.toObject()->getProperty("missing", &v));
    EXPECT_TRUE(v.isUndefined());
    EXPECT_TRUE(obj.toObject()->getProperty("inherited", &v));
    EXPECT_EQ(v.toNumber(), 2);
}

TEST_F(ObjectTest, GetAllKeysListsIndicesAscendingThenNamesAsText) {
    // Keys are appended, so the entry already in the vector has to stay in front.
    std::vector<std::string> keys{"already"};
    // Array indices go up to 4294967294, so 3000000000 still sorts with the numbers, ahead of b
    // and a, which keep the order they were added in. The symbol key is left out.
    se::Value obj = evalObject("var k = {}; k.b = 1; k[0] = 2; k.a = 3; k[3000000000] = 4; k[Symbol('s')] = 5; k");
    EXPECT_TRUE(obj.toObject()->getAllKeys(&keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"already", "0", "3000000000", "b", "a"}));
    std::vector<std::string> arrayKeys;
    evalObject("[7, 8, 9]").toObject()->getAllKeys(&arrayKeys);
    EXPECT_EQ(arrayKeys, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(ObjectTest, ToStringByKind) {
    // The object's own toString is not used for a plain object, which gives the fixed text.
    // Arrays, typed arrays and functions give their usual script text.
    EXPECT_EQ(evalObject("({ toString: function () { return 'own'; } })").toObject()->toString(), "[object Object]");
    EXPECT_EQ(evalObject("[1, 2]").toObject()->toString(), "1,2");
    EXPECT_EQ(evalObject("new Uint8Array([3, 4])").toObject()->toString(), "3,4");
    EXPECT_EQ(evalObject("(function f() { return 1; })").toObject()->toString(), "function f() { return 1; }");
}

TEST_F(ObjectTest, CallPassesManyArgumentsAndReturnsTheResult) {
    se::Value sum = evalObject("(function () { var s = 0; for (var i = 0; i < arguments.length; i++) s += arguments[i]; return s; })");
    se::ValueArray args;
    for (int i = 1; i <= 12; ++i) {
        args.emplace_back(i);
    }
    se::Value result;
    EXPECT_TRUE(sum.toObject()->call(args, nullptr, &result));
    // The numbers 1 to 12 add up to 78, so a single lost or repeated argument would change the
    // result.
    EXPECT_EQ(result.toNumber(), 78);
}

TEST_F(ObjectTest, CallRefusesReleasedArgumentsAndThis) {
    // The counter is a script global, so it can show at the end that none of the refused calls
    // reached the function body.
    se::Value func = evalObject("var calls = 0; (function () { calls++; })");
    se::Object* released = nullptr;
    {
        // Closing this scope drops the local handle from the creation. The native reference keeps
        // the wrapper, but without a root the collection below takes the script object.
        se::AutoHandleScope inner;
        released = se::Object::createPlainObject();
    }
    engine->garbageCollect();
    ASSERT_TRUE(released->_getJSObject().IsEmpty()) << "collected: nothing roots it";
    se::ValueArray args;
    args.emplace_back(1);
    args.emplace_back(released);
    ::testing::internal::CaptureStdout();
    // The three calls fail for different reasons: the second argument, then this, then the
    // function itself has lost its script object. The valid argument at index 0 shows that the
    // report names the right position.
    EXPECT_FALSE(func.toObject()->call(args, nullptr));
    EXPECT_FALSE(func.toObject()->call(se::EmptyValueArray, released));
    EXPECT_FALSE(released->call(se::EmptyValueArray, nullptr));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::EndsWith("call argv[1] is released!\nThis object is released!\nFunction object is released!\n"));
    EXPECT_EQ(eval("calls").toNumber(), 0);
    se::Value v;
    EXPECT_FALSE(released->getProperty("x", &v));
    released->decRef();
}

// A native callback may outlive its script function (nothing kept the function reachable): copying
// and dropping rooted values of it must stay safe, and calling it fails with the usual report.
TEST_F(ObjectTest, RootingACollectedObjectOnlyCounts) {
    se::Object* gone = nullptr;
    {
        se::AutoHandleScope inner;
        const se::Value func = evalObject("(function () {})");
        gone = func.toObject();
        // Keeps the wrapper beyond the life of func, but not the script function, which can still
        // be collected.
        gone->incRef();
    }
    engine->garbageCollect();
    ASSERT_TRUE(gone->_getJSObject().IsEmpty());
    {
        // The true makes the value root its object. The copy is dropped along with it at the
        // closing brace, after which the root count must be back at zero even though there is no
        // script object left to hold.
        se::Value held(gone, true);
        se::Value copy = held;
        EXPECT_TRUE(gone->isRooted());
    }
    EXPECT_FALSE(gone->isRooted());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(gone->call(se::EmptyValueArray, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Function object is released!\n");
    gone->decRef();
}

TEST_F(ObjectTest, ArraysHaveFullUnsignedLengthsAndElements) {
    // This is the largest length a script array can have, and it would not fit in a signed 32-bit
    // integer.
    se::Value arr = evalObject("var a = []; a.length = 4294967295; a[1] = 'one'; a");
    uint32_t length = 0;
    EXPECT_TRUE(arr.toObject()->getArrayLength(&length));
    EXPECT_EQ(length, 4294967295u);
    se::Value element;
    EXPECT_TRUE(arr.toObject()->getArrayElement(1, &element));
    EXPECT_EQ(element.toString(), "one");
    se::HandleObject made(se::Object::createArrayObject(2));
    EXPECT_TRUE(made->setArrayElement(1, se::Value("x")));
    engine->getGlobalObject()->setProperty("made", se::Value(made));
    // Creating with length 2 leaves holes, not undefined elements: index 0 was never set and is
    // therefore not in the array, while setting index 1 leaves the length at 2.
    EXPECT_EQ(eval("made.length + ':' + made[1] + ':' + (0 in made)").toString(), "2:x:false");
}

TEST_F(ObjectTest, JsonTextGivesObjectsOnly) {
    se::Object* parsed = se::Object::createJSONObject("{\"a\": [1, 2]}");
    ASSERT_NE(parsed, nullptr);
    se::Value a;
    parsed->getProperty("a", &a);
    EXPECT_TRUE(a.toObject()->isArray());
    parsed->decRef();
    // The text is valid JSON, but a number is not an object that could be wrapped, so the result
    // is null.
    EXPECT_EQ(se::Object::createJSONObject("5"), nullptr) << "a lone number is refused";
}

TEST_F(ObjectTest, WrappingOneScriptObjectTwiceGivesTwoRegisteredWrappers) {
    se::Value v = evalObject("({})");
    // Later sizes are compared with this one because the map already holds other wrappers, such as
    // the one behind v.
    const size_t before = se::__objectMap->size();
    se::Object* first = se::Object::_createJSObject(nullptr, v.toObject()->_getJSObject());
    // This call does not look for an existing wrapper, so each result has its own reference to
    // release, and releasing the last one also takes its entry out of the map.
    se::Object* second = se::Object::_createJSObject(nullptr, v.toObject()->_getJSObject());
    EXPECT_NE(first, second);
    EXPECT_EQ(se::__objectMap->size(), before + 2);
    first->decRef();
    second->decRef();
    EXPECT_EQ(se::__objectMap->size(), before);
}

// Copies the bytes out, so the result stays valid after the array behind the value has been
// collected.
std::vector<uint8_t> bytesOf(const se::Value& v) {
    uint8_t* data = nullptr;
    size_t length = 0;
    v.toObject()->getTypedArrayData(&data, &length);
    return std::vector<uint8_t>(data, data + length);
}

// Byte containers reaching native code keep their wrapper from call to call, but a kept wrapper
// never stands for another array, never outlives a full collection's count, and a copy held by
// native code keeps its array through that collection.
TEST_F(ObjectTest, ByteContainerWrappersAreReusedWithoutChangingWhatIsLive) {
    // A full collection first, so that wrappers kept from earlier calls are not part of the
    // starting count.
    engine->garbageCollect();
    const size_t before = se::__objectMap->size();
    eval("var kept = new Uint8Array([1, 2, 3]);");
    {
        se::Value first = eval("kept");
        se::Value again = eval("kept");
        // Both values are alive here, so equal addresses mean one shared wrapper and not memory
        // used again after a release.
        EXPECT_EQ(first.toObject(), again.toObject());
        EXPECT_NE(eval("new Uint8Array([1, 2, 3])").toObject(), first.toObject()) << "an equal array is another";
    }
    EXPECT_EQ(bytesOf(eval("(function () { return new Uint8Array([7]); })()")), std::vector<uint8_t>{7});
    eval("__jsb_gc__()"); // collects the [7] array behind its kept wrapper
    // The array behind the earlier kept wrapper is gone by now, so these bytes must come from the
    // new array and not from the old wrapper.
    EXPECT_EQ(bytesOf(eval("new Uint8Array([9, 9])")), (std::vector<uint8_t>{9, 9}));

    se::Value held = eval("(function () { var a = new Uint8Array([4, 5]); return a; })()");
    engine->garbageCollect();
    // The script global still holds its array, yet that array's wrapper is not counted: a full
    // collection lets go of kept wrappers that no native value owns. That leaves the starting
    // count plus one for held.
    EXPECT_EQ(se::__objectMap->size(), before + 1) << "only the held wrapper is live";
    EXPECT_EQ(bytesOf(held), (std::vector<uint8_t>{4, 5}));
    held.setUndefined();
    engine->garbageCollect();
    EXPECT_EQ(se::__objectMap->size(), before);
}

TEST_F(ObjectTest, RootCountingAndHandleObjectScope) {
    se::Object* obj = se::Object::createPlainObject();
    obj->root();
    obj->root();
    // Two roots less one leaves the handle strong. It turns weak only when the count reaches zero,
    // at the next unroot.
    obj->unroot();
    EXPECT_TRUE(obj->isRooted());
    EXPECT_FALSE(obj->_getWrap().persistent().IsWeak());
    obj->unroot();
    EXPECT_FALSE(obj->isRooted());
    EXPECT_TRUE(obj->_getWrap().persistent().IsWeak());
    obj->unroot();
    EXPECT_FALSE(obj->isRooted()) << "unroot at zero changes nothing";
    obj->root();
    obj->decRef(); // destroying a rooted wrapper lets its script object go

    se::Object* held = nullptr;
    {
        // The holder takes over the reference from the creation and adds a root, and gives both
        // back when it goes. With the extra incRef the count runs from 1 to 2 and back to 1, so
        // held stays usable and must be released by hand.
        se::HandleObject holder(se::Object::createPlainObject());
        held = holder.get();
        EXPECT_TRUE(held->isRooted());
        held->incRef();
    }
    EXPECT_FALSE(held->isRooted());
    EXPECT_EQ(held->getRefCount(), 1u);
    held->decRef();
    se::HandleObject empty(nullptr);
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(ObjectTest, SetPropertyRefusedByTheEngineIsReported) {
    // The throwing trap makes the engine's Set return nothing, which setProperty turns into false
    // and a line on standard output.
    se::Value obj = evalObject("new Proxy({}, { set: function () { throw new Error('no'); } })");
    ::testing::internal::CaptureStdout();
    {
        v8::TryCatch tryCatch(v8::Isolate::GetCurrent());
        EXPECT_FALSE(obj.toObject()->setProperty("x", se::Value(1)));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: setProperty, Set return nothing ...\n");
}

} // namespace
