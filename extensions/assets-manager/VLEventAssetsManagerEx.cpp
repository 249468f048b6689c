/*
 * Carries the fixed facts of one report (code, asset, message, curl codes) and forwards progress
 * questions to the manager. Each such getter resolves the weak pointer afresh, so two calls on one
 * event can give different figures, and an event outliving its manager answers with zeros.
 */
#include "VLEventAssetsManagerEx.h"

#include "AssetsManagerEx.h"

namespace velamo {
namespace extension {

// The event name is accepted for the signature but not kept. A null manager becomes an empty weak
// pointer, which the getters treat like a destroyed manager.
EventAssetsManagerEx::EventAssetsManagerEx(const std::string& /*eventName*/, AssetsManagerEx* manager,
                                           const EventCode& code, const std::string& assetId,
                                           const std::string& message, int curleCode, int curlmCode)
    : _code(code),
      _manager(manager != nullptr ? manager->weakPtr() : WeakPtr<AssetsManagerEx>()),
      _message(message),
      _assetId(assetId),
      _curleCode(curleCode),
      _curlmCode(curlmCode) {}

// The raw pointer does not keep the manager alive, so callers should fetch it again rather than
// store it.
AssetsManagerEx* EventAssetsManagerEx::getAssetsManagerEx() const {
    return _manager.get();
}

double EventAssetsManagerEx::getDownloadedBytes() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? manager->getDownloadedBytes() : 0;
}

double EventAssetsManagerEx::getTotalBytes() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? manager->getTotalBytes() : 0;
}

int EventAssetsManagerEx::getDownloadedFiles() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? manager->getDownloadedFiles() : 0;
}

int EventAssetsManagerEx::getTotalFiles() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? manager->getTotalFiles() : 0;
}

bool EventAssetsManagerEx::isResuming() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr && manager->isResuming();
}

// A fraction, not a figure out of 100: 50 of 200 bytes gives 0.25.
float EventAssetsManagerEx::getPercent() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? float(manager->getDownloadedBytes() / manager->getTotalBytes()) : 0.f;
}

float EventAssetsManagerEx::getPercentByFile() const {
    const AssetsManagerEx* manager = getAssetsManagerEx();
    return manager != nullptr ? float(manager->getDownloadedFiles()) / float(manager->getTotalFiles()) : 0.f;
}

} // namespace extension
} // namespace velamo
