/*
 * Connects a native Downloader to script callbacks and lets script start file downloads. The
 * setters wrap a script function in a DownloaderScriptCallback, which the native side stores as a
 * std::function and calls with the task. Starting a task roots the Downloader's script object, and
 * the success or error callback gives that root up again. Progress calls leave the root alone,
 * because the task is still running.
 */
#include "jsb_velamo_network_manual.h"

#include "velamo/scripting/js-bindings/auto/jsb_velamo_network_auto.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

using velamo::network::DownloadTask;
using velamo::network::Downloader;

namespace jsb {

// The owner is the Downloader's script object and becomes this inside the script function.
DownloaderScriptCallback::DownloaderScriptCallback(se::Object* owner, const se::Value& function)
    : _owner(owner, false), _function(function) {}

// The three call operators differ in their parameters, and the std::function type of each native
// setter selects the matching one. This one reports progress and passes false, since more calls
// for the task may follow.
void DownloaderScriptCallback::operator()(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                                          int64_t totalBytesExpected) const {
    se::ScriptEngine::getInstance()->clearException();
    // Opened before any script value is made, so that the temporary handles are freed when the
    // method returns.
    se::AutoHandleScope scope;
    se::ValueArray args(4);
    DownloadTask_to_seval(task, &args[0]);
    longlong_to_seval(bytesReceived, &args[1]);
    longlong_to_seval(totalBytesReceived, &args[2]);
    longlong_to_seval(totalBytesExpected, &args[3]);
    call(args, false);
}

// Success ends the task, so the root taken when it started is given up after the call.
void DownloaderScriptCallback::operator()(const DownloadTask& task) const {
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    se::ValueArray args(1);
    DownloadTask_to_seval(task, &args[0]);
    call(args, true);
}

// An error ends the task as well. Script receives the task, both codes and the text, in that
// order.
void DownloaderScriptCallback::operator()(const DownloadTask& task, int errorCode, int errorCodeInternal,
                                          const std::string& errorStr) const {
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    se::ValueArray args(4);
    DownloadTask_to_seval(task, &args[0]);
    int32_to_seval(errorCode, &args[1]);
    int32_to_seval(errorCodeInternal, &args[2]);
    std_string_to_seval(errorStr, &args[3]);
    call(args, true);
}

void DownloaderScriptCallback::call(se::ValueArray& args, bool unrootOwner) const {
    se::Object* owner = _owner.isObject() ? _owner.toObject() : nullptr;
    // An exception thrown by the callback is cleared here, so that it does not disturb the next
    // call into script.
    if (!_function.toObject()->call(args, owner)) {
        se::ScriptEngine::getInstance()->clearException();
    }
    // Done after the script call, so that the owner stays alive while its function runs. Roots are
    // counted per task: with two downloads running there are two, and the end of the first leaves
    // one.
    if (unrootOwner && owner != nullptr) {
        owner->unroot();
    }
}

bool setDownloaderCallback(se::State& s, const BindingSite& site, DownloaderScriptCallback::Kind kind) {
    Downloader* native = nativeThisWithArgs<Downloader>(s, site, 1);
    if (native == nullptr) {
        return false;
    }
    const se::ValueArray& args = s.args();
    // Anything that is not a function, null for example, removes the callback: the setters below
    // then receive an empty std::function.
    const bool isFunction = args[0].isObject() && args[0].toObject()->isFunction();
    if (isFunction) {
        // Makes the function reachable from the Downloader object, so it is not collected while
        // only native code refers to it.
        s.thisObject()->attachObject(args[0].toObject());
    }
    switch (kind) {
    case DownloaderScriptCallback::Kind::Progress:
        native->setOnTaskProgress(isFunction ? DownloaderScriptCallback(s.thisObject(), args[0])
                                             : std::function<void(const DownloadTask&, int64_t, int64_t, int64_t)>());
        break;
    case DownloaderScriptCallback::Kind::FileSuccess:
        native->setOnFileTaskSuccess(isFunction ? DownloaderScriptCallback(s.thisObject(), args[0])
                                                : std::function<void(const DownloadTask&)>());
        break;
    case DownloaderScriptCallback::Kind::Error:
        native->setOnTaskError(isFunction ? DownloaderScriptCallback(s.thisObject(), args[0])
                                          : std::function<void(const DownloadTask&, int, int, const std::string&)>());
        break;
    }
    return true;
}

} // namespace jsb

static bool js_network_Downloader_setOnFileTaskSuccess(se::State& s) {
    return jsb::setDownloaderCallback(s, {"js_network_Downloader_setOnFileTaskSuccess", __FILE__, __LINE__},
                                      jsb::DownloaderScriptCallback::Kind::FileSuccess);
}
SE_FUNC_ENTRY(js_network_Downloader_setOnFileTaskSuccess)

static bool js_network_Downloader_setOnTaskError(se::State& s) {
    return jsb::setDownloaderCallback(s, {"js_network_Downloader_setOnTaskError", __FILE__, __LINE__},
                                      jsb::DownloaderScriptCallback::Kind::Error);
}
SE_FUNC_ENTRY(js_network_Downloader_setOnTaskError)

static bool js_velamo_network_Downloader_createDownloadFileTask(se::State& s) {
    const jsb::BindingSite site{"js_velamo_network_Downloader_createDownloadFileTask", __FILE__, __LINE__};
    Downloader* native = jsb::nativeThisAs<Downloader>(s);
    if (native == nullptr) {
        jsb::reportPrecondition(site, "js_network_Downloader_createDownloadFileTask : Invalid Native Object");
        return false;
    }
    const se::ValueArray& args = s.args();
    // The identifier may be left out and is then passed on as an empty string.
    if (args.size() != 2 && args.size() != 3) {
        jsb::reportArgumentCount(site, args.size(), 3);
        return false;
    }
    std::string url;
    std::string storagePath;
    std::string identifier;
    seval_to_std_string(args[0], &url);
    seval_to_std_string(args[1], &storagePath);
    if (args.size() == 3) {
        seval_to_std_string(args[2], &identifier);
    }
    const std::shared_ptr<const DownloadTask> task = native->createDownloadFileTask(url, storagePath, identifier);
    // A refused task has had its error callback already and holds no root.
    if (task == nullptr) {
        s.rval().setNull();
        return true;
    }
    DownloadTask_to_seval(*task, &s.rval());
    // Taken only for a task that was really started. It keeps the Downloader alive when script
    // holds no reference to it, so that the final callback still finds its owner.
    s.thisObject()->root();
    return true;
}
SE_FUNC_ENTRY(js_velamo_network_Downloader_createDownloadFileTask)

bool register_all_velamo_network_manual(se::Object* /*obj*/) {
    // The prototype is used without a null test, so the generated network bindings must be
    // registered before this runs.
    __jsb_velamo_network_Downloader_proto->defineFunction("createDownloadFileTask",
                                                          js_velamo_network_Downloader_createDownloadFileTaskRegistry);
    __jsb_velamo_network_Downloader_proto->defineFunction("setOnTaskError", js_network_Downloader_setOnTaskErrorRegistry);
    __jsb_velamo_network_Downloader_proto->defineFunction("setOnFileTaskSuccess",
                                                          js_network_Downloader_setOnFileTaskSuccessRegistry);
    return true;
}
