/*
 * Adds getDeviceMotionValue to jsb.Device when that object exists. Every call refills and returns
 * the same nine-element array, so a script that wants to keep a sample must copy it before the
 * next call.
 */
#include "jsb_device_manual.h"

#include "velamo/platform/ios/Device.h"

namespace {

// The one array every call of an engine life returns, rooted until the engine cleans up.
se::Object* __deviceMotionObject = nullptr;

// Undoes both holds, the root and the creation reference. The null lets a later engine life create
// its own array.
void releaseMotionObject() {
    if (__deviceMotionObject != nullptr) {
        __deviceMotionObject->unroot();
        __deviceMotionObject->decRef();
        __deviceMotionObject = nullptr;
    }
}

} // namespace

static bool JSB_getDeviceMotionValue(se::State& s) {
    if (__deviceMotionObject == nullptr) {
        __deviceMotionObject = se::Object::createArrayObject(9);
        __deviceMotionObject->root();
    }
    const auto& sample = velamo::Device::getDeviceMotionValue();
    for (uint32_t i = 0; i < 9; ++i) {
        __deviceMotionObject->setArrayElement(i, se::Value(sample.values[i]));
    }
    s.rval().setObject(__deviceMotionObject);
    return true;
}
SE_FUNC_ENTRY(JSB_getDeviceMotionValue)

bool register_device(se::Object* global) {
    se::Value jsb;
    se::Value device;
    if (global->getProperty("jsb", &jsb) && jsb.isObject() && jsb.toObject()->getProperty("Device", &device) &&
        device.isObject()) {
        device.toObject()->defineFunction("getDeviceMotionValue", JSB_getDeviceMotionValueRegistry);
    }
    // Registered even when jsb.Device is missing or no sample was ever requested; the hook then
    // finds null and does nothing.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(releaseMotionObject);
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
