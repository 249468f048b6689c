/*
 * Exercises the conversions between native and script values: pointers to rooted objects, byte
 * buffers to typed arrays and back, and record structs to or from plain objects. Ownership is
 * checked along with content, through the reference count and the rooted state, since these decide
 * what keeps a result alive. The failure cases also look at the output argument: an argument of
 * the wrong type leaves it as it was and prints a report, while a hints object with a bad field
 * resets it.
 */
#include "EngineFixture.h"

#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <gmock/gmock.h>
#include <ostream>

namespace {

using ConversionsTest = EngineTest;

// An empty type is enough, because the test only compares the address of its instance.
struct Parser {};

TEST_F(ConversionsTest, RootedConversionMakesOnePermanentlyRootedObjectPerPointer) {
    se::Class* cls = se::Class::create("Parser", engine->getGlobalObject(), nullptr, nullptr);
    // The native object lives on the test's stack, so the finalizer must not free it.
    cls->defineFinalizeFunction([](void*) {});
    cls->install();
    Parser parser;
    se::Value first, second;
    // Both flags start as the opposite of what is expected, which proves that the conversion
    // writes them in either case.
    bool firstCached = true, secondCached = false;
    EXPECT_TRUE(native_ptr_to_rooted_seval(&parser, cls, &first, &firstCached));
    EXPECT_TRUE(native_ptr_to_rooted_seval(&parser, cls, &second, &secondCached));
    EXPECT_FALSE(firstCached);
    EXPECT_TRUE(secondCached);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first.toObject(), second.toObject());
    EXPECT_EQ(first.toObject()->getPrivateData(), &parser);
    // With both values dropped, only the root made by the conversion can carry the object through
    // the collection.
    first.setUndefined();
    second.setUndefined();
    engine->garbageCollect();
    auto it = se::NativePtrToObjectMap::find(&parser);
    ASSERT_NE(it, se::NativePtrToObjectMap::end()) << "the rooted object outlives every value";
    EXPECT_TRUE(it->second->isRooted());
    se::Value none;
    // A null pointer is a successful conversion to script null, not a failure. The cast gives the
    // argument the Parser pointer type that a plain nullptr lacks.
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
    // The pattern has to match the whole captured text, so the absence of a newline after the
    // message is checked too. The line number is left open, so that edits to the converter do not
    // break the test.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("jsb: ERROR: File velamo/scripting/js-bindings/manual/jsb_conversions\\.cpp: "
                                        "Line: [0-9]+, Function: seval_to_std_vector_string\n"
                                        "Convert parameter to vector of String failed!"));
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

// One row of the table: the expression to evaluate, whether it converts, and the three fields
// expected afterwards. The suffix is a std::string so that it can hold a zero byte.
struct HintsCase {
    const char* script;
    bool ok;
    uint32_t count;
    uint32_t timeout;
    std::string suffix;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HintsCase. Failures then show the script instead of the raw bytes of the row.
void PrintTo(const HintsCase& c, std::ostream* os) { *os << c.script; }

class DownloaderHintsConversion : public EngineTest, public ::testing::WithParamInterface<HintsCase> {};

TEST_P(DownloaderHintsConversion, FillsAllThreeFieldsOrResetsThemAll) {
    const HintsCase& c = GetParam();
    // No row expects these starting values, so a field that was skipped or not reset shows up.
    velamo::network::DownloaderHints hints{99, 99, "previous"};
    EXPECT_EQ(seval_to_DownloaderHints(evalObject(c.script), &hints), c.ok);
    EXPECT_EQ(hints.countOfMaxProcessingTasks, c.count);
    EXPECT_EQ(hints.timeoutInSeconds, c.timeout);
    EXPECT_EQ(hints.tempFileNameSuffix, c.suffix);
}

// Numbers are brought into the unsigned 32-bit range: 2.9 becomes 2, -5 and NaN become 0, and 1e12
// stops at 4294967295. Inherited fields count as present. One missing or wrongly typed field fails
// the whole object and clears the good ones too, so '6' as text also loses the 45. The doubled
// backslash leaves the zero escape to the script, and the expected suffix needs its explicit
// length of 3 to go past that byte.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloaderHintsConversion,
    ::testing::Values(
        HintsCase{"({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45, tempFileNameSuffix: '.tmp'})", true, 6, 45,
                  ".tmp"},
        HintsCase{"({countOfMaxProcessingTasks: 2.9, timeoutInSeconds: -5, tempFileNameSuffix: ''})", true, 2, 0, ""},
        HintsCase{"({countOfMaxProcessingTasks: 1e12, timeoutInSeconds: NaN, tempFileNameSuffix: 'a\\0b'})", true,
                  4294967295u, 0, std::string("a\0b", 3)},
        HintsCase{"Object.create({countOfMaxProcessingTasks: 1, timeoutInSeconds: 2, tempFileNameSuffix: 's'})", true,
                  1, 2, "s"},
        HintsCase{"({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45})", false, 0, 0, ""},
        HintsCase{"({countOfMaxProcessingTasks: '6', timeoutInSeconds: 45, tempFileNameSuffix: '.tmp'})", false, 0, 0,
                  ""},
        HintsCase{"({countOfMaxProcessingTasks: 6, timeoutInSeconds: true, tempFileNameSuffix: '.tmp'})", false, 0, 0,
                  ""},
        HintsCase{"({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45, tempFileNameSuffix: 7})", false, 0, 0, ""},
        HintsCase{"({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45, tempFileNameSuffix: undefined})", false, 0, 0,
                  ""}));

TEST_F(ConversionsTest, DownloaderHintsFromANonObjectIsReportedAndLeavesTheOutput) {
    velamo::network::DownloaderHints hints{6, 45, ".tmp"};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(seval_to_DownloaderHints(se::Value(1), &hints));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("jsb: ERROR: File velamo/scripting/js-bindings/manual/jsb_conversions\\.cpp: "
                                        "Line: [0-9]+, Function: seval_to_DownloaderHints\n"
                                        "Convert parameter to DownloaderHints failed!"));
    EXPECT_EQ(hints.countOfMaxProcessingTasks, 6u);
    EXPECT_EQ(hints.timeoutInSeconds, 45u);
    EXPECT_EQ(hints.tempFileNameSuffix, ".tmp");
}

TEST_F(ConversionsTest, RecordsReachScriptsAsUnrootedPlainObjectsInFieldOrder) {
    const auto expectRecord = [this](bool converted, const se::Value& v, const char* json) {
        EXPECT_TRUE(converted);
        // A failed ASSERT returns from this lambda only, so the test still goes on to the next
        // record.
        ASSERT_TRUE(v.isObject());
        EXPECT_FALSE(v.toObject()->isRooted());
        EXPECT_EQ(v.toObject()->getRefCount(), 1u) << "the value is the only owner";
        engine->getGlobalObject()->setProperty("record", v);
        // JSON.stringify lists these string keys in the order they were created, so one comparison
        // covers names, values and field order.
        EXPECT_EQ(eval("JSON.stringify(record)").toString(), json);
    };
    velamo::network::DownloadTask task;
    task.identifier = "@manifest";
    task.requestURL = "http://127.0.0.1:8080/project.manifest";
    // The header is set to show that it is not passed on: the expected text has no requestHeaders.
    // The storage path, never set here, still appears as an empty string.
    task.requestHeaders["Range"] = "bytes=0-";
    se::Value v;
    expectRecord(DownloadTask_to_seval(task, &v), v,
                 R"({"identifier":"@manifest","requestURL":"http://127.0.0.1:8080/project.manifest","storagePath":""})");
    const velamo::extension::ManifestAsset asset{"0cc175b9c0f1b6a831c399e269772661", "res/a b.png", true, 1234.5f, -1};
    expectRecord(ManifestAsset_to_seval(asset, &v), v,
                 R"({"md5":"0cc175b9c0f1b6a831c399e269772661","path":"res/a b.png","compressed":true,"size":1234.5,)"
                 R"("downloadState":-1})");
    // 0.1f has no exact binary form, so widening it to a script number shows 0.10000000149011612.
    // The 1234.5f above is exact and prints unchanged.
    const velamo::extension::ManifestAsset widened{"", "", false, 0.1f, 2};
    expectRecord(ManifestAsset_to_seval(widened, &v), v,
                 R"({"md5":"","path":"","compressed":false,"size":0.10000000149011612,"downloadState":2})");
}

} // namespace
