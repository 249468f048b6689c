/*
 * Gives scripts a sys.localStorage object whose functions pass through to the velamo::localStorage
 * calls. Registration attaches the object to sys, opens the store and queues the hook that frees
 * it, so it has to run before a script touches any of these bindings. A function checks its
 * argument count, converts the arguments to native values and leaves any answer in s.rval(). When
 * the count is wrong it returns false before the store is touched.
 */
#include "jsb_local_storage.h"

#include "platform/FileUtils.h"
#include "storage/local-storage/LocalStorage.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <string>

namespace {

// The match is exact: an extra argument is refused just like a missing one, and args()[0] or
// args()[1] is read after this check has shown that it exists.
bool hasArgumentCount(const se::State& s, size_t expected) { return s.args().size() == expected; }

} // namespace

static bool JSB_localStorageGetItem(se::State& s) {
    if (!hasArgumentCount(s, 1)) {
        SE_REPORT_ERROR("Invalid number of arguments");
        return false;
    }
    std::string key;
    std::string value;
    seval_to_std_string(s.args()[0], &key);
    // A failed lookup gives null, so a script can tell a missing key from one stored with an empty
    // string.
    if (velamo::localStorageGetItem(key, &value)) {
        s.rval().setString(value);
    } else {
        s.rval().setNull();
    }
    return true;
}
SE_FUNC_ENTRY(JSB_localStorageGetItem)

static bool JSB_localStorageSetItem(se::State& s) {
    if (!hasArgumentCount(s, 2)) {
        SE_REPORT_ERROR("Invalid number of arguments");
        return false;
    }
    std::string key;
    std::string value;
    seval_to_std_string(s.args()[0], &key);
    seval_to_std_string(s.args()[1], &value);
    velamo::localStorageSetItem(key, value);
    return true;
}
SE_FUNC_ENTRY(JSB_localStorageSetItem)

static bool JSB_localStorageRemoveItem(se::State& s) {
    if (!hasArgumentCount(s, 1)) {
        SE_REPORT_ERROR("Invalid number of arguments");
        return false;
    }
    std::string key;
    seval_to_std_string(s.args()[0], &key);
    velamo::localStorageRemoveItem(key);
    return true;
}
SE_FUNC_ENTRY(JSB_localStorageRemoveItem)

static bool JSB_localStorageClear(se::State& s) {
    if (!hasArgumentCount(s, 0)) {
        SE_REPORT_ERROR("Invalid number of arguments");
        return false;
    }
    velamo::localStorageClear();
    return true;
}
SE_FUNC_ENTRY(JSB_localStorageClear)

static bool JSB_localStorageKey(se::State& s) {
    if (!hasArgumentCount(s, 1)) {
        SE_REPORT_ERROR("Invalid number of arguments");
        return false;
    }
    int32_t index = 0;
    // Unlike the text keys, the index has to convert to a 32-bit integer, and the call fails
    // before the lookup if it does not.
    if (!seval_to_int32(s.args()[0], &index)) {
        SE_PRECONDITION_ERROR("Error processing arguments");
        return false;
    }
    std::string key;
    velamo::localStorageGetKey(index, &key);
    s.rval().setString(key);
    return true;
}
SE_FUNC_ENTRY(JSB_localStorageKey)

static bool JSB_localStorage_getLength(se::State& s) {
    int length = 0;
    velamo::localStorageGetLength(length);
    s.rval().setInt32(length);
    return true;
}
SE_GETTER_ENTRY(JSB_localStorage_getLength)

bool register_sys_localStorage(se::Object* obj) {
    se::Value sys;
    // An existing sys object is reused, so whatever other code put on it stays.
    if (!obj->getProperty("sys", &sys) || !sys.isObject()) {
        se::HandleObject created(se::Object::createPlainObject());
        obj->setProperty("sys", se::Value(created));
        // The property set above keeps the object alive once the local handle ends with this
        // block.
        sys.setObject(created.get());
    }
    se::HandleObject localStorage(se::Object::createPlainObject());
    sys.toObject()->setProperty("localStorage", se::Value(localStorage));
    localStorage->defineFunction("getItem", JSB_localStorageGetItemRegistry);
    localStorage->defineFunction("removeItem", JSB_localStorageRemoveItemRegistry);
    localStorage->defineFunction("setItem", JSB_localStorageSetItemRegistry);
    localStorage->defineFunction("clear", JSB_localStorageClearRegistry);
    localStorage->defineFunction("key", JSB_localStorageKeyRegistry);
    // The null setter leaves length without a way to assign it.
    localStorage->defineProperty("length", JSB_localStorage_getLengthRegistry, nullptr);

    velamo::FileUtils* fileUtils = velamo::FileUtils::getInstance();
    const std::string writablePath = fileUtils != nullptr ? fileUtils->getWritablePath() : std::string();
    // Without a writable path the data can only live in memory, never in the file system root.
    velamo::localStorageInit(writablePath.empty() ? std::string() : writablePath + "/jsb.sqlite");
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { velamo::localStorageFree(); });
    // No exception from the set-up above stays pending for the script code that runs next.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
