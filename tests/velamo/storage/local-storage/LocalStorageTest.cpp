/*
 * Exercises the localStorage functions against real SQLite files: storing, ordering, zero bytes,
 * locking, reopening and failure. The functions work on one database shared by the whole process,
 * so the fixture opens it before each test and frees it afterwards. Tests that need another
 * database must free the current one first, because a second init is ignored while one is open.
 */
#include "storage/local-storage/LocalStorage.h"

#include "velamo/platform/FileTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

using namespace velamo;
using velamo_test::fixture;
using velamo_test::readFile;
using velamo_test::TempDir;
using velamo_test::writeFile;

class LocalStorage : public ::testing::Test {
protected:
    void SetUp() override { localStorageInit(dbPath()); }
    // Runs before the dir member is destroyed, so the database is closed while its directory still
    // exists. Some tests have already freed or failed to open it by then.
    void TearDown() override { localStorageFree(); }

    std::string dbPath() const { return dir / "jsb.sqlite"; }

    static std::string get(const std::string& key) {
        // The marker survives when the key is absent, which tells a missing key from a stored
        // empty string.
        std::string value = "<absent>";
        localStorageGetItem(key, &value);
        return value;
    }
    static std::string keyAt(int index) {
        std::string key = "<none>";
        localStorageGetKey(index, &key);
        return key;
    }
    static int length() {
        int n = -1;
        localStorageGetLength(n);
        return n;
    }

    TempDir dir;
};

TEST_F(LocalStorage, StoresReplacesAndRemovesPairs) {
    EXPECT_EQ(get("never"), "<absent>");
    localStorageSetItem("a", "1");
    localStorageSetItem("b", "");
    localStorageSetItem("c", "3");
    EXPECT_EQ(get("a"), "1");
    EXPECT_EQ(get("b"), "");
    EXPECT_EQ(length(), 3);
    EXPECT_EQ(keyAt(0), "a");
    EXPECT_EQ(keyAt(2), "c");
    // Indexes start at 0, so an index equal to the length is already out of range and leaves the
    // marker in place.
    EXPECT_EQ(keyAt(3), "<none>");

    localStorageSetItem("a", "again");
    EXPECT_EQ(get("a"), "again");
    // The order a, b, c has become b, c, a.
    EXPECT_EQ(keyAt(2), "a") << "a rewritten key moves to the end";

    // The capture spans the removals too: removing an absent key must print nothing, and only the
    // index of -1 is reported.
    testing::internal::CaptureStdout();
    localStorageRemoveItem("absent");
    localStorageRemoveItem("b");
    EXPECT_EQ(keyAt(-1), "<none>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in input localStorage index Less than zero\n");
    EXPECT_EQ(length(), 2);
    localStorageClear();
    EXPECT_EQ(length(), 0);
    EXPECT_EQ(get("c"), "<absent>");
}

TEST_F(LocalStorage, KeysAndValuesKeepTheirZeroBytes) {
    // The explicit length of 6 counts the zero byte; without it the string would end at "a".
    const std::string evilKey("a\0evil", 6);
    const std::string value("v\0tail", 6);
    localStorageSetItem("a", "1");
    localStorageSetItem(evilKey, value);
    EXPECT_EQ(get("a"), "1") << "a key with a zero byte must not overwrite its prefix";
    EXPECT_EQ(get(evilKey), value);
    EXPECT_EQ(keyAt(1), evilKey);
    EXPECT_EQ(length(), 2);
}

TEST_F(LocalStorage, ReadsLeaveNoLockBehind) {
    localStorageSetItem("a", "1");
    localStorageSetItem("b", "2");
    get("a");
    keyAt(0);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close_v2);
    // A read statement left unfinished on the first connection would hold a shared lock, and this
    // write from a second connection would fail as busy.
    EXPECT_EQ(sqlite3_exec(other.get(), "INSERT INTO data VALUES('c','3');", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other.get());
    EXPECT_EQ(get("c"), "3");
}

TEST_F(LocalStorage, DataSurvivesClosingAndReopening) {
    localStorageSetItem("kept", "yes");
    localStorageFree();
    localStorageInit(dbPath());
    EXPECT_EQ(get("kept"), "yes");
}

TEST_F(LocalStorage, ReadsRowsWrittenByTheSqliteTool) {
    // Closed first so that the file can be replaced and the next init really opens it.
    localStorageFree();
    writeFile(dbPath(), readFile(fixture("filesystem/sqlite/jsb.sqlite")));
    localStorageInit(dbPath());
    EXPECT_EQ(get("fromCli"), "written by sqlite3");
    EXPECT_EQ(get("number"), "42");
    EXPECT_EQ(get("名前"), "値");
    EXPECT_EQ(keyAt(0), "fromCli");
    EXPECT_EQ(length(), 3);
}

TEST_F(LocalStorage, SecondInitKeepsTheFirstDatabase) {
    localStorageSetItem("first", "1");
    localStorageInit(dir / "other.sqlite");
    EXPECT_EQ(get("first"), "1");
    localStorageFree();
    localStorageInit("");
    EXPECT_EQ(get("first"), "<absent>") << "an empty path opens a database in memory";
    localStorageSetItem("memory", "m");
    EXPECT_EQ(get("memory"), "m");
}

TEST_F(LocalStorage, UnopenableDatabaseReportsEveryOperation) {
    localStorageFree();
    testing::internal::CaptureStdout();
    // SQLite creates a missing file but not missing directories, so opening fails.
    localStorageInit(dir / "no/such/dir/jsb.sqlite");
    localStorageSetItem("k", "v");
    const std::string value = get("k");
    localStorageRemoveItem("k");
    localStorageClear();
    const std::string key = keyAt(0);
    const int n = length();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in CREATE TABLE\n"
              "Error initializing DB\n"
              "Error in localStorage.setItem()\n"
              "Error in localStorage.getItem()\n"
              "Error in localStorage.removeItem()\n"
              "Error in localStorage.clear()\n"
              "Error in localStorage.key(n)\n"
              "Error in localStorage.length\n");
    EXPECT_EQ(value, "<absent>");
    EXPECT_EQ(key, "<none>");
    // A failed length writes 0 over the helper's -1, while failed reads of a value or key leave
    // their output untouched.
    EXPECT_EQ(n, 0);
}

} // namespace
