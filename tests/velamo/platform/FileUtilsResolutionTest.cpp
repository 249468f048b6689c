/*
 * Checks how a requested name becomes a full path: through the lookup dictionary, the search
 * paths, the resolution directories and the cache, or by plain normalization when the name is
 * absolute. The observed service records in tried the directory and file name of the candidates it
 * tests, so a test can tell a fresh search from a cached answer. Many tests first fill the cache,
 * then change a setting and look at whether the old answer survives. The last test replaces the
 * service with one over its own directory tree to check the limits of relative names.
 */
#include "velamo/platform/FileUtilsTestSupport.h"

#include "base/VLValue.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

namespace {

using velamo::FileUtils;
using velamo::Value;
using velamo::ValueMap;
using velamo_test::fixture;
using velamo_test::FileUtilsTest;
using Strings = std::vector<std::string>;
using Tried = std::vector<std::pair<std::string, std::string>>;

TEST_F(FileUtilsTest, EmptyNameResolvesToNothingAndIsNotAbsolute) {
    EXPECT_EQ(fu->fullPathForFilename(""), "");
    EXPECT_FALSE(fu->isAbsolutePath(""));
    EXPECT_TRUE(fu->isAbsolutePath("/x"));
    EXPECT_FALSE(fu->isAbsolutePath("x/"));
}

// An absolute name gets an answer even when no such file exists, as here: "/a/./b/../c" becomes
// "/a/b/../c" and then "/a/c". A result that is not empty is therefore no proof of existence.
TEST_F(FileUtilsTest, AbsoluteNameIsOnlyNormalizedNeverSearchedOrCached) {
    EXPECT_EQ(fu->fullPathForFilename("/a/./b/../c"), "/a/c");
    EXPECT_TRUE(fu->tried.empty());
    EXPECT_EQ(fu->cacheSize(), 0u);
}

TEST_F(FileUtilsTest, CandidatesGoSearchPathThenNameDirectoryThenResolution) {
    fu->setSearchPaths({"res/", ""});
    fu->setSearchResolutionsOrder({"hd/", ""});
    EXPECT_EQ(fu->fullPathForFilename("img/a.png"), "");
    // Two search paths times two resolutions give four candidates. The name's own directory "img/"
    // goes between them, as in "res/" + "img/" + "hd/", and the search path is the outer loop.
    EXPECT_EQ(fu->tried, (Tried{{"res/img/hd/", "a.png"}, {"res/img/", "a.png"},
                                {"img/hd/", "a.png"}, {"img/", "a.png"}}));

    // Both files lie outside res/, so the first two candidates miss. The third, "img/hd/", is
    // found before "img/", although both hold the file.
    putInBundle("img/hd/a.png");
    putInBundle("img/a.png");
    fu->tried.clear();
    EXPECT_EQ(fu->fullPathForFilename("img/a.png"), inBundle("img/hd/a.png"));
    EXPECT_EQ(fu->tried.size(), 3u) << "a miss is not cached, the first hit ends the search";
    fu->tried.clear();
    EXPECT_EQ(fu->fullPathForFilename("img/a.png"), inBundle("img/hd/a.png"));
    EXPECT_TRUE(fu->tried.empty()) << "the hit is cached under the requested name";
}

TEST_F(FileUtilsTest, CachedAnswerSurvivesAddSearchPathButNotSetSearchPaths) {
    putInBundle("a.png");
    putInBundle("better/a.png");
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("a.png"));
    // With true the path goes to the front of the list, yet the cached answer still wins in the
    // next lookup.
    fu->addSearchPath("better", true);
    EXPECT_EQ(fu->getSearchPaths(), (Strings{"better/", ""}));
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("a.png"));
    // The original list already contains the added path, so handing it back changes no path; it
    // only empties the cache, and the new first path takes effect.
    fu->setSearchPaths(fu->getOriginalSearchPaths());
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("better/a.png"));
}

TEST_F(FileUtilsTest, ResolutionOrderRebuildsOnlyWhenTheListDiffers) {
    putInBundle("a.png");
    fu->fullPathForFilename("a.png");
    // Passing the stored list back unchanged keeps the one cache entry.
    fu->setSearchResolutionsOrder(fu->getSearchResolutionsOrder());
    EXPECT_EQ(fu->cacheSize(), 1u);
    fu->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(fu->getSearchResolutionsOrder(), (Strings{"hd/", ""}));
    EXPECT_EQ(fu->cacheSize(), 0u);
    // Fills the cache again so that the next check can see it being emptied.
    fu->fullPathForFilename("a.png");
    fu->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(fu->cacheSize(), 0u) << "\"hd\" differs from the stored \"hd/\", \"\"";
    // The third name was given without a slash; it gets one and goes to the front, ahead of "hd/".
    fu->addSearchResolutionsOrder("sd", true);
    EXPECT_EQ(fu->getSearchResolutionsOrder(), (Strings{"sd/", "hd/", ""}));
}

TEST_F(FileUtilsTest, SearchPathsArePrefixedWithTheRootAndEndWithTheRoot) {
    EXPECT_EQ(fu->getSearchPaths(), (Strings{""}));
    fu->setSearchPaths({"a", "/abs"});
    // A missing closing slash is added, and the empty root is appended because the given list does
    // not contain it.
    EXPECT_EQ(fu->getSearchPaths(), (Strings{"a/", "/abs/", ""}));
    // The original list keeps the paths as the caller wrote them, with neither slash nor root
    // added.
    EXPECT_EQ(fu->getOriginalSearchPaths(), (Strings{"a", "/abs"}));
    fu->setSearchPaths({"", "a"});
    // The root is already in this list, so it keeps its given place at the front and is not
    // appended.
    EXPECT_EQ(fu->getSearchPaths(), (Strings{"", "a/"}));
    // Changing the root rebuilds the search paths from the original list, here {"", "a"}, so "a"
    // turns into "root/a/" without a second call to setSearchPaths.
    fu->setDefaultResourceRootPath("root");
    EXPECT_EQ(fu->getDefaultResourceRootPath(), "root/");
    EXPECT_EQ(fu->getSearchPaths(), (Strings{"root/", "root/a/", "root/"}));
    // An absolute path is not prefixed with the root; only the closing slash is added.
    fu->addSearchPath("/abs/x");
    EXPECT_EQ(fu->getSearchPaths().back(), "/abs/x/");
}

TEST_F(FileUtilsTest, LookupDictionaryRedirectsNamesAndTheirRelativeForms) {
    putInBundle("b.png");
    putInBundle("7");
    ValueMap dict;
    dict["a.png"] = Value("b.png");
    // A number is used through its text form, so "n.png" leads to the file named "7".
    dict["n.png"] = Value(7);
    dict["list.png"] = Value(velamo::ValueVector{Value("b.png")});
    fu->setFilenameLookupDictionary(dict);
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("b.png"));
    EXPECT_EQ(fu->fullPathForFilename("n.png"), inBundle("7"));
    EXPECT_EQ(fu->fullPathForFilename("list.png"), "") << "a list counts as absent";
    // Only the dictionary and the directory of the second argument are used, with no search: "ui/"
    // + "b.png" is returned although no such file exists. A name without an entry stays as it is.
    EXPECT_EQ(fu->fullPathFromRelativeFile("a.png", "ui/menu.plist"), "ui/b.png");
    EXPECT_EQ(fu->fullPathFromRelativeFile("c.png", "menu.plist"), "c.png");
}

TEST_F(FileUtilsTest, LookupFileOfVersionOneReplacesTheDictionaryOthersAreRefused) {
    putInBundle("b.png");
    putInBundle("c.png");
    fu->loadFilenameLookupDictionaryFromFile(fixture("filesystem/plist/lookup_v1.plist"));
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("b.png"));

    testing::internal::CaptureStdout();
    const std::string v2 = fixture("filesystem/plist/lookup_v2.plist");
    fu->loadFilenameLookupDictionaryFromFile(v2);
    const std::string noMetadata = fixture("filesystem/plist/lookup_no_metadata.plist");
    fu->loadFilenameLookupDictionaryFromFile(noMetadata);
    fu->loadFilenameLookupDictionaryFromFile("missing.plist");
    // A file without metadata counts as version 0 and is refused like version 2. The missing file
    // adds no line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Invalid filenameLookup dictionary version: 2. Filename: " + v2 + "\n" +
                  "ERROR: Invalid filenameLookup dictionary version: 0. Filename: " + noMetadata + "\n");
    EXPECT_EQ(fu->fullPathForFilename("a.png"), inBundle("b.png"));
}

// One path with its normalized form. The label is the input path, which caseName reduces to
// letters, digits and underscores.
struct NormalizeCase {
    const char* in;
    const char* out;
    std::string label() const { return in; }
};
// Shows both paths in a failure message, since the test's suffix has lost its slashes and dots.
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.in << " -> " << c.out; }

class NormalizePath : public FileUtilsTest, public ::testing::WithParamInterface<NormalizeCase> {};

TEST_P(NormalizePath, FoldsDotsAndWholeParentComponents) {
    EXPECT_EQ(fu->normalizePath(GetParam().in), GetParam().out);
}

// A parent reference removes the component before it only if a "/" stands ahead of that component.
// So "ab/cd/../../e" loses "cd/../" and stops at "ab/../e", as "a/../b" stays whole. "/../a" has
// no component to remove.
INSTANTIATE_TEST_SUITE_P(
    FileUtils, NormalizePath,
    ::testing::Values(NormalizeCase{"/a/./b/../c", "/a/c"}, NormalizeCase{"/a/././b", "/a/./b"},
                      NormalizeCase{"/a/.", "/a"}, NormalizeCase{"/x/y/../../z", "/z"},
                      NormalizeCase{"ab/cd/../../e", "ab/../e"}, NormalizeCase{"a/../b", "a/../b"},
                      NormalizeCase{"../a", "../a"}, NormalizeCase{"/../a", "/../a"},
                      NormalizeCase{"/data/res/x/..", "/data/res"},
                      // Two dots inside a name are part of the name.
                      NormalizeCase{"/data/res/hero..png", "/data/res/hero..png"},
                      NormalizeCase{"/data/res/..hidden/x", "/data/res/..hidden/x"},
                      NormalizeCase{"/data/res/x../y", "/data/res/x../y"},
                      NormalizeCase{"/data/a/b/../c..d", "/data/a/c..d"}),
    velamo_test::caseName<::testing::TestParamInfo<NormalizeCase>>);

TEST_F(FileUtilsTest, MissesAreLoggedOnlyWhilePopupNotifyIsOn) {
    testing::internal::CaptureStdout();
    // This miss happens while the switch is off and must print nothing, so only two of the three
    // lookups appear below.
    fu->fullPathForFilename("nothing.png");
    fu->setPopupNotify(true);
    fu->fullPathForFilename("nothing.png");
    // The second identical line shows that a miss is looked up and reported again each time.
    fu->fullPathForFilename("nothing.png");
    fu->setPopupNotify(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("fullPathForFilename: No file found at nothing.png. Possible missing file.\n"
                          "fullPathForFilename: No file found at nothing.png. Possible missing file.\n"));
}

TEST_F(FileUtilsTest, NullDelegateMakesTheNextInstanceFresh) {
    fu->setSearchPaths({"a"});
    // This replaces the service that fu points to, so fu must not be used after this line.
    FileUtils::setDelegate(nullptr);
    FileUtils* fresh = FileUtils::getInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getSearchPaths(), (Strings{""}));
    EXPECT_EQ(fresh->getSearchResolutionsOrder(), (Strings{""}));
    EXPECT_TRUE(fresh->getOriginalSearchPaths().empty());
    // A second call returns the same object, so the fresh service is created once and then kept.
    EXPECT_EQ(FileUtils::getInstance(), fresh);
}

TEST_F(FileUtilsTest, RelativeNamesNeverResolveOutsideTheBundleOrAnAbsoluteSearchPath) {
    // bundle/ and outside/ are siblings in one temporary directory.
    velamo_test::TempDir root;
    velamo_test::makeDir(root / "bundle");
    velamo_test::makeDir(root / "writable");
    velamo_test::writeFile(root / "secret.txt", "secret");
    velamo_test::writeFile(root / "bundle/inside.txt", "in");
    velamo_test::writeFile(root / "writable/w.txt", "w");
    // This path has no closing slash, unlike the one SetUp passes; the expected results below need
    // the separator to be supplied.
    shim::Bundle::setMainBundlePath(root / "bundle");
    auto observed = std::make_unique<velamo_test::ObservedFileUtils>();
    FileUtils* f = observed.get();
    // From here on f is the active service and the fixture's fu is stale. TearDown removes this
    // one in the same way.
    FileUtils::setDelegate(std::move(observed));

    EXPECT_EQ(f->fullPathForFilename("../secret.txt"), "");
    // "sub" cancels one parent step and the other still leads out of the bundle, to a file that
    // does exist.
    EXPECT_EQ(f->fullPathForFilename("sub/../../secret.txt"), "");
    // No directory "sub" exists: the parent step is folded in the text of the name, not followed
    // on disk.
    EXPECT_EQ(f->fullPathForFilename("sub/../inside.txt"), root / "bundle/inside.txt");
    EXPECT_FALSE(f->isFileExist("../secret.txt"));
    EXPECT_EQ(f->getStringFromFile("../secret.txt"), "");
    EXPECT_FALSE(f->isDirectoryExist(".."));
    EXPECT_TRUE(f->listFiles("..").empty());

    f->setSearchPaths({"../"});
    EXPECT_EQ(f->fullPathForFilename("secret.txt"), "") << "a relative search path stays in the bundle";

    f->setSearchPaths({root / "writable/"});
    EXPECT_EQ(f->fullPathForFilename("w.txt"), root / "writable/w.txt");
    // Joined to the search path, this name would reach the existing secret.txt beside writable/,
    // so the empty result shows the refusal and not a plain miss.
    EXPECT_EQ(f->fullPathForFilename("../secret.txt"), "");
    EXPECT_FALSE(f->isDirectoryExist(".."));
    EXPECT_EQ(f->fullPathForFilename(root / "secret.txt"), root / "secret.txt")
        << "an absolute name is the caller's own choice";
}

} // namespace
