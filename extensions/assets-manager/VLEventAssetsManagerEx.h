#pragma once

// One report of the update manager to its event receiver; progress figures are read live from the
// manager while it exists.

#include "base/VLRef.h"
#include "base/WeakPtr.h"

#include <memory>
#include <string>

namespace velamo {
namespace extension {

class AssetsManagerEx;

class EventAssetsManagerEx : public Ref {
public:
    enum EventCode {
        LOCAL_MANIFEST_MISSING = 0,
        MANIFEST_DOWNLOAD_FAILED = 1,
        MANIFEST_PARSE_FAILED = 2,
        NEW_VERSION_AVAILABLE = 3,
        NO_NEWER_VERSION = 4,
        PROGRESS_CHANGED = 5,
        ASSET_DOWNLOADED = 6,
        ASSET_FAILED = 7,
        UPDATE_DONE = 8,
        UPDATE_INCOMPLETE = 9,
        EXTRACT_FAILED = 10,
    };

    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, const EventCode& code,
                         const std::string& assetId = "", const std::string& message = "", int curleCode = 0,
                         int curlmCode = 0);

    EventCode getEventCode() const { return _code; }
    // Null when the event has no manager or its manager has been destroyed since.
    AssetsManagerEx* getAssetsManagerEx() const;
    std::string getAssetId() const { return _assetId; }
    std::string getMessage() const { return _message; }
    int getCURLECode() const { return _curleCode; }
    int getCURLMCode() const { return _curlmCode; }

    // Read from the manager at the time of the call; 0 (false) without a manager.
    double getDownloadedBytes() const;
    double getTotalBytes() const;
    int getDownloadedFiles() const;
    int getTotalFiles() const;
    bool isResuming() const;
    float getPercent() const;
    float getPercentByFile() const;

private:
    EventCode _code;
    // Null once the manager is gone, so a kept event never reaches a destroyed one.
    WeakPtr<AssetsManagerEx> _manager;
    std::string _message;
    std::string _assetId;
    int _curleCode;
    int _curlmCode;
};

} // namespace extension
} // namespace velamo
