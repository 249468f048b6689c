#pragma once

#include <string>

namespace velamo {

// Key/value storage of the scripts, kept in one SQLite database file. Keys and values are byte
// strings (a zero byte is an ordinary character). Main thread only.

// Opens the database at fullpath (":memory:" when empty) and prepares the statements; does nothing
// when already initialised. A failure prints "Error initializing DB" and later calls fail.
void localStorageInit(const std::string& fullpath);
// Closes the database; does nothing when not initialised.
void localStorageFree();

void localStorageSetItem(const std::string& key, const std::string& value);
// True with *outItem set when the key exists; otherwise false and *outItem untouched.
bool localStorageGetItem(const std::string& key, std::string* outItem);
void localStorageRemoveItem(const std::string& key);
void localStorageClear();
// The key at 0-based position nIndex in the order of their latest writes; *outName is untouched
// when there is none.
void localStorageGetKey(int nIndex, std::string* outName);
// The number of keys (0 after an error).
void localStorageGetLength(int& outLength);

} // namespace velamo
