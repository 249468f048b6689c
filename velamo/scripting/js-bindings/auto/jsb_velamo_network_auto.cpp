/*
 * Makes the native Downloader constructible from script. Registration puts the class on the jsb
 * object and publishes its prototype and class pointers, which are null until then. The
 * constructor creates the native instance, attaches it to the script object and records it in
 * NonRefNativePtrCreatedByCtorMap; the finalizer looks for that record to decide whether to
 * delete.
 */
#include "jsb_velamo_network_auto.h"

#include "network/VLDownloader.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_velamo_network_manual.h"

#include <new>

se::Object* __jsb_velamo_network_Downloader_proto = nullptr;
se::Class* __jsb_velamo_network_Downloader_class = nullptr;

using velamo::network::Downloader;
using velamo::network::DownloaderHints;

// The script object owns its downloader: only one made by this constructor is deleted.
static bool js_velamo_network_Downloader_finalize(se::State& s) {
    auto it = se::NonRefNativePtrCreatedByCtorMap::find(s.nativeThisObject());
    if (it != se::NonRefNativePtrCreatedByCtorMap::end()) {
        // The entry has to go together with the object: a later Downloader allocated at the same
        // address would otherwise match a stale record.
        se::NonRefNativePtrCreatedByCtorMap::erase(it);
        delete static_cast<Downloader*>(s.nativeThisObject());
    }
    return true;
}
SE_FINALIZE_ENTRY(js_velamo_network_Downloader_finalize)

static bool js_network_Downloader_constructor(se::State& s) {
    const se::ValueArray& args = s.args();
    Downloader* native = nullptr;
    if (args.empty()) {
        native = new (std::nothrow) Downloader();
    } else if (args.size() == 1) {
        DownloaderHints hints{};
        if (seval_to_DownloaderHints(args[0], &hints)) {
            native = new (std::nothrow) Downloader(hints);
        }
    }
    // Still null for more than one argument, for hints that fail to convert, and when the nothrow
    // allocation fails.
    if (native == nullptr) {
        SE_REPORT_ERROR("wrong number of arguments: %d", static_cast<int>(args.size()));
        return false;
    }
    // Runs before the instance is attached, so script never holds a Downloader that has not had
    // this call.
    native->confineFileTasksToDocuments();
    s.thisObject()->setPrivateData(native);
    se::NonRefNativePtrCreatedByCtorMap::emplace(native);
    return true;
}
SE_CTOR_ENTRY(js_network_Downloader_constructor, __jsb_velamo_network_Downloader_class,
              js_velamo_network_Downloader_finalize)

static bool js_network_Downloader_setOnTaskProgress(se::State& s) {
    return jsb::setDownloaderCallback(s, {"js_network_Downloader_setOnTaskProgress", __FILE__, __LINE__},
                                      jsb::DownloaderScriptCallback::Kind::Progress);
}
SE_FUNC_ENTRY(js_network_Downloader_setOnTaskProgress)

bool js_register_network_Downloader(se::Object* obj) {
    se::Class* cls = se::Class::create("Downloader", obj, nullptr, js_network_Downloader_constructorRegistry);
    cls->defineFunction("setOnTaskProgress", js_network_Downloader_setOnTaskProgressRegistry);
    cls->defineFinalizeFunction(js_velamo_network_Downloader_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<Downloader>(cls);
    __jsb_velamo_network_Downloader_proto = cls->getProto();
    __jsb_velamo_network_Downloader_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

bool register_all_network(se::Object* global) {
    se::Value jsbVal;
    // A jsb property that exists but is not an object is replaced by a new plain object; an
    // existing object is kept with its other properties.
    if (!global->getProperty("jsb", &jsbVal) || !jsbVal.isObject()) {
        se::HandleObject jsbObj(se::Object::createPlainObject());
        jsbVal.setObject(jsbObj.get());
        global->setProperty("jsb", jsbVal);
    }
    js_register_network_Downloader(jsbVal.toObject());
    return true;
}
