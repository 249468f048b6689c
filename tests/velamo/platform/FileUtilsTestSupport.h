/*
 * Gives file service tests a fresh service over two temporary directories, one acting as the
 * bundle and one as Documents. SetUp points the platform shims at them and installs an
 * ObservedFileUtils as the singleton, so code going through FileUtils::getInstance and tests using
 * fu reach the same object. TearDown undoes this before the directories are deleted.
 */
#pragma once

#include "velamo/platform/FileTestSupport.h"

#include "platform/apple/FileUtilsApple.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velamo_test {

// The platform file service, with the candidates it tries and its cache made visible.
class ObservedFileUtils : public velamo::FileUtilsApple {
public:
    // Tests construct the service directly, so the constructor runs the initialization itself.
    ObservedFileUtils() { init(); }

    // Mutable because the override that fills it is const.
    mutable std::vector<std::pair<std::string, std::string>> tried;

    size_t cacheSize() const { return _fullPathCache.size(); }

protected:
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) const override {
        // Recorded before the lookup runs, so misses appear as well as hits.
        tried.emplace_back(directory, filename);
        return FileUtilsApple::getFullPathForDirectoryAndFilename(directory, filename);
    }
};

// Each test gets a fresh singleton over its own bundle and Documents directories.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shim::Bundle::setMainBundlePath(bundle.path());
        shim::setDocumentsDirectory(documents.path());
        auto observed = std::make_unique<ObservedFileUtils>();
        // The raw pointer must be taken before the move below, which leaves observed empty. The
        // singleton owns the object; fu only refers to it.
        fu = observed.get();
        velamo::FileUtils::setDelegate(std::move(observed));
    }
    void TearDown() override {
        velamo::FileUtils::setDelegate(nullptr);
        shim::Bundle::setMainBundlePath("");
        shim::setDocumentsDirectory("");
    }

    // Writes a file below the bundle, making its directories.
    void putInBundle(const std::string& relative, const std::string& content = "x") {
        put(bundle.path(), relative, content);
    }
    // Creates the parents from the outside in: "top/sub/b" makes "top", then "top/sub", then
    // writes the file. A directory that already exists is no problem, since makeDir ignores the
    // result. root must end with "/".
    static void put(const std::string& root, const std::string& relative, const std::string& content) {
        for (size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            makeDir(root + relative.substr(0, slash));
        }
        writeFile(root + relative, content);
    }
    std::string inBundle(const std::string& relative) const { return bundle.path() + relative; }

    // Both directories are deleted with the fixture object, which happens after TearDown.
    TempDir bundle;
    TempDir documents;
    ObservedFileUtils* fu = nullptr;
};

} // namespace velamo_test
