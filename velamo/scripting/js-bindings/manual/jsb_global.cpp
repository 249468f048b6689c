/*
 * Gives each script VM its global functions and its jsb and __gl objects, and supplies the engine
 * with script text and bytes. Reads prefer a ".jsc" sibling, which is deciphered with the stored
 * key and inflated if gzipped, and fall back to the plain file. Module loading builds on the same
 * delegate: a path is resolved, evaluated once, and its exports are cached by full path. The
 * delegate and the key have to be set before the first script is read. The cache, the thread pool
 * and the two objects belong to one VM, so cleanup hooks drop them.
 */
#include "jsb_global.h"

#include "jsb_conversions.h"
#include "jsb_image_loader.h"
#include "jsb_module_source.h"
#include "jsb_ui_functions.h"

#include "base/VLAutoreleasePool.h"
#include "base/VLLog.h"
#include "base/VLThreadPool.h"
#include "base/ZipUtils.h"
#include "platform/FileUtils.h"
#include "shim/uikit/DeviceConfiguration.h"
#include "xxtea/xxtea.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

se::Object* __jsbObj = nullptr;
se::Object* __glObj = nullptr;

namespace {

// The lasting owner of the worker threads. The image loader receives it as a weak pointer, so
// resetting it here is what retires the pool.
std::shared_ptr<velamo::ThreadPool> g_threadPool;
// Read anew for every ".jsc" file, so a changed key applies from the next read on.
std::string xxteaKey;
// Module exports by the full path the delegate answers, which is the ".jsc" path when that variant
// exists. The values belong to the current VM and must not be carried into the next one.
std::unordered_map<std::string, se::Value> __moduleCache;
// Full paths of the modules whose evaluation is under way, to stop circular loads.
std::unordered_set<std::string> g_modulesLoading;

std::function<void()> g_restartAction;
std::function<double()> g_performanceClock;
std::function<void()> g_closeAction;

const std::string BYTE_CODE_FILE_EXT = ".jsc";

// ---- script files ------------------------------------------------------------------------------

struct FreeDeleter {
    // The buffers held this way come from C-style allocation, so the default delete of unique_ptr
    // would not match them.
    void operator()(unsigned char* p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

// The size means something only while bytes is not null; callers test the pointer, because a
// failed read may still leave a length behind.
struct ScriptBytes {
    MallocBytes bytes;
    size_t size = 0;
};

// Swaps the extension: "src/main.js" gives "src/main.jsc". A path that already ends in ".jsc" maps
// to itself, so full paths of variants can be passed through the readers again.
std::string variantPath(const std::string& path) { return removeFileExt(path) + BYTE_CODE_FILE_EXT; }

// The script bytes of a ".jsc" file: deciphered and, for a gzip payload, inflated. Null on failure,
// after the report.
ScriptBytes readVariant(const std::string& variant) {
    velamo::Data data = velamo::FileUtils::getInstance()->getDataFromFile(variant);
    uint32_t length = 0;
    ScriptBytes result;
    result.bytes.reset(xxtea_decrypt(data.getBytes(), static_cast<uint32_t>(data.getSize()),
                                     reinterpret_cast<const unsigned char*>(xxteaKey.data()),
                                     static_cast<uint32_t>(xxteaKey.size()), &length));
    result.size = length;
    // The gzip test runs on the deciphered bytes, since the compression lies beneath the cipher.
    if (result.bytes != nullptr && velamo::ZipUtils::isGZipBuffer(result.bytes.get(), length)) {
        unsigned char* inflated = nullptr;
        const int64_t inflatedLength = velamo::ZipUtils::inflateMemory(result.bytes.get(), length, &inflated);
        // Frees the compressed buffer, so it has to follow the inflation that reads from it. A
        // failed inflation that leaves inflated null makes bytes null too, and the check below
        // then reports it.
        result.bytes.reset(inflated);
        result.size = inflated != nullptr ? static_cast<size_t>(inflatedLength) : 0;
    }
    if (result.bytes == nullptr) {
        SE_REPORT_ERROR("Can't decrypt code for %s", variant.c_str());
    }
    return result;
}

// The text reader of the delegate. An existing ".jsc" variant decides the result: if it can't be
// deciphered the answer is an empty string, and the plain file is not tried. Callers therefore
// can't tell an empty script from a failed read.
std::string getStringFromFile(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    velamo::FileUtils* fileUtils = velamo::FileUtils::getInstance();
    const std::string variant = variantPath(path);
    if (fileUtils->isFileExist(variant)) {
        ScriptBytes script = readVariant(variant);
        return script.bytes != nullptr ? std::string(reinterpret_cast<const char*>(script.bytes.get()), script.size)
                                       : std::string();
    }
    if (fileUtils->isFileExist(path)) {
        return fileUtils->getStringFromFile(path);
    }
    std::fprintf(stderr, "ScriptEngine::onGetStringFromFile %s not found, possible missing file.\n", path.c_str());
    std::fflush(stderr);
    return std::string();
}

// The byte reader of the delegate. The sink runs during the call, and the pointer it gets is valid
// only until it returns. For an empty path or a failed variant the sink isn't called at all.
void getDataFromFile(const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink) {
    if (path.empty()) {
        return;
    }
    velamo::FileUtils* fileUtils = velamo::FileUtils::getInstance();
    const std::string variant = variantPath(path);
    if (fileUtils->isFileExist(variant)) {
        ScriptBytes script = readVariant(variant);
        if (script.bytes != nullptr) {
            sink(script.bytes.get(), script.size);
        }
        // Leaves even when deciphering failed, so a broken variant does not fall through to the
        // plain file.
        return;
    }
    velamo::Data data = fileUtils->getDataFromFile(path);
    sink(data.getBytes(), static_cast<size_t>(data.getSize()));
}

std::string getFullPath(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    velamo::FileUtils* fileUtils = velamo::FileUtils::getInstance();
    const std::string variant = variantPath(path);
    // Must choose between variant and plain file as the readers do, because the module cache is
    // keyed by this answer.
    return fileUtils->fullPathForFilename(fileUtils->isFileExist(variant) ? variant : path);
}

// Tests exactly the given path; the ".jsc" variant is not considered here, unlike in the readers
// above.
bool isFileExist(const std::string& path) {
    return !path.empty() && velamo::FileUtils::getInstance()->isFileExist(path);
}

// ---- module loading ----------------------------------------------------------------------------

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned: a text shorter than the
    // suffix would wrap around to a huge position.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string withSlash(const std::string& dir) { return endsWith(dir, "/") ? dir : dir + "/"; }

// The module file relative to the calling module's directory: DIR/path/index.js for a directory.
std::string relativeModulePath(const std::string& path, const std::string& currentDir) {
    // With currentDir "src/ui" and path "button" the candidate is "src/ui/button". If that is a
    // directory the result is "src/ui/button/index.js", otherwise "src/ui/button.js".
    std::string candidate = withSlash(currentDir) + path;
    if (velamo::FileUtils::getInstance()->isDirectoryExist(candidate)) {
        return withSlash(candidate) + "index.js";
    }
    return endsWith(path, ".js") ? candidate : candidate + ".js";
}

// A module in the application bundle is named by its path inside the bundle.
std::string scriptNameFor(const std::string& fullPath) {
    const size_t app = fullPath.find(".app");
    if (app == std::string::npos) {
        return fullPath;
    }
    // Skips five characters, ".app" and the slash after it: "/x/Game.app/src/main.js" becomes
    // "src/main.js". The min covers a path that ends in ".app", where app + 5 lies past the end
    // and substr would throw.
    return fullPath.substr(std::min(fullPath.size(), app + 5));
}

// A cached module whose file is still there: no need to read and decipher it again.
bool findCachedModule(const se::ScriptEngine::FileOperationDelegate& delegate, const std::string& scriptPath,
                      se::Value* ret) {
    // Resolves the path without reading the file, so a hit costs only file system lookups.
    const std::string fullPath = delegate.getFullPath(scriptPath);
    const auto cached = __moduleCache.find(fullPath);
    if (fullPath.empty() || cached == __moduleCache.end() || !velamo::FileUtils::getInstance()->isFileExist(fullPath)) {
        return false;
    }
    if (ret != nullptr) {
        *ret = cached->second;
    }
    return true;
}

// Evaluates the module text and caches its exports; a failed module is not cached.
bool evaluateModule(const std::string& fullPath, const std::string& source, se::Value* ret) {
    const std::string dir = velamo::FileUtils::getInstance()->getFileDir(fullPath);
    const std::string wrapped = jsb::wrapModuleSource(jsb::rewriteRequireModuleCalls(source), dir);
    const std::string name = scriptNameFor(fullPath);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Marked for the length of the evaluation, because the module's own requireModule calls
    // re-enter doModuleRequire before evalString returns. A module that leads back to itself is
    // found in this set and refused instead of recursing without end.
    g_modulesLoading.insert(fullPath);
    const bool ok = engine->evalString(wrapped.c_str(), static_cast<int64_t>(wrapped.size()), nullptr, name.c_str());
    // Unmarked before the result is looked at, so a module that failed can be tried again.
    g_modulesLoading.erase(fullPath);
    if (!ok) {
        __moduleCache.erase(fullPath);
        return false;
    }
    se::Value module;
    se::Value exports;
    // The evaluation result itself is not requested; the exports are picked up from the global
    // module object that the script leaves behind.
    if (engine->getGlobalObject()->getProperty("module", &module) && module.isObject()) {
        if (module.toObject()->getProperty("exports", &exports) && ret != nullptr) {
            *ret = exports;
        }
        // The module object is shared by all modules of the VM. Without this reset, a later module
        // that sets no exports would appear to export the ones of this module.
        module.toObject()->setProperty("exports", se::Value::Undefined);
    }
    // Stored even when no exports were found, so such a module still counts as loaded and isn't
    // evaluated a second time.
    __moduleCache[fullPath] = exports;
    return true;
}

// ---- registration helpers ----------------------------------------------------------------------

struct FunctionEntry {
    const char* name;
    v8::FunctionCallback wrapper;
};

// The array size is deduced from the braced list at the call, so adding a function means adding
// one entry. A name that occurs twice is defined twice, in list order.
template <size_t N>
void defineFunctions(se::Object* target, const FunctionEntry (&entries)[N]) {
    for (const FunctionEntry& entry : entries) {
        target->defineFunction(entry.name, entry.wrapper);
    }
}

// ---- device facts ------------------------------------------------------------------------------

int platformNumber() {
    const shim::DeviceConfiguration& device = shim::DeviceConfiguration::current();
    // Answers 5 only when the device reports its idiom and that idiom is Pad; an unknown idiom
    // counts as 4.
    return device.answersIdiom && device.idiom == shim::DeviceConfiguration::Idiom::Pad ? 5 : 4;
}

std::string currentLanguageCode() {
    const auto& languages = shim::DeviceConfiguration::current().preferredLanguages;
    return languages.empty() ? std::string() : languages.front();
}

// Preferred-language codes in the order of their language numbers; every other code is English (0).
const char* const kLanguageCodes[] = {"en", "zh", "fr", "it", "de", "es", "nl", "ru", "ko", "ja",
                                      "hu", "pt", "ar", "nb", "pl", "tr", "uk", "ro", "bg"};
// What __getCurrentLanguage answers for each language number.
const char* const kLanguageAnswers[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg"};

// Compares only the part before the first hyphen: "zh-Hans-CN" gives "zh" and so 1. A tag without
// a hyphen is compared whole, since substr accepts npos as a length. An empty or unlisted language
// gives 0. The number also indexes kLanguageAnswers, so the two tables must keep the same order
// and length; "nl" is 6 in both and is answered as "du".
int currentLanguageNumber() {
    const std::string tag = currentLanguageCode();
    const std::string language = tag.substr(0, tag.find('-'));
    for (size_t i = 0; i < std::size(kLanguageCodes); ++i) {
        if (language == kLanguageCodes[i]) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

bool lessIgnoringCase(const char* a, const char* b) {
    // Skips the common prefix. The cast to unsigned char is required because tolower is undefined
    // for negative values other than EOF.
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return ca < cb;
        }
    }
    // The shorter name sorts first, so "Node" comes before "nodeGrid". Names equal but for case
    // give false both ways, which std::sort needs for a valid ordering.
    return *a == '\0' && *b != '\0';
}

struct NamePtrStruct {
    const char* name;
    void* ptr;
};

} // namespace

// ---- script files: public entries --------------------------------------------------------------

void jsb_set_xxtea_key(const std::string& key) { xxteaKey = key; }

// "src/main.js" has its slash at 3 and its dot at 8, so the first 8 characters, "src/main", are
// returned. In "a.b/c" the dot at 1 lies before the name, which starts at 4, and the path comes
// back unchanged, as does ".hidden".
std::string removeFileExt(const std::string& filePath) {
    const size_t slash = filePath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = filePath.find_last_of('.');
    // A dot that starts the name (a hidden file) or lies in a directory name is no extension.
    if (dot == std::string::npos || dot <= nameStart) {
        return filePath;
    }
    return filePath.substr(0, dot);
}

void jsb_init_file_operation_delegate() {
    // Filled by the first call and kept for the life of the process; later calls only install the
    // same delegate on the engine again.
    static se::ScriptEngine::FileOperationDelegate delegate;
    if (!delegate.isValid()) {
        delegate.readBytes = getDataFromFile;
        delegate.readText = getStringFromFile;
        delegate.fileExists = isFileExist;
        delegate.getFullPath = getFullPath;
        assert(delegate.isValid());
    }
    se::ScriptEngine::getInstance()->setFileOperationDelegate(delegate);
}

bool jsb_run_script(const std::string& filePath, se::Value* rval) {
    if (filePath.empty()) {
        return false;
    }
    se::AutoHandleScope scope;
    return se::ScriptEngine::getInstance()->runScript(filePath, rval);
}

// Tries the path as given first and relative to the calling module only if that yields no text and
// a directory was passed. The result is false for an empty path, an invalid delegate, a module
// without text, a circular load or a failed evaluation; *ret is then left as it was. An empty
// module file can't be told from a missing one and also fails.
bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir) {
    if (path.empty()) {
        return false;
    }
    se::AutoHandleScope scope;
    const auto& delegate = se::ScriptEngine::getInstance()->getFileOperationDelegate();
    if (!delegate.isValid()) {
        return false;
    }
    const std::string scriptPath = endsWith(path, ".js") ? path : path + ".js";
    // Looks up the path as given before anything is read. Modules found relative to their caller
    // are missed here, because their full path isn't known yet, and are caught by the second
    // lookup below.
    if (findCachedModule(delegate, scriptPath, ret)) {
        return true;
    }
    std::string source = delegate.readText(scriptPath);
    std::string fullPath;
    if (!source.empty() || prevScriptFileDir.empty()) {
        fullPath = delegate.getFullPath(scriptPath);
    } else {
        // The original path is passed on, not scriptPath: with ".js" already appended, a directory
        // module could not be recognised.
        fullPath = delegate.getFullPath(relativeModulePath(path, prevScriptFileDir));
        // fullPath may already name the ".jsc" variant. The reader maps such a path to itself, so
        // the text is still deciphered.
        source = fullPath.empty() ? std::string() : delegate.readText(fullPath);
    }
    if (source.empty()) {
        std::fprintf(stderr, "doModuleRequire %s, buffer is empty!\n", path.c_str());
        std::fflush(stderr);
        return false;
    }
    // The second lookup, now with the final full path. Without it a module reached through a
    // relative path would be evaluated again on each request.
    const auto cached = __moduleCache.find(fullPath);
    if (cached != __moduleCache.end()) {
        if (ret != nullptr) {
            *ret = cached->second;
        }
        return true;
    }
    // Follows the cache lookup, so only a module whose exports aren't stored yet can be refused as
    // circular.
    if (g_modulesLoading.count(fullPath) != 0) {
        std::fprintf(stderr, "doModuleRequire %s, circular load of a module still being evaluated!\n", path.c_str());
        std::fflush(stderr);
        return false;
    }
    return evaluateModule(fullPath, source, ret);
}

// ---- debugger and extend -----------------------------------------------------------------------

bool jsb_enable_debugger(const std::string& debuggerServerAddr, uint32_t port, bool isWaitForConnect) {
    if (debuggerServerAddr.empty() || port == 0) {
        return false;
    }
    se::ScriptEngine::getInstance()->enableDebugger(debuggerServerAddr.c_str(), port, isWaitForConnect);
    return true;
}

namespace {

// obj[name] when it exists and is an object.
bool objectProperty(se::Object* obj, const char* name, se::Value* out) {
    return obj->getProperty(name, out) && out->isObject();
}

} // namespace

// Copies cc.Class.extend onto ns.clsName, so that script classes can derive from a native one. The
// lookups run from left to right and stop at the first miss, which is why each toObject call works
// on a value already checked to be an object. Nothing is changed when one of them fails.
bool jsb_set_extend_property(const char* ns, const char* clsName) {
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    se::Value nsVal, ccVal, classVal, extendVal, targetVal;
    if (!objectProperty(global, ns, &nsVal) || !objectProperty(global, "cc", &ccVal) ||
        !objectProperty(ccVal.toObject(), "Class", &classVal) ||
        !objectProperty(classVal.toObject(), "extend", &extendVal) || !extendVal.toObject()->isFunction() ||
        !objectProperty(nsVal.toObject(), clsName, &targetVal)) {
        return false;
    }
    return targetVal.toObject()->setProperty("extend", extendVal);
}

void jsb_set_application_actions(std::function<void()> restart, std::function<void()> close) {
    g_restartAction = std::move(restart);
    g_closeAction = std::move(close);
}

void jsb_set_performance_clock(std::function<double()> millisecondsNow) { g_performanceClock = std::move(millisecondsNow); }

// ---- binding functions -------------------------------------------------------------------------

static bool require(se::State& s) {
    const auto& args = s.args();
    if (args.empty() || !args[0].isString() || args[0].toString().empty()) {
        return false;
    }
    // The script's result is written straight into the return value of the call.
    return jsb_run_script(args[0].toString(), &s.rval());
}
SE_FUNC_ENTRY(require)

static bool moduleRequire(se::State& s) {
    const auto& args = s.args();
    if (args.size() < 2 || !args[0].isString() || !args[1].isString()) {
        return false;
    }
    return doModuleRequire(args[0].toString(), &s.rval(), args[1].toString());
}
SE_FUNC_ENTRY(moduleRequire)

static bool jsc_garbageCollect(se::State&) {
    se::ScriptEngine::getInstance()->garbageCollect();
    return true;
}
SE_FUNC_ENTRY(jsc_garbageCollect)

static bool jsc_dumpNativePtrToSeObjectMap(se::State&) {
    velamo::log(">>> total: %d, Dump (native -> jsobj) map begin", static_cast<int>(se::NativePtrToObjectMap::size()));
    std::vector<NamePtrStruct> entries;
    if (const auto* map = se::NativePtrToObjectMap::instance()) {
        for (const auto& entry : *map) {
            const se::Class* cls = entry.second->_getClass();
            // An object without a class gets an empty name, because the comparison and the "%s"
            // below need a valid string. Such entries sort to the front.
            entries.push_back({cls != nullptr ? cls->getName() : "", entry.first});
        }
    }
    // The pairs are copied out of the map and sorted by class name, so that objects of one class
    // stand together in the log.
    std::sort(entries.begin(), entries.end(),
              [](const NamePtrStruct& a, const NamePtrStruct& b) { return lessIgnoringCase(a.name, b.name); });
    for (const NamePtrStruct& entry : entries) {
        velamo::log("%s: %p", entry.name, entry.ptr);
    }
    velamo::log(">>> total: %d, nonRefMap: %d, Dump (native -> jsobj) map end",
                static_cast<int>(se::NativePtrToObjectMap::size()),
                static_cast<int>(se::NonRefNativePtrCreatedByCtorMap::size()));
    return true;
}
SE_FUNC_ENTRY(jsc_dumpNativePtrToSeObjectMap)

static bool JSBCore_platform(se::State& s) {
    s.rval().setInt32(platformNumber());
    return true;
}
SE_FUNC_ENTRY(JSBCore_platform)

static bool JSBCore_os(se::State& s) {
    s.rval().setString("iOS");
    return true;
}
SE_FUNC_ENTRY(JSBCore_os)

static bool JSB_getOSVersion(se::State& s) {
    s.rval().setString(shim::DeviceConfiguration::current().systemVersion);
    return true;
}
SE_FUNC_ENTRY(JSB_getOSVersion)

static bool JSBCore_getCurrentLanguage(se::State& s) {
    const int number = currentLanguageNumber();
    // The range check guards the table access should the two language tables ever differ in
    // length.
    s.rval().setString(number >= 0 && number < static_cast<int>(std::size(kLanguageAnswers)) ? kLanguageAnswers[number]
                                                                                             : "unknown");
    return true;
}
SE_FUNC_ENTRY(JSBCore_getCurrentLanguage)

static bool JSBCore_getCurrentLanguageCode(se::State& s) {
    s.rval().setString(currentLanguageCode());
    return true;
}
SE_FUNC_ENTRY(JSBCore_getCurrentLanguageCode)

static bool JSBCore_version(se::State&) { return true; }
SE_FUNC_ENTRY(JSBCore_version)

static bool JSB_core_restartVM(se::State&) {
    if (g_restartAction) {
        g_restartAction();
    }
    return true;
}
SE_FUNC_ENTRY(JSB_core_restartVM)

// Cleaning a single script is not supported.
static bool JSB_cleanScript(se::State&) { return false; }
SE_FUNC_ENTRY(JSB_cleanScript)

static bool JSB_isObjectValid(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 1) {
        SE_REPORT_ERROR("Invalid number of arguments: %d. Expecting: 1", static_cast<int>(args.size()));
        return false;
    }
    void* nativePtr = nullptr;
    // The conversion result is not looked at: the pointer starts as null, and the answer rests on
    // whether it was set.
    seval_to_native_ptr(args[0], &nativePtr);
    s.rval().setBoolean(nativePtr != nullptr);
    return true;
}
SE_FUNC_ENTRY(JSB_isObjectValid)

static bool JSB_closeWindow(se::State&) {
    if (g_closeAction) {
        g_closeAction();
    }
    // Also reached when a close action was set and returns, so control does not go back to the
    // script.
    std::exit(0);
}
SE_FUNC_ENTRY(JSB_closeWindow)

static bool js_performance_now(se::State& s) {
    if (g_performanceClock) {
        s.rval().setNumber(g_performanceClock());
        return true;
    }
    const auto elapsed = std::chrono::steady_clock::now() - se::ScriptEngine::getInstance()->getStartTime();
    // Counted in whole microseconds and then scaled, which keeps fractions of a millisecond: 1500
    // microseconds give 1.5.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    s.rval().setNumber(static_cast<double>(micros) * 0.001);
    return true;
}
SE_FUNC_ENTRY(js_performance_now)

// ---- registration ------------------------------------------------------------------------------

bool getOrCreatePlainObject_r(const char* name, se::Object* parent, se::Object** ret) {
    // In both branches the caller ends up owing one decRef: an existing object gets an extra
    // reference here, while a new one hands over the reference it was created with.
    assert(parent != nullptr && ret != nullptr);
    se::Value value;
    if (parent->getProperty(name, &value) && value.isObject()) {
        *ret = value.toObject();
        (*ret)->incRef();
        return true;
    }
    *ret = se::Object::createPlainObject();
    parent->setProperty(name, se::Value(*ret));
    return true;
}

namespace {

void createGLObject(se::Object* global) {
    se::Class* cls = se::Class::create("WebGLRenderingContext", global, nullptr, nullptr);
    cls->install();
    // Drops the reference held from an earlier registration before the pointer is overwritten, as
    // nothing else would release it.
    if (__glObj != nullptr) {
        __glObj->decRef();
        __glObj = nullptr;
    }
    __glObj = se::Object::createObjectWithClass(cls);
    global->setProperty("__gl", se::Value(__glObj));
}

void addCleanupHooks() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Runs while the engine still works. Giving up the pool first stops this code from keeping the
    // threads alive, and clearing the autorelease pool then releases objects waiting there.
    engine->addBeforeCleanupHook([]() {
        g_threadPool.reset();
        velamo::PoolManager::getInstance()->getCurrentPool()->clear();
    });
    // Releases what was held for the VM that has ended. The pointers are set to null so that the
    // next registration doesn't release them a second time.
    engine->addAfterCleanupHook([]() {
        velamo::PoolManager::getInstance()->getCurrentPool()->clear();
        __moduleCache.clear();
        g_modulesLoading.clear();
        if (__jsbObj != nullptr) {
            __jsbObj->decRef();
            __jsbObj = nullptr;
        }
        if (__glObj != nullptr) {
            __glObj->decRef();
            __glObj = nullptr;
        }
    });
}

} // namespace

// Run once for each VM. The pool has to be made before the image functions receive it, and
// __jsbObj has to exist before functions are defined on it. The cleanup hooks added at the end
// undo this state, so a new VM starts with an empty module cache.
bool jsb_register_global_variables(se::Object* global) {
    g_threadPool = velamo::ThreadPool::newFixedThreadPool(3);

    defineFunctions(global, {{"require", requireRegistry}, {"requireModule", moduleRequireRegistry}});

    if (__jsbObj != nullptr) {
        __jsbObj->decRef();
        __jsbObj = nullptr;
    }
    // Takes over a jsb object that an earlier registration, such as the one for onError, may have
    // put on the global object, and keeps its functions.
    getOrCreatePlainObject_r("jsb", global, &__jsbObj);
    createGLObject(global);
    defineFunctions(__jsbObj, {{"garbageCollect", jsc_garbageCollectRegistry},
                               {"dumpNativePtrToSeObjectMap", jsc_dumpNativePtrToSeObjectMapRegistry}});
    jsb_register_image_functions(__jsbObj, g_threadPool);
    jsb_register_ui_functions(__jsbObj);

    defineFunctions(global, {{"__getPlatform", JSBCore_platformRegistry},
                             {"__getOS", JSBCore_osRegistry},
                             {"__getOSVersion", JSB_getOSVersionRegistry},
                             {"__getCurrentLanguage", JSBCore_getCurrentLanguageRegistry},
                             {"__getCurrentLanguageCode", JSBCore_getCurrentLanguageCodeRegistry},
                             {"__getVersion", JSBCore_versionRegistry},
                             {"__restartVM", JSB_core_restartVMRegistry},
                             {"__cleanScript", JSB_cleanScriptRegistry},
                             {"__isObjectValid", JSB_isObjectValidRegistry},
                             {"close", JSB_closeWindowRegistry}});

    // The handle gives up its own reference at the end of the function; the property on the global
    // object keeps performance reachable.
    se::HandleObject performance(se::Object::createPlainObject());
    performance->defineFunction("now", js_performance_nowRegistry);
    global->setProperty("performance", se::Value(performance.get()));

    addCleanupHooks();
    return true;
}
