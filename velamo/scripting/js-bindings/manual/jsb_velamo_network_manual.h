#pragma once

// Hand-written part of the script class Downloader: createDownloadFileTask, setOnTaskError,
// setOnFileTaskSuccess, and the script callback closures all its setters install.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"

#include "network/VLDownloader.h"

// Register callback (after register_all_network): adds the three functions to the prototype; true.
bool register_all_velamo_network_manual(se::Object* obj);

namespace jsb {

// One script function in a native callback slot of a downloader. The owner (the downloader's
// script object) is held without rooting it, the function rooted while the closure lives.
class DownloaderScriptCallback {
public:
    enum class Kind { Progress, FileSuccess, Error };

    DownloaderScriptCallback(se::Object* owner, const se::Value& function);

    void operator()(const velamo::network::DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                    int64_t totalBytesExpected) const;
    // File success and error lower the owner's root count once, after the script function.
    void operator()(const velamo::network::DownloadTask& task) const;
    void operator()(const velamo::network::DownloadTask& task, int errorCode, int errorCodeInternal,
                    const std::string& errorStr) const;

private:
    void call(se::ValueArray& args, bool unrootOwner) const;

    se::Value _owner;
    se::Value _function;
};

// The shared body of the three setters: a function argument installs a closure, anything else
// clears the slot. `site.name` is the binding function's name for the reports.
bool setDownloaderCallback(se::State& s, const BindingSite& site, DownloaderScriptCallback::Kind kind);

} // namespace jsb
