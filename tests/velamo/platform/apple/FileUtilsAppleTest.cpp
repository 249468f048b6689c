/*
 * Checks the Apple side of the file service: property lists read into Value trees and written
 * back, plus the writable path, bundle lookup and directory handling. Reading is tested on
 * checked-in XML and binary lists, on generated deep ones and on text built in place. Written
 * files are read back by Python's plistlib as an independent judge, so python3 must be on the
 * path. Refusals and dropped values are checked through captured standard output, whose wording is
 * compared exactly, and failed writes by looking at whether the old file content is still there.
 */
#include "velamo/platform/FileUtilsTestSupport.h"

#include "base/VLValue.h"
#include "platform/apple/FileUtilsApple.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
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

// A stream from popen must be closed with pclose, which also waits for the child process; fclose
// would not.
struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// What python3's plistlib reads from the file, printed as sorted JSON (bytes and dates tagged).
std::string plistlibReading(const std::string& path) {
    // The shell receives the script in single quotes, so the Python code uses double quotes only,
    // and path must not contain a single quote. Standard error is joined to the output, so a list
    // that Python cannot load shows its error text in the failed comparison.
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
    // A line longer than the buffer arrives in several pieces, which are joined here. If popen
    // failed, the result stays empty.
    while (pipe && std::fgets(chunk.data(), int(chunk.size()), pipe.get()) != nullptr) {
        out += chunk.data();
    }
    return out;
}

// The parameter is a fixture's file name. Both encodings run through the same body, so they must
// give identical values and types.
class PlistFormat : public FileUtilsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlistFormat, ReadsEveryKindOfValue) {
    ValueMap m = fu->getValueMapFromFile(fixture(std::string("filesystem/plist/") + GetParam()));
    // The count includes "blob" and "when": their keys stay in the map although their values have
    // no type.
    ASSERT_EQ(m.size(), 16u);
    // The type is checked as well as the value, because a boolean true and the integer 1 would
    // otherwise be easy to mix up.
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
    // This is 2 to the power of 33, which a double holds without rounding.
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

// Asking for the wrong kind of root gives an empty container, the same answer as for a missing
// file. A caller cannot tell the two cases apart from the result.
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

// Runs the fixture folder's generator, for lists too large to keep as fixtures.
void makeDeepList(const std::string& arguments) {
    // The paths are quoted for the shell in single quotes, so they must not contain one
    // themselves.
    const std::string command = "python3 '" + fixture("filesystem/plist/make_deep.py") + "' " + arguments;
    // ASSERT leaves only this helper, not the test that called it; the failure is still recorded
    // there.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Nesting beyond the limit is refused, with one line, before any recursive reader (the library's
// binary parser, the conversion to values) sees it; at the limit the list still reads.
TEST_F(FileUtilsTest, NestingBeyondFiveHundredTwelveLevelsIsRefusedWithOneLine) {
    const std::string tooDeep = "FileUtils: plist refused: nested deeper than 512 levels\n";
    struct Case {
        std::string path;
        std::string log;
    };
    // The generated lists go to the temporary Documents directory and disappear with it.
    const std::string xml30000 = documents / "deep_30000.plist";
    const std::string binary30000 = documents / "deep_30000.bplist";
    makeDeepList("30000 xml '" + xml30000 + "'");
    makeDeepList("30000 binary '" + binary30000 + "'");
    // The 513 level lists lie just one beyond the limit, and those with 30000 levels are far past
    // it. A container that holds itself has its own message, since its depth has no end.
    const Case refused[] = {
        {fixture("filesystem/plist/deep_513.plist"), tooDeep},
        {fixture("filesystem/plist/deep_513.bplist"), tooDeep},
        {xml30000, tooDeep},
        {binary30000, tooDeep},
        {fixture("filesystem/plist/cycle.bplist"), "FileUtils: plist refused: a container that holds itself\n"},
    };
    for (const Case& c : refused) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fu->getValueMapFromFile(c.path).empty()) << c.path;
        EXPECT_TRUE(fu->getValueVectorFromFile(c.path).empty()) << c.path;
        // Each list is read twice, once as a map and once as a vector, and either read must log
        // its own line.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log + c.log) << c.path;
    }
    for (const char* name : {"deep_512.plist", "deep_512.bplist"}) {
        const ValueMap m = fu->getValueMapFromFile(fixture(std::string("filesystem/plist/") + name));
        ASSERT_EQ(m.count("k"), 1u) << name;
        int depth = 1;
        // depth starts at 1 for the root map and grows by one per vector entered. An empty vector
        // has no first element to go on with, so it is counted before the break, which skips the
        // loop's own increment. A map around 511 nested vectors, the last one empty, thus gives 1
        // + 510 + 1 = 512.
        for (const Value* v = &m.at("k"); v->getType() == Type::VECTOR; ++depth) {
            const ValueVector& inner = v->asValueVector();
            if (inner.empty()) {
                ++depth;
                break;
            }
            v = &inner[0];
        }
        EXPECT_EQ(depth, 512) << name;
    }
}

TEST_F(FileUtilsTest, WrittenMapLoadsBackInPlistlib) {
    ValueMap m;
    m["b"] = Value(true);
    m["i"] = Value(-7);
    // One half is exact in binary, so widening the float to a double still prints as 0.5.
    m["f"] = Value(0.5f);
    m["d"] = Value(0.1);
    m["s"] = Value("quote \" backslash \\ newline \n & <tag> 名前");
    m["none"] = Value();
    ValueMap inner;
    // A none value inside a nested map must vanish as well, which the expected "inner" with only
    // "kept" shows.
    inner["gone"] = Value();
    inner["kept"] = Value("x");
    m["inner"] = Value(inner);
    m["list"] = Value(ValueVector{Value(1), Value("two")});
    const std::string path = documents / "out.plist";
    EXPECT_TRUE(fu->writeValueMapToFile(m, path));
    EXPECT_EQ(m.size(), 8u) << "the caller's map keeps its none entry";
    // The Python side sorts the keys, so the comparison does not depend on the order in which the
    // map was written.
    EXPECT_EQ(plistlibReading(path),
              "{\"b\": true, \"d\": 0.1, \"f\": 0.5, \"i\": -7, \"inner\": {\"kept\": \"x\"}, "
              "\"list\": [1, \"two\"], \"s\": \"quote \\\" backslash \\\\ newline \\n & <tag> 名前\"}\n");
    EXPECT_EQ(fu->getValueMapFromFile(path).at("inner").asValueMap().size(), 1u);
    // Both writing functions must produce the same bytes for the same map.
    EXPECT_TRUE(fu->writeToFile(m, documents / "same.plist"));
    EXPECT_EQ(readFile(documents / "same.plist"), readFile(path));
}

TEST_F(FileUtilsTest, UnwritableTreesLeaveTheTargetAsItWas) {
    const std::string path = documents / "list.plist";
    // Known old content, so that the check after the refused writes can show the file was not
    // touched.
    writeFile(path, "previous");
    EXPECT_FALSE(fu->writeValueVectorToFile(ValueVector{Value(1), Value()}, path))
        << "a none element has no property-list form";
    ValueMap nestedNone;
    // The none value sits two vectors deep inside the map. The same value directly in a written
    // vector makes the write above fail, but below a map it is removed first.
    nestedNone["n"] = Value(ValueVector{Value(ValueVector{Value()})});
    EXPECT_TRUE(fu->writeValueMapToFile(nestedNone, documents / "compacted.plist"))
        << "a map drops none values at every depth before writing";
    ValueMap badText;
    // The bytes FF and FE never occur in valid UTF-8.
    badText["s"] = Value("\xff\xfe not UTF-8");
    EXPECT_FALSE(fu->writeValueMapToFile(badText, path));
    EXPECT_FALSE(fu->writeValueMapToFile(ValueMap(), documents / "no/such/dir.plist"));
    EXPECT_EQ(readFile(path), "previous");

    // The same target accepts a valid list afterwards, so the earlier refusals leave nothing
    // behind that blocks it.
    EXPECT_TRUE(fu->writeValueVectorToFile(ValueVector{Value(1), Value("a")}, path));
    EXPECT_EQ(plistlibReading(path), "[1, \"a\"]\n");
}

// Keys and strings go to the library as C strings and to XML as raw text: what either would lose
// or make unreadable fails the whole write, with one line, before anything reaches the disk.
TEST_F(FileUtilsTest, TextAPropertyListCannotHoldFailsTheWrite) {
    const std::string path = documents / "text.plist";
    writeFile(path, "previous");
    struct Case {
        const char* name;
        std::string key;
        std::string value;
    };
    // Strings holding a zero need an explicit length of 3, or they would end at the zero. The last
    // two rows are the UTF-8 forms of their code points: EF BF BE is U+FFFE and EF BF BF is
    // U+FFFF.
    const Case cases[] = {
        {"zero in a key", std::string("a\0b", 3), "second"},
        {"zero in a string", "v", std::string("x\0y", 3)},
        {"U+0001", "v", "a\x01"},
        {"U+0008", "v", "a\x08"},
        {"U+000B", "v", "a\x0b"},
        {"U+000C", "v", "a\x0c"},
        {"U+000E", "v", "a\x0e"},
        {"U+001F in a key", "k\x1f", "v"},
        {"U+FFFE", "v", "a\xef\xbf\xbe"},
        {"U+FFFF", "v", "a\xef\xbf\xbf"},
    };
    // Assigned, not constructed: the constructor takes a C string, which stops at a zero.
    const auto text = [](const std::string& bytes) {
        Value v;
        v = bytes;
        return v;
    };
    for (const Case& c : cases) {
        ValueMap m;
        // Cut at its zero, the key "a\0b" would become "a" and collide with this entry, so one of
        // the two values would be lost.
        m["a"] = Value("first");
        m[c.key] = text(c.value);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fu->writeValueMapToFile(m, path)) << c.name;
        // Here the key is written as a plain string element, so the rows with a bad key must fail
        // in a vector too.
        EXPECT_FALSE(fu->writeValueVectorToFile(ValueVector{text(c.key), text(c.value)}, path)) << c.name;
        const std::string log = testing::internal::GetCapturedStdout();
        // Only the text up to and including the first line break is compared, which is the line of
        // the map write.
        EXPECT_EQ(log.substr(0, log.find('\n') + 1),
                  "FileUtils: cannot write plist \"" + path +
                      "\": it holds a value, key or character a property list cannot store\n")
            << c.name;
        EXPECT_EQ(readFile(path), "previous") << c.name;
    }

    // Tab, line feed and carriage return are XML characters: all three come back as they went.
    ValueMap kept;
    // An XML reader turns a raw carriage return, alone or before a line feed, into a line feed.
    // These characters survive only if they are written as character references.
    kept["s"] = Value("tab\tline\nreturn\rcrlf\r\nend");
    kept["key\r"] = Value("x");
    ASSERT_TRUE(fu->writeValueMapToFile(kept, path));
    EXPECT_EQ(plistlibReading(path), "{\"key\\r\": \"x\", \"s\": \"tab\\tline\\nreturn\\rcrlf\\r\\nend\"}\n");
    const ValueMap back = fu->getValueMapFromFile(path);
    EXPECT_EQ(back.at("s").asString(), "tab\tline\nreturn\rcrlf\r\nend");
    EXPECT_EQ(back.count("key\r"), 1u);
}

// The write goes to a temporary file renamed over the target: a target that is not a regular
// file (a pipe, a directory, a symbolic link) would be replaced by it, so it is refused.
TEST_F(FileUtilsTest, WritesRefuseTargetsThatAreNotRegularFiles) {
    const std::string fifo = documents / "fifo";
    // Opening a pipe for writing without a reader would block, so the refusal has to come before
    // the target is opened; otherwise this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = documents / "directory";
    velamo_test::makeDir(directory);
    const std::string link = documents / "link";
    writeFile(documents / "real.plist", "real");
    ASSERT_EQ(symlink((documents / "real.plist").c_str(), link.c_str()), 0);
    ValueMap m;
    m["a"] = Value(1);
    for (const std::string& target : {fifo, directory, link}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fu->writeValueMapToFile(m, target)) << target;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "FileUtils: cannot write plist \"" + target + "\": it exists and is not a regular file\n");
    }
    // lstat looks at the link itself. stat would follow it and report the regular file behind it.
    struct stat st {};
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    // The link's target must be unchanged too, so the write did not go through the link.
    EXPECT_EQ(readFile(documents / "real.plist"), "real");
    // The four are the pipe, the directory, the link and real.plist; the iterator leaves out "."
    // and "..".
    const auto entries = std::distance(std::filesystem::directory_iterator(documents.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 4) << "no temporary file is left";
}

// A read-modify-write keeps strings, numbers and booleans; data and dates (which have no
// Value form) are dropped and integers beyond 32 bits come back as reals.
TEST_F(FileUtilsTest, ReadModifyWriteOfAPlistlibFile) {
    ValueMap m = fu->getValueMapFromFile(fixture("filesystem/plist/sample_binary.plist"));
    m["added"] = Value("new");
    const std::string path = documents / "rewritten.plist";
    ASSERT_TRUE(fu->writeValueMapToFile(m, path));
    const std::string json = plistlibReading(path);
    // Both keys were in the map with a none value, and writing a map drops such entries.
    EXPECT_EQ(json.find("blob"), std::string::npos) << json;
    EXPECT_EQ(json.find("when"), std::string::npos) << json;
    // The ".0" shows that Python read a real and not an integer.
    EXPECT_NE(json.find("\"twoPow33\": 8589934592.0"), std::string::npos) << json;
    // The closing comma belongs to the check: it rules out a longer number or a fraction after the
    // same digits.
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

    // A data element and a date at different depths, to check how the key path is put together.
    const std::string nested =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>a</key><dict><key>b c</key><array><string>x</string><data>AAE=</data>"
        "<array><date>2021-06-01T12:30:00Z</date></array></array></dict>"
        "<key>s</key><string>kept</string></dict></plist>";
    testing::internal::CaptureStdout();
    const ValueMap m = fu->getValueMapFromData(nested.data(), int(nested.size()));
    // Keys are joined with "/" and positions in an array follow in brackets, counted from 0. The
    // data is the second element below "b c", hence [1]; the date is the first element of the
    // array in third place, hence [2][0].
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileUtils: plist data at \"a/b c[1]\" has no Value form and reads as nothing\n"
              "FileUtils: plist date at \"a/b c[2][0]\" has no Value form and reads as nothing\n");
    EXPECT_EQ(m.at("s").asString(), "kept");
    // The dropped element keeps its slot as a none value, so the positions of the other elements
    // do not shift.
    EXPECT_EQ(m.at("a").asValueMap().at("b c").asValueVector()[1].getType(), Type::NONE);

    const std::string list = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string>"
                             "<data>AAE=</data></array></plist>";
    const std::string path = documents / "list.plist";
    writeFile(path, list);
    testing::internal::CaptureStdout();
    // With an array as root there is no key to start from, so the path is just the position.
    EXPECT_EQ(fu->getValueVectorFromFile(path).size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileUtils: plist data at \"[1]\" has no Value form and reads as nothing\n");

    testing::internal::CaptureStdout();
    // The read with the wrong root kind returns an empty map and must be silent as well.
    fu->getValueMapFromFile(fixture("filesystem/plist/array_root.plist"));
    fu->getValueVectorFromFile(fixture("filesystem/plist/array_root.plist"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing dropped, nothing logged";
}

TEST_F(FileUtilsTest, WritablePathIsTheDocumentsDirectoryUnlessSet) {
    EXPECT_EQ(fu->getWritablePath(), documents.path());
    // The path is returned exactly as it was set; unlike a search path, it gets no closing slash.
    fu->setWritablePath("/somewhere/else");
    EXPECT_EQ(fu->getWritablePath(), "/somewhere/else");
}

TEST_F(FileUtilsTest, BundleLookupFoldsParentsInsideTheBundleOnly) {
    putInBundle("a/f.png");
    // "a/b" does not exist. The parent step is folded in the text before the bundle is asked, so
    // the lookup succeeds.
    EXPECT_EQ(fu->fullPathForFilename("a/b/../f.png"), inBundle("a/f.png"));
    EXPECT_EQ(fu->fullPathForFilename("../x/f.png"), "");
    // A directory counts as existing here too, so isFileExist alone does not show that a path can
    // be read as a file.
    EXPECT_TRUE(fu->isFileExist("a"));
    EXPECT_TRUE(fu->isFileExist(inBundle("a")));
    EXPECT_FALSE(fu->isFileExist(""));
}

TEST_F(FileUtilsTest, AbsoluteSearchPathIsTestedDirectly) {
    writeFile(documents / "f.png", "f");
    fu->setSearchPaths({documents.path()});
    fu->tried.clear();
    EXPECT_EQ(fu->fullPathForFilename("f.png"), documents / "f.png");
    // front() on an empty vector is undefined, so the test stops here if nothing was tried.
    ASSERT_FALSE(fu->tried.empty());
    // The first candidate is the absolute search path itself, with no bundle directory put in
    // front.
    EXPECT_EQ(fu->tried.front(), std::make_pair(documents.path(), std::string("f.png")));
}

TEST_F(FileUtilsTest, DirectoriesAreCreatedWithParentsAndRemovedWithContents) {
    const std::string deep = documents / "a/b/c";
    EXPECT_TRUE(fu->createDirectory(deep));
    EXPECT_TRUE(fu->isDirectoryExist(deep));
    EXPECT_TRUE(fu->createDirectory(deep)) << "an existing directory counts as created";
    // Gives the tree some content, so the removal below has to delete more than empty directories.
    writeFile(deep + "/f.txt", "x");
    writeFile(documents / "plain", "x");

    testing::internal::CaptureStdout();
    // "plain" is a regular file and cannot be a parent, hence the system's "Not a directory" in
    // the message.
    EXPECT_FALSE(fu->createDirectory(documents / "plain/sub"));
    // An empty path fails without a message here, while removeDirectory logs one; the expected
    // output therefore has two lines for three calls.
    EXPECT_FALSE(fu->createDirectory(""));
    EXPECT_FALSE(fu->removeDirectory(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fail to create directory \"" + (documents / "plain/sub") + "\": Not a directory\n" +
                  "Fail to remove directory, path is empty!\n");

    EXPECT_TRUE(fu->removeDirectory(documents / "a"));
    EXPECT_FALSE(fu->isDirectoryExist(documents / "a"));
    // Removing a directory that is already gone reports failure, unlike creating one that already
    // exists.
    EXPECT_FALSE(fu->removeDirectory(documents / "a"));
}

} // namespace
