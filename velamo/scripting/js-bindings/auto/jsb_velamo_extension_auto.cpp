/*
 * Binds the hot-update classes to script: the manager, its events and its manifests. Calls from
 * script go through callbacks made by the binding macros or written by hand where overloads,
 * ownership or script functions are involved. In the other direction, ExtensionScriptCallback sits
 * in a callback slot of the manager and turns a native call into a script call, then turns the
 * result back. A script object holds one reference to its native object, taken on construction or
 * in create and given back by the finalizer. register_all_extension installs the three classes on
 * the global jsb object.
 */
#include "jsb_velamo_extension_auto.h"

#include "AssetsManagerEx.h"
#include "Manifest.h"
#include "VLEventAssetsManagerEx.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <new>

// The pointers are null until registration. The class of AssetsManagerEx is also read at run time,
// when create builds a script object for a new manager.
se::Object* __jsb_velamo_extension_AssetsManagerEx_proto = nullptr;
se::Class* __jsb_velamo_extension_AssetsManagerEx_class = nullptr;
se::Object* __jsb_velamo_extension_EventAssetsManagerEx_proto = nullptr;
se::Class* __jsb_velamo_extension_EventAssetsManagerEx_class = nullptr;
se::Object* __jsb_velamo_extension_Manifest_proto = nullptr;
se::Class* __jsb_velamo_extension_Manifest_class = nullptr;

using velamo::extension::AssetsManagerEx;
using velamo::extension::EventAssetsManagerEx;
using velamo::extension::Manifest;
using velamo::extension::ManifestAsset;

namespace {

// One script function in a native callback slot of a manager: the manager's script object (not
// rooted) as `this`, the function rooted for as long as the closure lives.
class ExtensionScriptCallback {
public:
    // The flag false leaves the owner unrooted on purpose. The manager holds this closure, and the
    // owner's finalizer is what releases the manager; a rooted owner could not be collected while
    // the closure lives, so neither side would ever be freed.
    ExtensionScriptCallback(se::Object* owner, const se::Value& function) : _owner(owner, false), _function(function) {}

    // Form used for the verify callback. The three overloads of operator() let one closure type
    // serve all three slots, with the signature of the slot choosing the overload.
    bool operator()(const std::string& path, ManifestAsset asset) const {
        se::ScriptEngine::getInstance()->clearException();
        // Native code may get here without a script call around it, and V8 needs an open handle
        // scope for local handles. It is declared before the values, so they are destroyed first
        // and the scope closes last.
        se::AutoHandleScope scope;
        se::ValueArray args(2);
        std_string_to_seval(path, &args[0]);
        ManifestAsset_to_seval(asset, &args[1]);
        se::Value result = call(args);
        // Starts as a refusal, so an asset is not accepted where the conversion writes nothing.
        bool accepted = false;
        seval_to_boolean(result, &accepted);
        return accepted;
    }

    // Form used for the event callback. Whatever the script function returns is dropped, because
    // this slot returns void.
    void operator()(EventAssetsManagerEx* event) const {
        se::ScriptEngine::getInstance()->clearException();
        se::AutoHandleScope scope;
        se::ValueArray args(1);
        // The script gets an object that stands for the native event itself, not a copy of its
        // fields.
        native_ptr_to_seval(event, &args[0]);
        call(args);
    }

    // Form used for comparing two versions. The script function receives them in the same order as
    // the native caller passed them, and its number goes back unchanged.
    int operator()(const std::string& versionA, const std::string& versionB) const {
        se::ScriptEngine::getInstance()->clearException();
        se::AutoHandleScope scope;
        se::ValueArray args(2);
        std_string_to_seval(versionA, &args[0]);
        std_string_to_seval(versionB, &args[1]);
        se::Value result = call(args);
        // The answer when the script's result can't be read as an integer. The problem is
        // reported, but the native caller still gets a defined number, 0.
        int32_t compared = 0;
        if (!seval_to_int32(result, &compared)) {
            jsb::reportPrecondition({"operator()", __FILE__, __LINE__},
                                    "lambda function : Error processing return value with type int");
        }
        return compared;
    }

private:
    // Copies what it needs first: the call may replace this closure.
    se::Value call(se::ValueArray& args) const {
        // A script function may call the setter of the slot it runs from, and that can destroy
        // this closure together with its members. The local copies keep the function and its
        // `this` usable until the call returns.
        se::Value function = _function;
        se::Value owner = _owner;
        se::Value result;
        // From this line on no member is read, because the closure may be gone when the call comes
        // back. Without an owner object the function is called with a null `this`.
        if (!function.toObject()->call(args, owner.isObject() ? owner.toObject() : nullptr, &result)) {
            // An exception in the script function stops here: it is cleared and the result becomes
            // undefined, so native code goes on and the overloads above still have a value to
            // convert.
            se::ScriptEngine::getInstance()->clearException();
            result.setUndefined();
        }
        return result;
    }

    se::Value _owner;
    se::Value _function;
};

// The order matters: the value is asked for its object only after it is known to hold one, so
// numbers, null or undefined simply give false.
bool isFunction(const se::Value& value) { return value.isObject() && value.toObject()->isFunction(); }

// Expects a value that has passed isFunction, since toObject is used here without a test.
ExtensionScriptCallback attachedCallback(se::State& s, const se::Value& function) {
    // Ties the function to the manager's script object, in addition to the root that the closure
    // keeps on it.
    s.thisObject()->attachObject(function.toObject());
    return ExtensionScriptCallback(s.thisObject(), function);
}

// Binding of the three callback setters: a function installs a closure, anything else clears it.
template <typename Callback, void (AssetsManagerEx::*Setter)(const Callback&)>
bool setCallback(se::State& s, const jsb::BindingSite& site) {
    // Exactly one argument is required, so clearing a slot takes an explicit value such as null; a
    // call without arguments is refused. On null the helper has dealt with the error, and args[0]
    // is read only after this check.
    AssetsManagerEx* native = jsb::nativeThisWithArgs<AssetsManagerEx>(s, site, 1);
    if (native == nullptr) {
        return false;
    }
    // Both arms of the conditional below are spelled as Callback, because the closure and an empty
    // callback are different types. setEventCallback(f) installs a closure around f, while
    // setEventCallback(null) passes Callback() and so empties the slot.
    const se::ValueArray& args = s.args();
    (native->*Setter)(isFunction(args[0]) ? Callback(attachedCallback(s, args[0])) : Callback());
    return true;
}

// Hands the binding macro a plain int32_t to convert instead of the native event code type. The
// event constructor below does the reverse.
int32_t eventCodeOf(EventAssetsManagerEx* event) { return event->getEventCode(); }

// A script object owns one reference of its hot-update object.
template <typename T>
bool releaseBound(se::State& s) {
    // The reference is released and the object not deleted, because native code may hold further
    // references to it. The cast is unchecked, so T has to be the type that this class's
    // constructor stored as private data.
    static_cast<T*>(s.nativeThisObject())->release();
    return true;
}

} // namespace

// ---- AssetsManager ------------------------------------------------------------------------------

static bool js_velamo_extension_AssetsManagerEx_finalize(se::State& s) { return releaseBound<AssetsManagerEx>(s); }
SE_FINALIZE_ENTRY(js_velamo_extension_AssetsManagerEx_finalize)

static bool js_extension_AssetsManagerEx_constructor(se::State& s) {
    // Takes two or three arguments; the third, if present, is the compare function. Written by
    // hand because the count picks the native constructor and the function has to be wrapped in a
    // closure.
    const se::ValueArray& args = s.args();
    if (args.size() != 2 && args.size() != 3) {
        SE_REPORT_ERROR("wrong number of arguments: %d", static_cast<int>(args.size()));
        return false;
    }
    std::string manifestUrl;
    std::string storagePath;
    seval_to_std_string(args[0], &manifestUrl);
    seval_to_std_string(args[1], &storagePath);
    AssetsManagerEx* native = nullptr;
    if (args.size() == 3) {
        // The compare function is attached before the manager exists: construction already uses it.
        AssetsManagerEx::VersionCompareHandle handle;
        // A third argument that is not a function leaves the handle empty. The three-argument
        // constructor is still the one that runs.
        if (isFunction(args[2])) {
            // Attaching uses the script object alone, so it works at this point although no native
            // manager is bound to it yet.
            handle = attachedCallback(s, args[2]);
        }
        native = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath, handle);
    } else {
        native = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    }
    if (native == nullptr) {
        return false;
    }
    // The reference that comes with the new object passes to the script object, so there is no
    // retain here; the finalizer gives it back through releaseBound.
    s.thisObject()->setPrivateData(native);
    return true;
}
SE_CTOR_ENTRY(js_extension_AssetsManagerEx_constructor, __jsb_velamo_extension_AssetsManagerEx_class,
              js_velamo_extension_AssetsManagerEx_finalize)

static bool js_extension_AssetsManagerEx_create(se::State& s) {
    const jsb::BindingSite site{"js_extension_AssetsManagerEx_create", __FILE__, __LINE__};
    const se::ValueArray& args = s.args();
    // Unlike the constructor, this accepts no compare function. A script that wants one sets it
    // afterwards with setVersionCompareHandle.
    if (args.size() != 2) {
        jsb::reportArgumentCount(site, args.size(), 2);
        return false;
    }
    std::string manifestUrl;
    std::string storagePath;
    seval_to_std_string(args[0], &manifestUrl);
    seval_to_std_string(args[1], &storagePath);
    AssetsManagerEx* native = AssetsManagerEx::create(manifestUrl, storagePath);
    // Checked before the retain and before a script object exists, so nothing has to be undone on
    // this path.
    if (native == nullptr) {
        return false;
    }
    // Takes the reference that the script object's finalizer will release. Without it, that
    // release would give up a reference belonging to someone else, and the manager could be
    // destroyed while still in use.
    native->retain();
    // Needs the class global, so registration must have finished. The native object is bound by
    // hand on the next line, as it already exists and must not be constructed a second time.
    se::Object* obj = se::Object::createObjectWithClass(__jsb_velamo_extension_AssetsManagerEx_class);
    obj->setPrivateData(native);
    s.rval().setObject(obj);
    return true;
}
SE_FUNC_ENTRY(js_extension_AssetsManagerEx_create)

static bool js_extension_AssetsManagerEx_loadLocalManifest(se::State& s) {
    const jsb::BindingSite site{"js_extension_AssetsManagerEx_loadLocalManifest", __FILE__, __LINE__};
    AssetsManagerEx* native = jsb::nativeThisOrReport<AssetsManagerEx>(s, site);
    if (native == nullptr) {
        return false;
    }
    const se::ValueArray& args = s.args();
    std::string path;
    // One argument is taken as a path. The count is tested first, so args[0] is read only when it
    // was given. The value returned to the script is the native result, so a manifest that fails
    // to load gives false and not an error.
    if (args.size() == 1 && seval_to_std_string(args[0], &path)) {
        return boolean_to_seval(native->loadLocalManifest(path), &s.rval());
    }
    // Two arguments mean a manifest object followed by a path. Using path again is fine, because
    // the counts exclude each other and the first conversion can't have run.
    Manifest* manifest = nullptr;
    if (args.size() == 2 && seval_to_native_ptr(args[0], &manifest) && seval_to_std_string(args[1], &path)) {
        return boolean_to_seval(native->loadLocalManifest(manifest, path), &s.rval());
    }
    // Also reached when the count fits but a conversion failed, for example one argument that
    // can't be read as a string; the message then gives the count 1.
    SE_REPORT_ERROR("wrong number of arguments: %d", static_cast<int>(args.size()));
    return false;
}
SE_FUNC_ENTRY(js_extension_AssetsManagerEx_loadLocalManifest)

static bool js_extension_AssetsManagerEx_setVerifyCallback(se::State& s) {
    // VerifyCallback selects the overload of the closure that takes a path and an asset and
    // returns bool. The setter is a template argument, so the three setters share a single
    // implementation.
    return setCallback<AssetsManagerEx::VerifyCallback, &AssetsManagerEx::setVerifyCallback>(
        s, {"js_extension_AssetsManagerEx_setVerifyCallback", __FILE__, __LINE__});
}
SE_FUNC_ENTRY(js_extension_AssetsManagerEx_setVerifyCallback)

static bool js_extension_AssetsManagerEx_setEventCallback(se::State& s) {
    // EventCallback selects the overload that takes the event pointer and returns nothing.
    return setCallback<AssetsManagerEx::EventCallback, &AssetsManagerEx::setEventCallback>(
        s, {"js_extension_AssetsManagerEx_setEventCallback", __FILE__, __LINE__});
}
SE_FUNC_ENTRY(js_extension_AssetsManagerEx_setEventCallback)

static bool js_extension_AssetsManagerEx_setVersionCompareHandle(se::State& s) {
    // VersionCompareHandle selects the overload with two strings and an int result. This replaces
    // a function given to the constructor, or adds one to a manager that came from create.
    return setCallback<AssetsManagerEx::VersionCompareHandle, &AssetsManagerEx::setVersionCompareHandle>(
        s, {"js_extension_AssetsManagerEx_setVersionCompareHandle", __FILE__, __LINE__});
}
SE_FUNC_ENTRY(js_extension_AssetsManagerEx_setVersionCompareHandle)

JSB_BIND_METHOD(js_extension_AssetsManagerEx_getDownloadedFiles, &AssetsManagerEx::getDownloadedFiles)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getState, &AssetsManagerEx::getState)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getMaxConcurrentTask, &AssetsManagerEx::getMaxConcurrentTask)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getTotalFiles, &AssetsManagerEx::getTotalFiles)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_loadRemoteManifest, &AssetsManagerEx::loadRemoteManifest)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_checkUpdate, &AssetsManagerEx::checkUpdate)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getTotalBytes, &AssetsManagerEx::getTotalBytes)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getStoragePath, &AssetsManagerEx::getStoragePath)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_update, &AssetsManagerEx::update)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_setMaxConcurrentTask, &AssetsManagerEx::setMaxConcurrentTask)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getDownloadedBytes, &AssetsManagerEx::getDownloadedBytes)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getLocalManifest, &AssetsManagerEx::getLocalManifest)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_getRemoteManifest, &AssetsManagerEx::getRemoteManifest)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_prepareUpdate, &AssetsManagerEx::prepareUpdate)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_downloadFailedAssets, &AssetsManagerEx::downloadFailedAssets)
JSB_BIND_METHOD(js_extension_AssetsManagerEx_isResuming, &AssetsManagerEx::isResuming)

bool js_register_extension_AssetsManagerEx(se::Object* obj) {
    // Scripts see the class as AssetsManager, without the Ex of the native name.
    se::Class* cls = se::Class::create("AssetsManager", obj, nullptr, js_extension_AssetsManagerEx_constructorRegistry);
    cls->defineFunction("getDownloadedFiles", js_extension_AssetsManagerEx_getDownloadedFilesRegistry);
    cls->defineFunction("getState", js_extension_AssetsManagerEx_getStateRegistry);
    cls->defineFunction("getMaxConcurrentTask", js_extension_AssetsManagerEx_getMaxConcurrentTaskRegistry);
    cls->defineFunction("getTotalFiles", js_extension_AssetsManagerEx_getTotalFilesRegistry);
    cls->defineFunction("loadRemoteManifest", js_extension_AssetsManagerEx_loadRemoteManifestRegistry);
    cls->defineFunction("checkUpdate", js_extension_AssetsManagerEx_checkUpdateRegistry);
    cls->defineFunction("getTotalBytes", js_extension_AssetsManagerEx_getTotalBytesRegistry);
    // The three callback setters and loadLocalManifest lead to handwritten functions, the other
    // instance methods to macro bindings; scripts can't tell the difference.
    cls->defineFunction("setVerifyCallback", js_extension_AssetsManagerEx_setVerifyCallbackRegistry);
    cls->defineFunction("getStoragePath", js_extension_AssetsManagerEx_getStoragePathRegistry);
    cls->defineFunction("update", js_extension_AssetsManagerEx_updateRegistry);
    cls->defineFunction("setEventCallback", js_extension_AssetsManagerEx_setEventCallbackRegistry);
    cls->defineFunction("setVersionCompareHandle", js_extension_AssetsManagerEx_setVersionCompareHandleRegistry);
    cls->defineFunction("setMaxConcurrentTask", js_extension_AssetsManagerEx_setMaxConcurrentTaskRegistry);
    cls->defineFunction("getDownloadedBytes", js_extension_AssetsManagerEx_getDownloadedBytesRegistry);
    cls->defineFunction("getLocalManifest", js_extension_AssetsManagerEx_getLocalManifestRegistry);
    cls->defineFunction("loadLocalManifest", js_extension_AssetsManagerEx_loadLocalManifestRegistry);
    cls->defineFunction("getRemoteManifest", js_extension_AssetsManagerEx_getRemoteManifestRegistry);
    cls->defineFunction("prepareUpdate", js_extension_AssetsManagerEx_prepareUpdateRegistry);
    cls->defineFunction("downloadFailedAssets", js_extension_AssetsManagerEx_downloadFailedAssetsRegistry);
    cls->defineFunction("isResuming", js_extension_AssetsManagerEx_isResumingRegistry);
    // Defined on the class, since it is called before there is a manager object.
    cls->defineStaticFunction("create", js_extension_AssetsManagerEx_createRegistry);
    cls->defineFinalizeFunction(js_velamo_extension_AssetsManagerEx_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<AssetsManagerEx>(cls);
    __jsb_velamo_extension_AssetsManagerEx_proto = cls->getProto();
    // Read by create each time it builds a script object, so it has to be set before a script can
    // call that function.
    __jsb_velamo_extension_AssetsManagerEx_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- EventAssetsManager -------------------------------------------------------------------------

static bool js_velamo_extension_EventAssetsManagerEx_finalize(se::State& s) {
    // Gives up the script object's reference; the event itself lives on if native code still holds
    // one.
    return releaseBound<EventAssetsManagerEx>(s);
}
SE_FINALIZE_ENTRY(js_velamo_extension_EventAssetsManagerEx_finalize)

static bool js_extension_EventAssetsManagerEx_constructor(se::State& s) {
    const jsb::BindingSite site{"js_extension_EventAssetsManagerEx_constructor", __FILE__, __LINE__};
    const se::ValueArray& args = s.args();
    // Reading past the arguments given is refused.
    if (args.size() != 3) {
        jsb::reportArgumentCount(site, args.size(), 3);
        return false;
    }
    std::string eventName;
    AssetsManagerEx* manager = nullptr;
    int32_t code = 0;
    // All three conversions run, whatever the earlier ones gave, because each later one stands to
    // the left of &&. A bad name with a good manager and code still ends as false.
    bool ok = seval_to_std_string(args[0], &eventName);
    ok = jsb::Converter<AssetsManagerEx*>::fromScript(args[1], &manager) && ok;
    ok = seval_to_int32(args[2], &code) && ok;
    if (!ok) {
        jsb::reportBadArguments(site);
        return false;
    }
    // The code arrives as a plain number, the same form in which getEventCode hands it to scripts.
    const auto eventCode = static_cast<EventAssetsManagerEx::EventCode>(code);
    auto* native = new (std::nothrow) EventAssetsManagerEx(eventName, manager, eventCode);
    if (native == nullptr) {
        return false;
    }
    // Passes the reference from construction to the script object, as for the manager; the
    // finalizer releases it.
    s.thisObject()->setPrivateData(native);
    return true;
}
SE_CTOR_ENTRY(js_extension_EventAssetsManagerEx_constructor, __jsb_velamo_extension_EventAssetsManagerEx_class,
              js_velamo_extension_EventAssetsManagerEx_finalize)

JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getAssetsManagerEx, &EventAssetsManagerEx::getAssetsManagerEx)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getDownloadedFiles, &EventAssetsManagerEx::getDownloadedFiles)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getTotalFiles, &EventAssetsManagerEx::getTotalFiles)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getAssetId, &EventAssetsManagerEx::getAssetId)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getTotalBytes, &EventAssetsManagerEx::getTotalBytes)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getCURLECode, &EventAssetsManagerEx::getCURLECode)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getMessage, &EventAssetsManagerEx::getMessage)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getCURLMCode, &EventAssetsManagerEx::getCURLMCode)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getDownloadedBytes, &EventAssetsManagerEx::getDownloadedBytes)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getPercentByFile, &EventAssetsManagerEx::getPercentByFile)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getEventCode, &eventCodeOf)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_getPercent, &EventAssetsManagerEx::getPercent)
JSB_BIND_METHOD(js_extension_EventAssetsManagerEx_isResuming, &EventAssetsManagerEx::isResuming)

bool js_register_extension_EventAssetsManagerEx(se::Object* obj) {
    // Named without Ex for scripts, like the manager class. The method getAssetsManagerEx keeps
    // the suffix, so the two spellings meet in script code.
    se::Class* cls =
        se::Class::create("EventAssetsManager", obj, nullptr, js_extension_EventAssetsManagerEx_constructorRegistry);
    cls->defineFunction("getAssetsManagerEx", js_extension_EventAssetsManagerEx_getAssetsManagerExRegistry);
    cls->defineFunction("getDownloadedFiles", js_extension_EventAssetsManagerEx_getDownloadedFilesRegistry);
    cls->defineFunction("getTotalFiles", js_extension_EventAssetsManagerEx_getTotalFilesRegistry);
    cls->defineFunction("getAssetId", js_extension_EventAssetsManagerEx_getAssetIdRegistry);
    cls->defineFunction("getTotalBytes", js_extension_EventAssetsManagerEx_getTotalBytesRegistry);
    cls->defineFunction("getCURLECode", js_extension_EventAssetsManagerEx_getCURLECodeRegistry);
    cls->defineFunction("getMessage", js_extension_EventAssetsManagerEx_getMessageRegistry);
    cls->defineFunction("getCURLMCode", js_extension_EventAssetsManagerEx_getCURLMCodeRegistry);
    cls->defineFunction("getDownloadedBytes", js_extension_EventAssetsManagerEx_getDownloadedBytesRegistry);
    cls->defineFunction("getPercentByFile", js_extension_EventAssetsManagerEx_getPercentByFileRegistry);
    // Goes through eventCodeOf, so the script receives a number.
    cls->defineFunction("getEventCode", js_extension_EventAssetsManagerEx_getEventCodeRegistry);
    cls->defineFunction("getPercent", js_extension_EventAssetsManagerEx_getPercentRegistry);
    cls->defineFunction("isResuming", js_extension_EventAssetsManagerEx_isResumingRegistry);
    cls->defineFinalizeFunction(js_velamo_extension_EventAssetsManagerEx_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<EventAssetsManagerEx>(cls);
    __jsb_velamo_extension_EventAssetsManagerEx_proto = cls->getProto();
    __jsb_velamo_extension_EventAssetsManagerEx_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- Manifest -----------------------------------------------------------------------------------

static bool js_velamo_extension_Manifest_finalize(se::State& s) { return releaseBound<Manifest>(s); }
SE_FINALIZE_ENTRY(js_velamo_extension_Manifest_finalize)

static bool js_extension_Manifest_constructor(se::State& s) {
    // The argument count alone chooses the native constructor: two strings, one string or none.
    // The locals have neutral names because their meaning depends on which constructor receives
    // them.
    const se::ValueArray& args = s.args();
    std::string first;
    std::string second;
    Manifest* native = nullptr;
    if (args.size() == 2) {
        seval_to_std_string(args[0], &first);
        seval_to_std_string(args[1], &second);
        native = new (std::nothrow) Manifest(first, second);
    } else if (args.size() == 1) {
        seval_to_std_string(args[0], &first);
        native = new (std::nothrow) Manifest(first);
    } else if (args.empty()) {
        // Without arguments the one-string constructor runs with an empty string, so `new
        // Manifest()` and `new Manifest("")` build the object in the same way.
        native = new (std::nothrow) Manifest(std::string());
    } else {
        // Reached with three or more arguments, before anything has been allocated.
        SE_REPORT_ERROR("wrong number of arguments: %d", static_cast<int>(args.size()));
        return false;
    }
    // Shared by the three branches above, which all leave null in native when memory runs out.
    if (native == nullptr) {
        return false;
    }
    // The script object takes over the reference from construction, which its finalizer gives
    // back.
    s.thisObject()->setPrivateData(native);
    return true;
}
SE_CTOR_ENTRY(js_extension_Manifest_constructor, __jsb_velamo_extension_Manifest_class,
              js_velamo_extension_Manifest_finalize)

JSB_BIND_METHOD(js_extension_Manifest_getManifestRoot, &Manifest::getManifestRoot)
JSB_BIND_METHOD(js_extension_Manifest_setUpdating, &Manifest::setUpdating)
JSB_BIND_METHOD(js_extension_Manifest_getManifestFileUrl, &Manifest::getManifestFileUrl)
JSB_BIND_METHOD(js_extension_Manifest_isVersionLoaded, &Manifest::isVersionLoaded)
JSB_BIND_METHOD(js_extension_Manifest_parseFile, &Manifest::parseFile)
JSB_BIND_METHOD(js_extension_Manifest_isLoaded, &Manifest::isLoaded)
JSB_BIND_METHOD(js_extension_Manifest_getPackageUrl, &Manifest::getPackageUrl)
JSB_BIND_METHOD(js_extension_Manifest_isUpdating, &Manifest::isUpdating)
JSB_BIND_METHOD(js_extension_Manifest_getVersion, &Manifest::getVersion)
JSB_BIND_METHOD(js_extension_Manifest_parseJSONString, &Manifest::parseJSONString)
JSB_BIND_METHOD(js_extension_Manifest_getVersionFileUrl, &Manifest::getVersionFileUrl)
JSB_BIND_METHOD(js_extension_Manifest_getSearchPaths, &Manifest::getSearchPaths)

bool js_register_extension_Manifest(se::Object* obj) {
    se::Class* cls = se::Class::create("Manifest", obj, nullptr, js_extension_Manifest_constructorRegistry);
    cls->defineFunction("getManifestRoot", js_extension_Manifest_getManifestRootRegistry);
    cls->defineFunction("setUpdating", js_extension_Manifest_setUpdatingRegistry);
    cls->defineFunction("getManifestFileUrl", js_extension_Manifest_getManifestFileUrlRegistry);
    cls->defineFunction("isVersionLoaded", js_extension_Manifest_isVersionLoadedRegistry);
    cls->defineFunction("parseFile", js_extension_Manifest_parseFileRegistry);
    cls->defineFunction("isLoaded", js_extension_Manifest_isLoadedRegistry);
    cls->defineFunction("getPackageUrl", js_extension_Manifest_getPackageUrlRegistry);
    cls->defineFunction("isUpdating", js_extension_Manifest_isUpdatingRegistry);
    cls->defineFunction("getVersion", js_extension_Manifest_getVersionRegistry);
    cls->defineFunction("parseJSONString", js_extension_Manifest_parseJSONStringRegistry);
    cls->defineFunction("getVersionFileUrl", js_extension_Manifest_getVersionFileUrlRegistry);
    cls->defineFunction("getSearchPaths", js_extension_Manifest_getSearchPathsRegistry);
    // Pairs with the setPrivateData in the constructor: without a finalizer, the reference held by
    // a collected script object would never be released.
    cls->defineFinalizeFunction(js_velamo_extension_Manifest_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<Manifest>(cls);
    __jsb_velamo_extension_Manifest_proto = cls->getProto();
    __jsb_velamo_extension_Manifest_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

bool register_all_extension(se::Object* global) {
    se::Value jsbVal;
    // Same lookup as in register_all_engine, so the two can run in either order: the first creates
    // jsb and the second finds it and adds its classes. Anything under that name that is not an
    // object is replaced.
    if (!global->getProperty("jsb", &jsbVal) || !jsbVal.isObject()) {
        // Holds the new object just long enough for it to become a property of the global object,
        // which then keeps it reachable.
        se::HandleObject jsbObj(se::Object::createPlainObject());
        jsbVal.setObject(jsbObj.get());
        global->setProperty("jsb", jsbVal);
    }
    // jsbVal stays in scope over these calls, so the object pointer taken from it remains usable.
    // The classes all land on the same object.
    js_register_extension_AssetsManagerEx(jsbVal.toObject());
    js_register_extension_EventAssetsManagerEx(jsbVal.toObject());
    js_register_extension_Manifest(jsbVal.toObject());
    return true;
}
