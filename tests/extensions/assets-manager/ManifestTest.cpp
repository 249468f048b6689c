/*
 * Feeds JSON text or files to a manifest and checks what it reads, writes back and compares. Text
 * goes through `parsed`, and `Held` gives the reference back when the test scope ends. Two tables
 * drive the per-asset keys and the version comparison, and the other tests each build the few
 * manifests they need. Save tests write into a temporary folder and load the result into a second
 * manifest, so they cover writer and reader together.
 */
#include "Manifest.h"

#include "velamo/network/downloader/LoopbackServers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using velamo::extension::Manifest;
using velamo::extension::ManifestAsset;

namespace {

// The two-argument constructor takes JSON text, while the one-argument form takes a path to read.
// The caller owns the result and has to release it once.
Manifest* parsed(const std::string& json, const std::string& root = "R/") {
    return new Manifest(json, root);
}

// Releases the manifest at the end of the test.
struct Held {
    // Takes over the caller's reference without adding one. Keep exactly one holder per manifest,
    // because each destructor releases once.
    explicit Held(Manifest* m) : manifest(m) {}
    ~Held() { manifest->release(); }
    Manifest* operator->() const { return manifest; }
    Manifest* manifest;
};

// `assetJson` is spliced in as the raw value of one asset, so it can be any JSON value, even a
// bare number. The fields of `expected` are filled in the order md5, path, compressed, size,
// downloadState.
struct AssetCase {
    const char* name;
    const char* assetJson;
    ManifestAsset expected;
};

// GoogleTest finds this by argument type and shows the case name on failure, where it would
// otherwise print the raw bytes of the struct.
void PrintTo(const AssetCase& c, std::ostream* os) { *os << c.name; }

class ManifestAssetFormat : public ::testing::TestWithParam<AssetCase> {};

TEST_P(ManifestAssetFormat, ReadsEachKeyOrItsDefault) {
    const AssetCase& c = GetParam();
    // The closing braces end `assets` and the root object: `{"md5":"ab"}` becomes
    // `{"assets":{"k/a.png":{"md5":"ab"}}}`.
    Held m(parsed(std::string("{\"assets\":{\"k/a.png\":") + c.assetJson + "}}"));
    ASSERT_TRUE(m->isLoaded());
    // `at` throws when the key is absent, so this also requires that an unusable value such as 42
    // still yields an entry.
    const ManifestAsset& asset = m->getAssets().at("k/a.png");
    EXPECT_EQ(asset.md5, c.expected.md5);
    EXPECT_EQ(asset.path, c.expected.path);
    EXPECT_EQ(asset.compressed, c.expected.compressed);
    EXPECT_EQ(asset.size, c.expected.size);
    EXPECT_EQ(asset.downloadState, c.expected.downloadState);
}

// A key that is absent or of the wrong type falls back on its own, without failing the load: empty
// md5, the asset's key as path, not compressed, size 0, state 3. A size has to be a whole number
// within 32 bits, so 1.5, "12" and 4294967296 all read as 0. A state is not range-checked, so 7
// survives.
const AssetCase kAssetCases[] = {
    {"AllKeys", R"({"md5":"ab","path":"p/x","compressed":true,"size":12,"downloadState":2})", {"ab", "p/x", true, 12, 2}},
    {"NoPathUsesTheKey", R"({"md5":"ab"})", {"ab", "k/a.png", false, 0, 3}},
    {"FractionalSize", R"({"size":1.5})", {"", "k/a.png", false, 0, 3}},
    {"StringSize", R"({"size":"12"})", {"", "k/a.png", false, 0, 3}},
    {"SizeBeyondInt32", R"({"size":4294967296})", {"", "k/a.png", false, 0, 3}},
    {"OutOfRangeStateKept", R"({"downloadState":7})", {"", "k/a.png", false, 0, 7}},
    {"WrongTypes", R"({"md5":1,"path":[],"compressed":"yes"})", {"", "k/a.png", false, 0, 3}},
    {"NotAnObject", R"(42)", {"", "k/a.png", false, 0, 3}},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Manifest, ManifestAssetFormat, ::testing::ValuesIn(kAssetCases),
                         [](const ::testing::TestParamInfo<AssetCase>& info) { return std::string(info.param.name); });

TEST(Manifest, RootKeysAndTheirNormalisation) {
    Held m(parsed(R"({"version":"1.2","packageUrl":"http://h/p","remoteManifestUrl":"M","remoteVersionUrl":"V",
                     "groupVersions":{"g1":"3","g2":4},"searchPaths":["a",1,"b/"],"updating":true})"));
    ASSERT_TRUE(m->isLoaded());
    EXPECT_EQ(m->getVersion(), "1.2");
    // A closing slash is added when the text has none, so asset paths can be appended directly.
    EXPECT_EQ(m->getPackageUrl(), "http://h/p/");
    EXPECT_EQ(m->getManifestFileUrl(), "M");
    EXPECT_EQ(m->getVersionFileUrl(), "V");
    EXPECT_EQ(m->getGroups(), (std::vector<std::string>{"g1", "g2"}));
    // The version of `g2` is the number 4, not a string: the group stays listed but its version
    // reads as "0".
    EXPECT_EQ(m->getGroupVerions().at("g2"), "0");
    EXPECT_TRUE(m->isUpdating());
    // The root comes first, then the entries in reverse order, each prefixed with the root and
    // closed with a slash. From `["a",1,"b/"]` the number is dropped, `b/` becomes `R/b/` and `a`
    // becomes `R/a/`.
    EXPECT_EQ(m->getSearchPaths(), (std::vector<std::string>{"R/", "R/b/", "R/a/"}));
}

TEST(Manifest, BrokenTextLeavesItUnloaded) {
    // In turn: no text, a root that is not an object, a trailing comma, text after the object, and
    // a missing closing brace. The last holds a complete version pair, yet nothing of it may count
    // as loaded.
    for (const char* text : {"", "[1]", "{\"a\":1,}", "{} x", "{\"version\":\"1\""}) {
        Held m(parsed(text));
        EXPECT_FALSE(m->isLoaded()) << text;
        EXPECT_FALSE(m->isVersionLoaded()) << text;
    }
    // Deep nesting is refused before a recursive tree is built.
    Held deep(parsed("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"));
    EXPECT_FALSE(deep->isLoaded());
}

TEST(Manifest, ParseFileTakesTheRootFromThePath) {
    velamo_test::TempDir dir;
    const std::string path = dir.path() + "/res/project.manifest";
    ASSERT_EQ(system(("mkdir -p " + dir.path() + "/res").c_str()), 0);
    ASSERT_TRUE(velamo_test::writeFile(path, R"({"version":"1"})"));
    Held m(new Manifest(path));
    EXPECT_TRUE(m->isLoaded());
    // The root is the file's path up to and including its last slash.
    EXPECT_EQ(m->getManifestRoot(), dir.path() + "/res/");
    // An unreadable file still gives a usable object that merely reports itself as not loaded.
    Held missing(new Manifest(dir.path() + "/none.manifest"));
    EXPECT_FALSE(missing->isLoaded());
}

TEST(Manifest, SaveAndReloadKeepsStatesUpdatingAndUnknownKeys) {
    velamo_test::TempDir dir;
    // Asset `a` already has a state to overwrite, while `b` has none, so saving must add the
    // member.
    Held m(parsed(R"({"version":"2","extra":{"x":[1,2]},"assets":{"a":{"md5":"1","downloadState":0},"b":{"md5":"2"}}})"));
    m->setUpdating(true);
    m->setAssetDownloadState("a", Manifest::DOWNLOADED);
    m->setAssetDownloadState("b", Manifest::IN_PROGRESS);
    // Setting the state of an unknown asset is ignored; the check on the reloaded manifest shows
    // that no entry was created for it.
    m->setAssetDownloadState("missing", Manifest::DOWNLOADED);
    const std::string path = dir.path() + "/project.manifest.temp";
    ASSERT_TRUE(m->saveToFile(path));
    const std::string text = velamo_test::readFile(path);
    // The text is indented by four spaces with a space after the colon, and it ends in a newline.
    EXPECT_NE(text.find("\n    \"version\": \"2\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"extra\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    Held back(new Manifest(path));
    ASSERT_TRUE(back->isLoaded());
    EXPECT_TRUE(back->isUpdating());
    EXPECT_EQ(back->getAssets().at("a").downloadState, Manifest::DOWNLOADED);
    EXPECT_EQ(back->getAssets().at("b").downloadState, Manifest::IN_PROGRESS);
    EXPECT_EQ(back->getAssets().count("missing"), 0u);
}

// Server text whose bookkeeping members have another type: a save must still carry the state, or a
// resumed update would skip the asset.
class ManifestBookkeepingOverForeignValues : public ::testing::TestWithParam<const char*> {};

// Makes the same round trip as the test above, but the values to be overwritten start out with a
// type the reader does not accept.
TEST_P(ManifestBookkeepingOverForeignValues, SaveAndReloadKeepsStateAndUpdating) {
    velamo_test::TempDir dir;
    Held m(parsed(GetParam()));
    m->setUpdating(true);
    m->setAssetDownloadState("b", Manifest::DOWNLOADED);
    const std::string path = dir.path() + "/project.manifest.temp";
    ASSERT_TRUE(m->saveToFile(path));
    Held back(new Manifest(path));
    ASSERT_TRUE(back->isLoaded());
    EXPECT_TRUE(back->isUpdating()) << velamo_test::readFile(path);
    EXPECT_EQ(back->getAssets().at("b").downloadState, Manifest::DOWNLOADED) << velamo_test::readFile(path);
}

// Each row puts the foreign type in another place the save writes to: the whole asset is a number,
// the updating flag is a string, or the asset's state is a string.
INSTANTIATE_TEST_SUITE_P(Manifest, ManifestBookkeepingOverForeignValues,
                         ::testing::Values(R"({"version":"2","assets":{"b":7}})",
                                           R"({"version":"2","updating":"yes","assets":{"b":{"md5":"2"}}})",
                                           R"({"version":"2","assets":{"b":{"md5":"2","downloadState":"2"}}})"));

TEST(Manifest, SaveWritesNothingWhenAValueCannotBeWrittenBack) {
    velamo_test::TempDir dir;
    // Read as infinity, which JSON cannot hold: the text written would end part-way.
    Held m(parsed("{\"version\":\"2\",\"N\":4" + std::string(120, '9') + "5e260}"));
    ASSERT_TRUE(m->isLoaded());
    const std::string path = dir.path() + "/project.manifest";
    // An older file is put in place first, so the last check can tell a refused save from one that
    // had already emptied or replaced its target.
    ASSERT_TRUE(velamo_test::writeFile(path, "{\"version\":\"1\"}"));
    EXPECT_FALSE(m->saveToFile(path));
    EXPECT_EQ(velamo_test::readFile(path), "{\"version\":\"1\"}");
}

TEST(Manifest, SaveRefusesATargetThatIsNotARegularFile) {
    velamo_test::TempDir dir;
    Held m(parsed(R"({"version":"2"})"));
    // Sets up a directory and a symbolic link whose target does not exist. A save that followed
    // the link would create `elsewhere`, which is checked below.
    ASSERT_EQ(system(("mkdir " + dir.path() + "/d && ln -s " + dir.path() + "/elsewhere " + dir.path() + "/l").c_str()), 0);
    EXPECT_FALSE(m->saveToFile(dir.path() + "/d"));
    EXPECT_FALSE(m->saveToFile(dir.path() + "/l"));
    EXPECT_FALSE(velamo_test::fileExists(dir.path() + "/elsewhere"));
    // Missing parent folders are not created; the save just fails.
    EXPECT_FALSE(m->saveToFile(dir.path() + "/no/such/folder/x"));
}

// `expected` is the sign of the comparison: 1 when `a` is newer, 0 when equal, -1 when older.
struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }

class CmpVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CmpVersion, ComparesNumericFields) {
    const int result = velamo::extension::cmpVersion(GetParam().a, GetParam().b);
    // Reduces the result to its sign, since callers may rely on that alone: a result of 7 gives 1
    // - 0 = 1, and -7 gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), GetParam().expected);
}

// Only the first four fields count, so a fifth changes nothing, and absent fields equal zero. Text
// after a number is ignored, as in `1.2.3-beta`. Empty text equals "0", while words order as text:
// `abc` before `abd`, and `b` after `1`.
const VersionCase kVersionCases[] = {
    {"1.10", "1.9", 1},  {"1.0", "1.0.0", 0},     {"1.2.3.4.5", "1.2.3.4", 0}, {"2", "10", -1},
    {"", "0", 0},        {"1.2.3-beta", "1.2.3", 0}, {"abc", "abd", -1},       {"b", "1", 1},
    // Fields past the range of int compare by their digits.
    {"1.2147483648", "1.2147483647", 1}, {"4294967296", "1", 1}, {"1.99999999999999999999", "1.100000000000000000000", -1},
    {"1.007", "1.7", 0}, {" 1.-0", "1.0", 0}, {"-3", "-20", 1},
};

// Cases are named by index because version texts contain dots, which test names may not.
INSTANTIATE_TEST_SUITE_P(Manifest, CmpVersion, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(Manifest, VersionComparisonUsesTheHandleWhenGiven) {
    Held a(parsed(R"({"version":"1"})"));
    Held b(parsed(R"({"version":"2"})"));
    EXPECT_FALSE(a->versionGreater(b.manifest, nullptr));
    const auto equal = [](const std::string&, const std::string&) { return 0; };
    EXPECT_FALSE(a->versionGreater(b.manifest, equal));
    // The versions are 1 and 2, so this holds only if the handle's answer of 0 replaces the
    // built-in comparison.
    EXPECT_TRUE(a->versionGreaterOrEquals(b.manifest, equal));
}

// The order of the groups in the text is part of their identity: the same pairs swapped count as
// different, and so does a manifest without groups.
TEST(Manifest, VersionEqualsComparesGroupsInOrder) {
    Held a(parsed(R"({"version":"1","groupVersions":{"x":"1","y":"2"}})"));
    Held same(parsed(R"({"version":"1","groupVersions":{"x":"1","y":"2"}})"));
    Held swapped(parsed(R"({"version":"1","groupVersions":{"y":"2","x":"1"}})"));
    Held none(parsed(R"({"version":"1"})"));
    EXPECT_TRUE(a->versionEquals(same.manifest));
    EXPECT_FALSE(a->versionEquals(swapped.manifest));
    EXPECT_FALSE(a->versionEquals(none.manifest));
}

TEST(Manifest, GenDiffFindsAddedRemovedAndChangedByMd5Only) {
    Held older(parsed(R"({"assets":{"same":{"md5":"1","size":3},"moved":{"md5":"2","path":"x"},
                                  "changed":{"md5":"3"},"gone":{"md5":"4"}}})"));
    Held newer(parsed(R"({"assets":{"same":{"md5":"1","size":9},"moved":{"md5":"2","path":"y"},
                                  "changed":{"md5":"33","path":"c2"},"new":{"md5":"5"}}})"));
    // The receiver is the old side and the argument the new one. `same` differs in size and
    // `moved` in path, but their md5 values match, so neither is reported.
    const auto diff = older->genDiff(newer.manifest);
    ASSERT_EQ(diff.size(), 3u);
    EXPECT_EQ(diff.at("changed").kind, Manifest::ASSET_CHANGED);
    // A changed asset carries the newer entry, as its path shows, while a removed one can only
    // carry the older.
    EXPECT_EQ(diff.at("changed").entry.path, "c2");
    EXPECT_EQ(diff.at("gone").kind, Manifest::ASSET_REMOVED);
    EXPECT_EQ(diff.at("gone").entry.md5, "4");
    EXPECT_EQ(diff.at("new").kind, Manifest::ASSET_ADDED);
    Held empty(parsed("{}"));
    EXPECT_TRUE(empty->genDiff(empty.manifest).empty());
}

TEST(Manifest, ResumeListHoldsAssetsNotYetDownloaded) {
    Held m(parsed(R"({"packageUrl":"http://h/","assets":{"p":{"downloadState":0},"i":{"downloadState":1,"size":5,"md5":"ab"},
                    "odd":{"downloadState":7},"d":{"downloadState":2},"u":{}}})", "T/"));
    velamo::extension::DownloadUnits units;
    m->genResumeAssetsList(&units);
    // `p`, `i` and `odd` have states 0, 1 and 7. `d` has 2, and `u` gets the default 3, so both
    // stay out.
    ASSERT_EQ(units.size(), 3u);
    // The URL the first attempt used, so that its resume record matches.
    EXPECT_EQ(units.at("i").srcUrl, "http://h/i?md5=ab");
    EXPECT_EQ(units.at("i").storagePath, "T/i");
    EXPECT_EQ(units.at("i").size, 5);
    EXPECT_EQ(units.count("d") + units.count("u"), 0u);
}

TEST(Manifest, PathsLeavingTheRootAreFlagged) {
    // Backslashes count as separators, and steps are added up: `a/../../x` goes down one and up
    // two, ending above the root. An empty asset path is flagged too.
    for (const char* bad : {R"({"assets":{"a":{"path":"../x"}}})", R"({"assets":{"a":{"path":"/etc/x"}}})",
                            R"({"assets":{"a":{"path":"a/../../x"}}})", R"({"assets":{"a":{"path":"a\\..\\..\\x"}}})",
                            R"({"assets":{"a":{"path":""}}})", R"({"searchPaths":["ok","../up"]})"}) {
        Held m(parsed(bad));
        // Such paths do not stop a manifest from loading, so code that uses them has to ask
        // `hasContainedPaths` itself.
        ASSERT_TRUE(m->isLoaded());
        EXPECT_FALSE(m->hasContainedPaths()) << bad;
    }
    // Dots inside a longer name are not a step upwards, and an empty search path is accepted
    // although an empty asset path is not.
    Held good(parsed(R"({"assets":{"..a":{"path":"a/..b/c..d"}},"searchPaths":["","s"]})"));
    EXPECT_TRUE(good->hasContainedPaths());
}

} // namespace
