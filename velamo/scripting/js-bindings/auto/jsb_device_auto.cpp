/*
 * Exposes the device services to scripts as a class made of static functions. The macros wrap
 * static members of Device in callbacks, and the register function attaches them under their
 * native names, installs the class and keeps it in the two globals. No constructor or finalizer is
 * defined, because the calls need no native object behind a script object.
 */
#include "jsb_device_auto.h"

#include "velamo/platform/ios/Device.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

// Both stay null until js_register_engine_Device has run.
se::Object* __jsb_velamo_Device_proto = nullptr;
se::Class* __jsb_velamo_Device_class = nullptr;

using velamo::Device;

// These lines create the callbacks that the register function refers to by the same name plus
// Registry. A new function needs a line here and one there.
JSB_BIND_STATIC(js_engine_Device_getDevicePixelRatio, &Device::getDevicePixelRatio)
JSB_BIND_STATIC(js_engine_Device_setAccelerometerEnabled, &Device::setAccelerometerEnabled)
JSB_BIND_STATIC(js_engine_Device_setAccelerometerInterval, &Device::setAccelerometerInterval)
JSB_BIND_STATIC(js_engine_Device_vibrate, &Device::vibrate)
JSB_BIND_STATIC(js_engine_Device_setKeepScreenOn, &Device::setKeepScreenOn)
JSB_BIND_STATIC(js_engine_Device_getNetworkType, &Device::getNetworkType)
JSB_BIND_STATIC(js_engine_Device_getBatteryLevel, &Device::getBatteryLevel)
JSB_BIND_STATIC(js_engine_Device_getDeviceRotation, &Device::getDeviceRotation)
JSB_BIND_STATIC(js_engine_Device_getDPI, &Device::getDPI)
JSB_BIND_STATIC(js_engine_Device_getSafeAreaEdge, &Device::getSafeAreaEdge)
JSB_BIND_STATIC(js_engine_Device_getDeviceModel, &Device::getDeviceModel)

bool js_register_engine_Device(se::Object* obj) {
    // The last argument is null where classes that scripts can construct pass their constructor
    // callback.
    se::Class* cls = se::Class::create("Device", obj, nullptr, nullptr);
    cls->defineStaticFunction("getDevicePixelRatio", js_engine_Device_getDevicePixelRatioRegistry);
    cls->defineStaticFunction("setAccelerometerEnabled", js_engine_Device_setAccelerometerEnabledRegistry);
    cls->defineStaticFunction("setAccelerometerInterval", js_engine_Device_setAccelerometerIntervalRegistry);
    cls->defineStaticFunction("vibrate", js_engine_Device_vibrateRegistry);
    cls->defineStaticFunction("setKeepScreenOn", js_engine_Device_setKeepScreenOnRegistry);
    cls->defineStaticFunction("getNetworkType", js_engine_Device_getNetworkTypeRegistry);
    cls->defineStaticFunction("getBatteryLevel", js_engine_Device_getBatteryLevelRegistry);
    cls->defineStaticFunction("getDeviceRotation", js_engine_Device_getDeviceRotationRegistry);
    cls->defineStaticFunction("getDPI", js_engine_Device_getDPIRegistry);
    cls->defineStaticFunction("getSafeAreaEdge", js_engine_Device_getSafeAreaEdgeRegistry);
    cls->defineStaticFunction("getDeviceModel", js_engine_Device_getDeviceModelRegistry);
    cls->install();
    // Done after install, in the same order as for the canvas classes.
    JSBClassType::registerClass<Device>(cls);
    __jsb_velamo_Device_proto = cls->getProto();
    __jsb_velamo_Device_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
