#include "EngineFixture.h"

#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <gmock/gmock.h>

namespace {

using ConversionsTest = EngineTest;

struct Parser {};

TEST_F(ConversionsTest, RootedConversionMakesOnePermanentlyRootedObjectPerPointer) {
    se::Class* cls = se::Class::create("Parser", engine->getGlobalObject(), nullptr, nullptr);
    cls->defineFinalizeFunction([](void*) {});
    cls->install();
    Parser parser;
    se::Value first, second;
    bool firstCached = true, secondCached = false;
    EXPECT_TRUE(native_ptr_to_rooted_seval(&parser, cls, &first, &firstCached));
    EXPECT_TRUE(native_ptr_to_rooted_seval(&parser, cls, &second, &secondCached));
    EXPECT_FALSE(firstCached);
    EXPECT_TRUE(secondCached);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first.toObject(), second.toObject());
    EXPECT_EQ(first.toObject()->getPrivateData(), &parser);
    first.setUndefined();
    second.setUndefined();
    engine->garbageCollect();
    auto it = se::NativePtrToObjectMap::find(&parser);
    ASSERT_NE(it, se::NativePtrToObjectMap::end()) << "the rooted object outlives every value";
    EXPECT_TRUE(it->second->isRooted());
    se::Value none;
    EXPECT_TRUE(native_ptr_to_rooted_seval(static_cast<Parser*>(nullptr), cls, &none));
    EXPECT_TRUE(none.isNull());
}

TEST_F(ConversionsTest, ByteBuffersCrossAsRootedUint8Arrays) {
    velamo::Data data;
    const unsigned char bytes[] = {4, 5};
    data.copy(bytes, 2);
    se::Value v;
    EXPECT_TRUE(Data_to_seval(data, &v));
    ASSERT_TRUE(v.isObject());
    EXPECT_TRUE(v.toObject()->isRooted()) << "rooted while the value holds it";
    EXPECT_EQ(v.toObject()->getRefCount(), 1u) << "the value is the only owner";
    velamo::Data back;
    EXPECT_TRUE(seval_to_Data(v, &back));
    EXPECT_EQ(back.getSize(), 2);
    EXPECT_EQ(back.getBytes()[1], 5);
}

TEST_F(ConversionsTest, PreconditionReportNamesFileLineAndFunctionThenTheMessage) {
    std::vector<std::string> texts{"kept"};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(seval_to_std_vector_string(se::Value(1), &texts));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("jsb: ERROR: File velamo/scripting/js-bindings/manual/jsb_conversions\\.cpp: "
                                        "Line: [0-9]+, Function: seval_to_std_vector_string\n"
                                        "Convert parameter to vector of String failed!"));
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

} // namespace
