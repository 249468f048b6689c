/*
 * Binds the file services and the plist parser to script classes and holds the entry point that
 * installs the engine module's classes on the global jsb object. Most FileUtils methods are
 * wrapped directly by the binding macros; the ones written by hand choose between overloads, limit
 * what a script may change, or hand out the shared instance. FileUtils objects in script refer to
 * an instance owned by native code, and a check on each bound call's object compares it with the
 * current instance. register_all_engine finds or creates jsb first and then passes it to the
 * single register functions, some of which belong to the canvas, device and label bindings.
 */
#include "jsb_velamo_auto.h"

#include "platform/FileUtils.h"
#include "platform/SAXParser.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_device_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_label_renderer_auto.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"

#include <algorithm>

// Null until the matching register function has stored the installed class and its prototype.
se::Object* __jsb_velamo_FileUtils_proto = nullptr;
se::Class* __jsb_velamo_FileUtils_class = nullptr;
se::Object* __jsb_velamo_SAXParser_proto = nullptr;
se::Class* __jsb_velamo_SAXParser_class = nullptr;

namespace jsb {

// A script object still bound to an instance that was replaced must not reach it.
template <>
struct BoundInstance<velamo::FileUtils> {
    // Compares addresses without reading through the pointer, so the test also works for an
    // instance that has already been deleted.
    static bool usable(velamo::FileUtils* native) { return native == velamo::FileUtils::getInstance(); }
};

} // namespace jsb

namespace {

using velamo::FileUtils;

// The size comes from the script: never let the parser read past the text.
velamo::ValueMap getValueMapFromText(FileUtils* self, const std::string& text, int32_t size) {
    // The cap comes before the cast: a text of 3,000,000,000 bytes would not fit int32_t and could
    // turn negative, and std::clamp has undefined behaviour when its upper bound lies below the
    // lower one.
    const int32_t available = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    // For a text of 10 bytes, a size of 4 stays 4, 50 becomes 10 and −3 becomes 0. The limit
    // counts the bytes of the std::string, which can differ from the length a script sees when the
    // text isn't plain ASCII.
    return self->getValueMapFromData(text.data(), std::clamp<int32_t>(size, 0, available));
}

// Expects two or three names and doesn't check this itself. The caller has refused other counts,
// and with fewer than two the indexing would run past the vector.
bool renameByPathsOrInDirectory(FileUtils* self, const std::vector<std::string>& names) {
    return names.size() == 2 ? self->renameFile(names[0], names[1]) : self->renameFile(names[0], names[1], names[2]);
}

} // namespace

// ---- FileUtils ---------------------------------------------------------------------------------

JSB_BIND_METHOD(js_engine_FileUtils_writeDataToFile, &FileUtils::writeDataToFile)
JSB_BIND_METHOD(js_engine_FileUtils_fullPathForFilename, &FileUtils::fullPathForFilename)
JSB_BIND_METHOD(js_engine_FileUtils_getStringFromFile, &FileUtils::getStringFromFile)
JSB_BIND_METHOD(js_engine_FileUtils_removeFile, &FileUtils::removeFile)
JSB_BIND_METHOD(js_engine_FileUtils_getDataFromFile, &FileUtils::getDataFromFile)
JSB_BIND_METHOD(js_engine_FileUtils_isAbsolutePath, &FileUtils::isAbsolutePath)
JSB_BIND_METHOD(js_engine_FileUtils_normalizePath, &FileUtils::normalizePath)
JSB_BIND_METHOD(js_engine_FileUtils_getDefaultResourceRootPath, &FileUtils::getDefaultResourceRootPath)
JSB_BIND_METHOD(js_engine_FileUtils_loadFilenameLookupDictionaryFromFile, &FileUtils::loadFilenameLookupDictionaryFromFile)
JSB_BIND_METHOD(js_engine_FileUtils_isPopupNotify, &FileUtils::isPopupNotify)
JSB_BIND_METHOD(js_engine_FileUtils_getValueVectorFromFile, &FileUtils::getValueVectorFromFile)
JSB_BIND_METHOD(js_engine_FileUtils_getSearchPaths, &FileUtils::getSearchPaths)
JSB_BIND_METHOD(js_engine_FileUtils_getFileDir, &FileUtils::getFileDir)
JSB_BIND_METHOD(js_engine_FileUtils_writeToFile, &FileUtils::writeToFile)
JSB_BIND_METHOD(js_engine_FileUtils_getOriginalSearchPaths, &FileUtils::getOriginalSearchPaths)
JSB_BIND_METHOD(js_engine_FileUtils_listFiles, &FileUtils::listFiles)
JSB_BIND_METHOD(js_engine_FileUtils_getValueMapFromFile, &FileUtils::getValueMapFromFile)
JSB_BIND_METHOD(js_engine_FileUtils_getFileSize, &FileUtils::getFileSize)
JSB_BIND_METHOD(js_engine_FileUtils_getValueMapFromData, &getValueMapFromText)
JSB_BIND_METHOD(js_engine_FileUtils_removeDirectory, &FileUtils::removeDirectory)
JSB_BIND_METHOD(js_engine_FileUtils_setSearchPaths, &FileUtils::setSearchPaths)
JSB_BIND_METHOD(js_engine_FileUtils_writeStringToFile, &FileUtils::writeStringToFile)
JSB_BIND_METHOD(js_engine_FileUtils_setSearchResolutionsOrder, &FileUtils::setSearchResolutionsOrder)
JSB_BIND_METHOD_OPTIONAL(js_engine_FileUtils_addSearchResolutionsOrder, &FileUtils::addSearchResolutionsOrder, 1)
JSB_BIND_METHOD_OPTIONAL(js_engine_FileUtils_addSearchPath, &FileUtils::addSearchPath, 1)
JSB_BIND_METHOD(js_engine_FileUtils_writeValueVectorToFile, &FileUtils::writeValueVectorToFile)
JSB_BIND_METHOD(js_engine_FileUtils_isFileExist, &FileUtils::isFileExist)
JSB_BIND_METHOD(js_engine_FileUtils_purgeCachedEntries, &FileUtils::purgeCachedEntries)
JSB_BIND_METHOD(js_engine_FileUtils_fullPathFromRelativeFile, &FileUtils::fullPathFromRelativeFile)
JSB_BIND_METHOD(js_engine_FileUtils_getSuitableFOpen, &FileUtils::getSuitableFOpen)
JSB_BIND_METHOD(js_engine_FileUtils_writeValueMapToFile, &FileUtils::writeValueMapToFile)
JSB_BIND_METHOD(js_engine_FileUtils_getFileExtension, &FileUtils::getFileExtension)
JSB_BIND_METHOD(js_engine_FileUtils_setWritablePath, &FileUtils::setWritablePath)
JSB_BIND_METHOD(js_engine_FileUtils_setPopupNotify, &FileUtils::setPopupNotify)
JSB_BIND_METHOD(js_engine_FileUtils_isDirectoryExist, &FileUtils::isDirectoryExist)
JSB_BIND_METHOD(js_engine_FileUtils_setDefaultResourceRootPath, &FileUtils::setDefaultResourceRootPath)
JSB_BIND_METHOD(js_engine_FileUtils_getSearchResolutionsOrder, &FileUtils::getSearchResolutionsOrder)
JSB_BIND_METHOD(js_engine_FileUtils_createDirectory, &FileUtils::createDirectory)
JSB_BIND_METHOD(js_engine_FileUtils_getWritablePath, &FileUtils::getWritablePath)

// Two arguments rename by full paths, three rename inside the directory given first.
static bool js_engine_FileUtils_renameFile(se::State& s) {
    // Written by hand because renameFile is overloaded: its plain address would be ambiguous for
    // the binding macro, and the number of arguments has to pick the overload.
    const jsb::BindingSite site{"js_engine_FileUtils_renameFile", __FILE__, __LINE__};
    // A null result has already been reported by the helper, so the branch below just passes the
    // failure on.
    FileUtils* self = jsb::nativeThisOrReport<FileUtils>(s, site);
    if (self == nullptr) {
        return false;
    }
    const size_t argc = s.args().size();
    // Keeps the precondition of renameByPathsOrInDirectory, and comes before the vector is sized
    // from the count.
    if (argc != 2 && argc != 3) {
        SE_REPORT_ERROR("wrong number of arguments: %d", static_cast<int>(argc));
        return false;
    }
    // Sized up front, so the loop writes into strings that already exist and names[i] always
    // matches argument i.
    std::vector<std::string> names(argc);
    for (size_t i = 0; i < argc; ++i) {
        seval_to_std_string(s.args()[i], &names[i]);
    }
    // Two results are at work here. The outcome of the rename becomes the script's return value,
    // while the bool returned from this function tells whether that value could be stored. A
    // rename that fails therefore gives the script false and not an error.
    return boolean_to_seval(renameByPathsOrInDirectory(self, names), &s.rval());
}
SE_FUNC_ENTRY(js_engine_FileUtils_renameFile)

// Scripts may only confirm the current instance: replacing or dropping it would delete the
// process-wide object under worker threads that are still reading through it.
static bool js_engine_FileUtils_setDelegate(se::State& s) {
    const jsb::BindingSite site{"js_engine_FileUtils_setDelegate", __FILE__, __LINE__};
    // A static function has no bound object to look up, so checking starts with the argument
    // count. This also guards the read of args[0] further down.
    if (s.args().size() != 1) {
        jsb::reportArgumentCount(site, s.args().size(), 1);
        return false;
    }
    FileUtils* delegate = nullptr;
    if (!seval_to_native_ptr(s.args()[0], &delegate)) {
        jsb::reportBadArguments(site);
        return false;
    }
    // Null is refused by a test of its own, so that it is turned down even if there were no
    // current instance to compare with.
    if (delegate == nullptr || delegate != FileUtils::getInstance()) {
        jsb::reportPrecondition(site, "js_engine_FileUtils_setDelegate : only the current instance may be set from scripts");
        return false;
    }
    // Nothing is stored, since the delegate already is the current instance.
    // setDelegate(getInstance()) is accepted and changes nothing.
    return true;
}
SE_FUNC_ENTRY(js_engine_FileUtils_setDelegate)

static bool js_engine_FileUtils_getInstance(se::State& s) {
    const size_t argc = s.args().size();
    if (argc != 0) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(argc), 0);
        return false;
    }
    // Passes on the shared instance without recording it as made by a script constructor, the mark
    // that the finalizer below looks for before it deletes.
    return native_ptr_to_seval(FileUtils::getInstance(), &s.rval());
}
SE_FUNC_ENTRY(js_engine_FileUtils_getInstance)

// The instance belongs to native code; only objects made by a script constructor are deleted.
static bool js_velamo_FileUtils_finalize(se::State& s) {
    // The map is keyed by native address. An object that isn't found there was not made by a
    // script constructor, and its native side is left alone.
    auto it = se::NonRefNativePtrCreatedByCtorMap::find(s.nativeThisObject());
    if (it != se::NonRefNativePtrCreatedByCtorMap::end()) {
        // Erased before the delete, so the map doesn't keep the address of freed memory; a later
        // object at the same address could otherwise be mistaken for one that a script constructor
        // made.
        se::NonRefNativePtrCreatedByCtorMap::erase(it);
        delete static_cast<FileUtils*>(s.nativeThisObject());
    }
    return true;
}
SE_FINALIZE_ENTRY(js_velamo_FileUtils_finalize)

bool js_register_engine_FileUtils(se::Object* obj) {
    // No constructor callback is passed. Scripts get their object from the static getInstance
    // defined below.
    se::Class* cls = se::Class::create("FileUtils", obj, nullptr, nullptr);
    // The names are what scripts call and mostly match the native ones. The exception is
    // loadFilenameLookup, which runs loadFilenameLookupDictionaryFromFile. getValueMapFromData
    // goes through the adapter that limits the size, and renameFile through the handwritten
    // callback. A callback that has no row here can't be reached from script.
    const struct {
        const char* name;
        v8::FunctionCallback func;
    } methods[] = {
        {"writeDataToFile", js_engine_FileUtils_writeDataToFileRegistry},
        {"fullPathForFilename", js_engine_FileUtils_fullPathForFilenameRegistry},
        {"getStringFromFile", js_engine_FileUtils_getStringFromFileRegistry},
        {"removeFile", js_engine_FileUtils_removeFileRegistry},
        {"getDataFromFile", js_engine_FileUtils_getDataFromFileRegistry},
        {"isAbsolutePath", js_engine_FileUtils_isAbsolutePathRegistry},
        {"renameFile", js_engine_FileUtils_renameFileRegistry},
        {"normalizePath", js_engine_FileUtils_normalizePathRegistry},
        {"getDefaultResourceRootPath", js_engine_FileUtils_getDefaultResourceRootPathRegistry},
        {"loadFilenameLookup", js_engine_FileUtils_loadFilenameLookupDictionaryFromFileRegistry},
        {"isPopupNotify", js_engine_FileUtils_isPopupNotifyRegistry},
        {"getValueVectorFromFile", js_engine_FileUtils_getValueVectorFromFileRegistry},
        {"getSearchPaths", js_engine_FileUtils_getSearchPathsRegistry},
        {"getFileDir", js_engine_FileUtils_getFileDirRegistry},
        {"writeToFile", js_engine_FileUtils_writeToFileRegistry},
        {"getOriginalSearchPaths", js_engine_FileUtils_getOriginalSearchPathsRegistry},
        {"listFiles", js_engine_FileUtils_listFilesRegistry},
        {"getValueMapFromFile", js_engine_FileUtils_getValueMapFromFileRegistry},
        {"getFileSize", js_engine_FileUtils_getFileSizeRegistry},
        {"getValueMapFromData", js_engine_FileUtils_getValueMapFromDataRegistry},
        {"removeDirectory", js_engine_FileUtils_removeDirectoryRegistry},
        {"setSearchPaths", js_engine_FileUtils_setSearchPathsRegistry},
        {"writeStringToFile", js_engine_FileUtils_writeStringToFileRegistry},
        {"setSearchResolutionsOrder", js_engine_FileUtils_setSearchResolutionsOrderRegistry},
        {"addSearchResolutionsOrder", js_engine_FileUtils_addSearchResolutionsOrderRegistry},
        {"addSearchPath", js_engine_FileUtils_addSearchPathRegistry},
        {"writeValueVectorToFile", js_engine_FileUtils_writeValueVectorToFileRegistry},
        {"isFileExist", js_engine_FileUtils_isFileExistRegistry},
        {"purgeCachedEntries", js_engine_FileUtils_purgeCachedEntriesRegistry},
        {"fullPathFromRelativeFile", js_engine_FileUtils_fullPathFromRelativeFileRegistry},
        {"getSuitableFOpen", js_engine_FileUtils_getSuitableFOpenRegistry},
        {"writeValueMapToFile", js_engine_FileUtils_writeValueMapToFileRegistry},
        {"getFileExtension", js_engine_FileUtils_getFileExtensionRegistry},
        {"setWritablePath", js_engine_FileUtils_setWritablePathRegistry},
        {"setPopupNotify", js_engine_FileUtils_setPopupNotifyRegistry},
        {"isDirectoryExist", js_engine_FileUtils_isDirectoryExistRegistry},
        {"setDefaultResourceRootPath", js_engine_FileUtils_setDefaultResourceRootPathRegistry},
        {"getSearchResolutionsOrder", js_engine_FileUtils_getSearchResolutionsOrderRegistry},
        {"createDirectory", js_engine_FileUtils_createDirectoryRegistry},
        {"getWritablePath", js_engine_FileUtils_getWritablePathRegistry},
    };
    for (const auto& m : methods) {
        cls->defineFunction(m.name, m.func);
    }
    // These two stay out of the table because they belong to the class itself and not to its
    // instances, which takes a different define call.
    cls->defineStaticFunction("setDelegate", js_engine_FileUtils_setDelegateRegistry);
    cls->defineStaticFunction("getInstance", js_engine_FileUtils_getInstanceRegistry);
    cls->defineFinalizeFunction(js_velamo_FileUtils_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<FileUtils>(cls);
    __jsb_velamo_FileUtils_proto = cls->getProto();
    __jsb_velamo_FileUtils_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- PlistParser -------------------------------------------------------------------------------

namespace {

// Lets scripts pass an ordinary string where the parser wants a C string. The pointer comes from
// the std::string and is good only while that string lives unchanged, which covers the call.
bool initParser(velamo::SAXParser* self, const std::string& encoding) { return self->init(encoding.c_str()); }

} // namespace

JSB_BIND_METHOD(js_engine_SAXParser_init, &initParser)

bool js_register_engine_SAXParser(se::Object* obj) {
    // Scripts know the native SAXParser as PlistParser. No constructor or finalizer is given, so
    // this binding neither creates nor frees a parser.
    se::Class* cls = se::Class::create("PlistParser", obj, nullptr, nullptr);
    cls->defineFunction("init", js_engine_SAXParser_initRegistry);
    cls->install();
    JSBClassType::registerClass<velamo::SAXParser>(cls);
    __jsb_velamo_SAXParser_proto = cls->getProto();
    __jsb_velamo_SAXParser_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- registration ------------------------------------------------------------------------------

bool register_all_engine(se::Object* global) {
    se::Value jsbValue;
    // The type is checked as well as the presence: if jsb is missing, or is a number or undefined,
    // a new object takes its place. An existing object is kept together with whatever is already
    // on it.
    if (!global->getProperty("jsb", &jsbValue) || !jsbValue.isObject()) {
        // The handle ends with this block. By then the object has been set as a property of the
        // global object, which keeps it reachable.
        se::HandleObject created(se::Object::createPlainObject());
        jsbValue.setObject(created.get());
        global->setProperty("jsb", jsbValue);
    }
    // Taken from jsbValue, which stays in scope until the last register call has used the pointer.
    se::Object* ns = jsbValue.toObject();
    js_register_engine_CanvasGradient(ns);
    // Installs the class without init. That method comes from register_labelrenderer_ext, which
    // needs the prototype stored by this call and so has to run later.
    js_register_engine_LabelRenderer(ns);
    js_register_engine_CanvasRenderingContext2D(ns);
    js_register_engine_Device(ns);
    js_register_engine_SAXParser(ns);
    js_register_engine_FileUtils(ns);
    return true;
}
