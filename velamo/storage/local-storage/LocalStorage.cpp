/*
 * Keeps string pairs in a single SQLite table and runs each operation through a statement prepared
 * once at start-up. Initialisation opens the connection, creates the table and fills the one
 * shared storage object, which lives until it is freed. Each later call borrows its statement
 * through a guard, binds text, steps it and lets the guard reset it. Errors are printed rather
 * than thrown, and a call made before initialisation or after the free takes the same error path
 * because it finds no statement.
 */
#include "storage/local-storage/LocalStorage.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace velamo {

namespace {

struct CloseDatabase {
    // The v2 close accepts a connection that still has open statements and delays the release
    // until they are finalized.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Member order matters: the statements are finalized before the connection closes.
struct Storage {
    DatabasePtr db;
    StatementPtr select;
    StatementPtr update;
    StatementPtr remove;
    StatementPtr clear;
    StatementPtr key;
    StatementPtr count;
};

// Long enough for another program's write to end, short enough that a stuck one is reported.
constexpr int kBusyTimeoutMs = 5000;

std::unique_ptr<Storage> s_storage;
bool s_initialized = false;

void report(const char* message) {
    std::printf("%s", message);
    std::fflush(stdout);
}

// Only ever lowers *ok, so one flag can gather the result of a whole series of calls. On failure
// the returned pointer is empty, which later users test for.
StatementPtr prepare(sqlite3* db, const char* sql, bool* ok) {
    sqlite3_stmt* stmt = nullptr;
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *ok = false;
    }
    return StatementPtr(stmt);
}

bool createTable(sqlite3* db) {
    bool ok = true;
    StatementPtr create =
        prepare(db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", &ok);
    return ok && sqlite3_step(create.get()) == SQLITE_DONE;
}

// Binds the whole string, zero bytes included.
bool bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so text need not outlive this call.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    // The pointer is fetched before the length, and is null for an empty value as well as for
    // NULL; both become an empty string. The bytes are copied because stepping or resetting the
    // statement invalidates them.
    const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(bytes));
}

// Every use leaves the statement reset, so no read lock outlives the call.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : _stmt(stmt) {}
    // A copy would reset the same statement a second time, perhaps during a later use.
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse() {
        if (_stmt != nullptr) {
            sqlite3_reset(_stmt);
            sqlite3_clear_bindings(_stmt);
        }
    }
    sqlite3_stmt* get() const { return _stmt; }
    explicit operator bool() const { return _stmt != nullptr; }

private:
    sqlite3_stmt* _stmt;
};

// Takes a pointer to member so that the storage is checked before the field is read. Null means
// not initialised or that this statement failed to prepare.
sqlite3_stmt* statement(StatementPtr Storage::*member) {
    return s_storage ? (s_storage.get()->*member).get() : nullptr;
}

} // namespace

void localStorageInit(const std::string& fullpath) {
    if (s_initialized) {
        return;
    }
    auto storage = std::make_unique<Storage>();
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(fullpath.empty() ? ":memory:" : fullpath.c_str(), &db) == SQLITE_OK;
    // SQLite can hand back a handle even when opening fails, so it is owned before the result is
    // checked.
    storage->db.reset(db);
    if (!ok) {
        db = nullptr;
    } else {
        // Two runs of a game share its writable folder: a write meeting the other's lock waits for it
        // instead of failing at once.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    }
    // Must come before the prepares below, which fail if the table does not exist.
    if (!createTable(db)) {
        report("Error in CREATE TABLE\n");
    }
    storage->select = prepare(db, "SELECT value FROM data WHERE key=?;", &ok);
    storage->update = prepare(db, "REPLACE INTO data (key, value) VALUES (?,?);", &ok);
    storage->remove = prepare(db, "DELETE FROM data WHERE key=?;", &ok);
    storage->clear = prepare(db, "DELETE FROM data;", &ok);
    storage->key = prepare(db, "SELECT key FROM data ORDER BY ROWID ASC;", &ok);
    storage->count = prepare(db, "SELECT COUNT(*) FROM data;", &ok);
    if (!ok) {
        report("Error initializing DB\n");
    }
    // Stored even after a failure, so another init does nothing until localStorageFree has run.
    s_storage = std::move(storage);
    s_initialized = true;
}

void localStorageFree() {
    if (!s_initialized) {
        return;
    }
    s_storage.reset();
    s_initialized = false;
}

void localStorageSetItem(const std::string& key, const std::string& value) {
    StatementUse stmt(statement(&Storage::update));
    if (!stmt || !bindText(stmt.get(), 1, key) || !bindText(stmt.get(), 2, value) ||
        sqlite3_step(stmt.get()) != SQLITE_DONE) {
        report("Error in localStorage.setItem()\n");
    }
}

bool localStorageGetItem(const std::string& key, std::string* outItem) {
    StatementUse stmt(statement(&Storage::select));
    // Starts as an error so that a missing statement or failed bind is reported below.
    int status = SQLITE_ERROR;
    if (stmt && bindText(stmt.get(), 1, key)) {
        status = sqlite3_step(stmt.get());
    }
    if (status == SQLITE_ROW) {
        // The value column allows NULL; such a row counts as a missing key, without a report.
        if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
            return false;
        }
        *outItem = columnText(stmt.get(), 0);
        return true;
    }
    if (status != SQLITE_DONE) {
        report("Error in localStorage.getItem()\n");
    }
    return false;
}

void localStorageRemoveItem(const std::string& key) {
    StatementUse stmt(statement(&Storage::remove));
    // Deleting an absent key also ends in SQLITE_DONE, so it is not an error.
    if (!stmt || !bindText(stmt.get(), 1, key) || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        report("Error in localStorage.removeItem()\n");
    }
}

void localStorageClear() {
    StatementUse stmt(statement(&Storage::clear));
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        report("Error in localStorage.clear()\n");
    }
}

void localStorageGetKey(int nIndex, std::string* outName) {
    if (nIndex < 0) {
        report("Error in input localStorage index Less than zero\n");
        return;
    }
    StatementUse stmt(statement(&Storage::key));
    int status = stmt ? sqlite3_step(stmt.get()) : SQLITE_ERROR;
    // Walks the rows from the start, so the cost grows with nIndex. REPLACE gives a rewritten key
    // a new last row: after writing a, b, c and then a again, the order is b, c, a and index 0
    // yields b. An index past the end leaves the loop with SQLITE_DONE and prints nothing.
    for (int i = 0; status == SQLITE_ROW; ++i) {
        if (i == nIndex) {
            *outName = columnText(stmt.get(), 0);
            return;
        }
        status = sqlite3_step(stmt.get());
    }
    if (status != SQLITE_DONE) {
        report("Error in localStorage.key(n)\n");
    }
}

void localStorageGetLength(int& outLength) {
    StatementUse stmt(statement(&Storage::count));
    // COUNT(*) yields one row even for an empty table, so anything but SQLITE_ROW is a failure.
    if (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
        outLength = sqlite3_column_int(stmt.get(), 0);
        return;
    }
    report("Error in localStorage.length\n");
    outLength = 0;
}

} // namespace velamo
