#include "velamo/platform/FileUtilsTestSupport.h"

#include "base/VLValue.h"
#include "platform/apple/VLFileUtilsApple.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using velamo::FileUtils;
using velamo::Value;
using velamo::ValueMap;
using velamo::ValueVector;
using velamo_test::fixture;
using velamo_test::FileUtilsTest;
using velamo_test::readFile;
using velamo_test::writeFile;
using Type = Value::Type;

struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// What python3's plistlib reads from the file, printed as sorted JSON (bytes and dates tagged).
std::string plistlibReading(const std::string& path) {
    const std::string command =
        "python3 -c 'import plistlib,json,sys,datetime\n"
        "def tag(o):\n"
        "    if isinstance(o, bytes): return \"<data \" + o.hex() + \">\"\n"
        "    if isinstance(o, datetime.datetime): return \"<date \" + o.isoformat() + \">\"\n"
        "    raise TypeError(o)\n"
        "print(json.dumps(plistlib.load(open(sys.argv[1], \"rb\")), sort_keys=True, "
        "ensure_ascii=False, default=tag))' '" +
        path + "' 2>&1";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::string out;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), int(chunk.size()), pipe.get()) != nullptr) {
        out += chunk.data();
    }
    return out;
}

class PlistFormat : public FileUtilsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlistFormat, ReadsEveryKindOfValue) {
    ValueMap m = fu->getValueMapFromFile(fixture(std::string("filesystem/plist/") + GetParam()));
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m["flagTrue"].getType(), Type::BOOLEAN);
    EXPECT_TRUE(m["flagTrue"].asBool());
    EXPECT_EQ(m["flagFalse"].getType(), Type::BOOLEAN);
    EXPECT_EQ(m["one"].getType(), Type::INTEGER);
    EXPECT_EQ(m["one"].asInt(), 1);
    EXPECT_EQ(m["zero"].getType(), Type::INTEGER);
    EXPECT_EQ(m["negative"].asInt(), -42);
    EXPECT_EQ(m["int32Max"].asInt(), 2147483647);
    // Wider than 32 bits: kept exactly as a double instead of being cut to 0.
    EXPECT_EQ(m["twoPow33"].getType(), Type::DOUBLE);
    EXPECT_EQ(m["twoPow33"].asDouble(), 8589934592.0);
    EXPECT_EQ(m["real"].getType(), Type::DOUBLE);
    EXPECT_EQ(m["real"].asDouble(), 1.5);
    EXPECT_EQ(m["realTenth"].asDouble(), 0.1);
    EXPECT_EQ(m["text"].asString(), "line one\nline \"two\" with \\ backslash & <angle>");
    EXPECT_EQ(m["empty"].getType(), Type::STRING);
    EXPECT_EQ(m["blob"].getType(), Type::NONE) << "data has no Value form";
    EXPECT_EQ(m["when"].getType(), Type::NONE) << "dates have no Value form";
    const ValueMap& nested = m["nested"].asValueMap();
    const ValueVector& list = nested.at("list").asValueVector();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].asInt(), 1);
    EXPECT_EQ(list[1].asString(), "two");
    EXPECT_EQ(list[2].asDouble(), 3.25);
    EXPECT_EQ(list[3].getType(), Type::BOOLEAN);
    EXPECT_EQ(list[4].asValueMap().at("deep").asString(), "yes");
    EXPECT_EQ(nested.at("map").asValueMap().at("k").asString(), "v");
    EXPECT_EQ(m["ключ"].asString(), "значение");
    EXPECT_EQ(m["名前"].asString(), "値");
}

INSTANTIATE_TEST_SUITE_P(FileUtilsApple, PlistFormat,
                         ::testing::Values("sample_xml.plist", "sample_binary.plist"));

TEST_F(FileUtilsTest, RootKindDecidesBetweenMapAndVector) {
    for (const char* name : {"array_root.plist", "array_root_binary.plist"}) {
        const std::string path = fixture(std::string("filesystem/plist/") + name);
        EXPECT_TRUE(fu->getValueMapFromFile(path).empty()) << name;
        const ValueVector v = fu->getValueVectorFromFile(path);
        ASSERT_EQ(v.size(), 4u) << name;
        EXPECT_EQ(v[0].asString(), "first");
        EXPECT_EQ(v[1].getType(), Type::INTEGER);
        EXPECT_EQ(v[2].getType(), Type::BOOLEAN);
        EXPECT_EQ(v[3].asValueMap().at("k").asString(), "v");
    }
    EXPECT_TRUE(fu->getValueVectorFromFile(fixture("filesystem/plist/sample_xml.plist")).empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("missing.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());
    const std::string junk = "not a property list";
    EXPECT_TRUE(fu->getValueMapFromData(junk.data(), int(junk.size())).empty());
}

TEST_F(FileUtilsTest, BinaryListWithAZeroCharacterInAStringIsRefusedNotFatal) {
    EXPECT_TRUE(fu->getValueMapFromFile(fixture("filesystem/plist/zero_in_key.bplist")).empty());
}

TEST_F(FileUtilsTest, WrittenMapLoadsBackInPlistlib) {
    ValueMap m;
    m["b"] = Value(true);
    m["i"] = Value(-7);
    m["f"] = Value(0.5f);
    m["d"] = Value(0.1);
    m["s"] = Value("quote \" backslash \\ newline \n & <tag> 名前");
    m["none"] = Value();
    ValueMap inner;
    inner["gone"] = Value();
    inner["kept"] = Value("x");
    m["inner"] = Value(inner);
    m["list"] = Value(ValueVector{Value(1), Value("two")});
    const std::string path = documents / "out.plist";
    EXPECT_TRUE(fu->writeValueMapToFile(m, path));
    EXPECT_EQ(m.size(), 8u) << "the caller's map keeps its none entry";
    EXPECT_EQ(plistlibReading(path),
              "{\"b\": true, \"d\": 0.1, \"f\": 0.5, \"i\": -7, \"inner\": {\"kept\": \"x\"}, "
              "\"list\": [1, \"two\"], \"s\": \"quote \\\" backslash \\\\ newline \\n & <tag> 名前\"}\n");
    EXPECT_EQ(fu->getValueMapFromFile(path).at("inner").asValueMap().size(), 1u);
    EXPECT_TRUE(fu->writeToFile(m, documents / "same.plist"));
    EXPECT_EQ(readFile(documents / "same.plist"), readFile(path));
}

TEST_F(FileUtilsTest, UnwritableTreesLeaveTheTargetAsItWas) {
    const std::string path = documents / "list.plist";
    writeFile(path, "previous");
    EXPECT_FALSE(fu->writeValueVectorToFile(ValueVector{Value(1), Value()}, path))
        << "a none element has no property-list form";
    ValueMap nestedNone;
    nestedNone["n"] = Value(ValueVector{Value(ValueVector{Value()})});
    EXPECT_TRUE(fu->writeValueMapToFile(nestedNone, documents / "compacted.plist"))
        << "a map drops none values at every depth before writing";
    ValueMap badText;
    badText["s"] = Value("\xff\xfe not UTF-8");
    EXPECT_FALSE(fu->writeValueMapToFile(badText, path));
    EXPECT_FALSE(fu->writeValueMapToFile(ValueMap(), documents / "no/such/dir.plist"));
    EXPECT_EQ(readFile(path), "previous");

    EXPECT_TRUE(fu->writeValueVectorToFile(ValueVector{Value(1), Value("a")}, path));
    EXPECT_EQ(plistlibReading(path), "[1, \"a\"]\n");
}

// A read-modify-write keeps strings, numbers and booleans; data and dates (which have no
// Value form) are dropped and integers beyond 32 bits come back as reals.
TEST_F(FileUtilsTest, ReadModifyWriteOfAPlistlibFile) {
    ValueMap m = fu->getValueMapFromFile(fixture("filesystem/plist/sample_binary.plist"));
    m["added"] = Value("new");
    const std::string path = documents / "rewritten.plist";
    ASSERT_TRUE(fu->writeValueMapToFile(m, path));
    const std::string json = plistlibReading(path);
    EXPECT_EQ(json.find("blob"), std::string::npos) << json;
    EXPECT_EQ(json.find("when"), std::string::npos) << json;
    EXPECT_NE(json.find("\"twoPow33\": 8589934592.0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"int32Max\": 2147483647,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"added\": \"new\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"ключ\": \"значение\""), std::string::npos) << json;
}

// The dropped data and dates are never silent: one line each, naming where the element was.
TEST_F(FileUtilsTest, ReadingLogsEachDroppedDataOrDateWithItsKeyPath) {
    testing::internal::CaptureStdout();
    fu->getValueMapFromFile(fixture("filesystem/plist/sample_binary.plist"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileUtils: plist data at \"blob\" has no Value form and reads as nothing\n"
              "FileUtils: plist date at \"when\" has no Value form and reads as nothing\n");

    const std::string nested =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>a</key><dict><key>b c</key><array><string>x</string><data>AAE=</data>"
        "<array><date>2021-06-01T12:30:00Z</date></array></array></dict>"
        "<key>s</key><string>kept</string></dict></plist>";
    testing::internal::CaptureStdout();
    const ValueMap m = fu->getValueMapFromData(nested.data(), int(nested.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileUtils: plist data at \"a/b c[1]\" has no Value form and reads as nothing\n"
              "FileUtils: plist date at \"a/b c[2][0]\" has no Value form and reads as nothing\n");
    EXPECT_EQ(m.at("s").asString(), "kept");
    EXPECT_EQ(m.at("a").asValueMap().at("b c").asValueVector()[1].getType(), Type::NONE);

    const std::string list = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string>"
                             "<data>AAE=</data></array></plist>";
    const std::string path = documents / "list.plist";
    writeFile(path, list);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fu->getValueVectorFromFile(path).size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileUtils: plist data at \"[1]\" has no Value form and reads as nothing\n");

    testing::internal::CaptureStdout();
    fu->getValueMapFromFile(fixture("filesystem/plist/array_root.plist"));
    fu->getValueVectorFromFile(fixture("filesystem/plist/array_root.plist"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing dropped, nothing logged";
}

TEST_F(FileUtilsTest, WritablePathIsTheDocumentsDirectoryUnlessSet) {
    EXPECT_EQ(fu->getWritablePath(), documents.path());
    fu->setWritablePath("/somewhere/else");
    EXPECT_EQ(fu->getWritablePath(), "/somewhere/else");
}

TEST_F(FileUtilsTest, BundleLookupFoldsParentsInsideTheBundleOnly) {
    putInBundle("a/f.png");
    EXPECT_EQ(fu->fullPathForFilename("a/b/../f.png"), inBundle("a/f.png"));
    EXPECT_EQ(fu->fullPathForFilename("../x/f.png"), "");
    EXPECT_TRUE(fu->isFileExist("a"));
    EXPECT_TRUE(fu->isFileExist(inBundle("a")));
    EXPECT_FALSE(fu->isFileExist(""));
}

TEST_F(FileUtilsTest, AbsoluteSearchPathIsTestedDirectly) {
    writeFile(documents / "f.png", "f");
    fu->setSearchPaths({documents.path()});
    fu->tried.clear();
    EXPECT_EQ(fu->fullPathForFilename("f.png"), documents / "f.png");
    ASSERT_FALSE(fu->tried.empty());
    EXPECT_EQ(fu->tried.front(), std::make_pair(documents.path(), std::string("f.png")));
}

TEST_F(FileUtilsTest, DirectoriesAreCreatedWithParentsAndRemovedWithContents) {
    const std::string deep = documents / "a/b/c";
    EXPECT_TRUE(fu->createDirectory(deep));
    EXPECT_TRUE(fu->isDirectoryExist(deep));
    EXPECT_TRUE(fu->createDirectory(deep)) << "an existing directory counts as created";
    writeFile(deep + "/f.txt", "x");
    writeFile(documents / "plain", "x");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(fu->createDirectory(documents / "plain/sub"));
    EXPECT_FALSE(fu->createDirectory(""));
    EXPECT_FALSE(fu->removeDirectory(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fail to create directory \"" + (documents / "plain/sub") + "\": Not a directory\n" +
                  "Fail to remove directory, path is empty!\n");

    EXPECT_TRUE(fu->removeDirectory(documents / "a"));
    EXPECT_FALSE(fu->isDirectoryExist(documents / "a"));
    EXPECT_FALSE(fu->removeDirectory(documents / "a"));
}

} // namespace
