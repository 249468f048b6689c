/*
 * Exposes the audio engine and its profile type to scripts as AudioEngine and AudioProfile inside
 * the "jsb" object. A script call enters through a registered entry, the shared thunks convert its
 * arguments with jsb::Converter, and small wrappers adapt the engine functions whose types need
 * it. The converter specialisations must stand before the bindings, because those instantiate
 * them. Profiles coming from scripts are checked for being still alive before native code uses
 * them. register_all_audioengine is the starting point: it finds or makes the namespace object and
 * registers both classes in it.
 */
#include "jsb_audioengine_auto.h"

#include "velamo/audio/AudioEngine.h"
#include "velamo/scripting/js-bindings/jswrapper/HandleObject.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"

#include <cmath>
#include <functional>
#include <new>

// These stay null until the registration functions below have installed the classes.
se::Object* __jsb_velamo_AudioProfile_proto = nullptr;
se::Class* __jsb_velamo_AudioProfile_class = nullptr;
se::Object* __jsb_velamo_AudioEngine_proto = nullptr;
se::Class* __jsb_velamo_AudioEngine_class = nullptr;

using velamo::AudioEngine;
using velamo::AudioProfile;

namespace {

// The optional volume of play2d: 1.0 when the script leaves it out.
struct Volume {
    // A type of its own because a bare float would value-initialise to 0, which is silence; a
    // Volume that no argument is converted into keeps 1.0.
    float value = 1.0f;
};

// A script function the engine calls later on the main thread; rooted while any copy lives.
class ScriptCallback {
public:
    explicit ScriptCallback(const se::Value& function) : _function(function) {}

    template <typename... A>
    void call(const A&... values) const {
        // An exception left over from earlier script work is cleared first, so it is not mistaken
        // for one of this callback's.
        se::ScriptEngine::getInstance()->clearException();
        // The engine calls in from outside any script call, so the V8 handles made here need a
        // scope of their own.
        se::AutoHandleScope scope;
        se::ValueArray args(sizeof...(A));
        // The fold over the comma operator runs left to right, so index++ puts the values into
        // args in parameter order: the first goes to args[0], the second to args[1].
        size_t index = 0;
        ((jsb::Converter<A>::toScript(values, &args[index++])), ...);
        // The script's return value is not wanted. When the call fails its exception is dropped
        // here, as there is no script caller to receive it.
        if (!_function.toObject()->call(args, nullptr, nullptr)) {
            se::ScriptEngine::getInstance()->clearException();
        }
    }

private:
    se::Value _function;
};

template <typename... A>
bool toCallback(const se::Value& v, std::function<void(A...)>* out) {
    // Anything but a function leaves no callback.
    if (v.isObject() && v.toObject()->isFunction()) {
        ScriptCallback callback(v);
        *out = [callback](A... values) { callback.call(jsb::Plain<A>(values)...); };
    } else {
        *out = nullptr;
    }
    // Succeeds in both cases, so passing undefined or null as a callback does not make the whole
    // call fail.
    return true;
}

} // namespace

namespace jsb {

template <>
struct Converter<Volume> {
    // Reads a plain script number straight into the wrapped float. There is no toScript, as Volume
    // is only ever a parameter.
    static bool fromScript(const se::Value& v, Volume* out) { return seval_to_float(v, &out->value); }
};

template <typename... A>
struct Converter<std::function<void(A...)>> {
    static bool fromScript(const se::Value& v, std::function<void(A...)>* out) { return toCallback(v, out); }
};

// A profile object may outlive the engine's profile it looks into (end() frees the default one).
template <>
struct BoundInstance<AudioProfile> {
    // A profile can be owned in two ways: made by a script constructor and listed in the map, or
    // held by the engine. The engine is asked only when the map does not know the pointer.
    static bool usable(AudioProfile* native) {
        return se::NonRefNativePtrCreatedByCtorMap::find(native) != se::NonRefNativePtrCreatedByCtorMap::end() ||
               AudioEngine::isEngineProfile(native);
    }
};

template <>
struct Converter<const AudioProfile*> {
    // A null profile is accepted and passed on as null, meaning no profile was given. A non-null
    // pointer that is no longer usable fails the conversion, so the engine never receives it.
    static bool fromScript(const se::Value& v, const AudioProfile** out) {
        AudioProfile* profile = nullptr;
        if (!seval_to_native_ptr(v, &profile) || (profile != nullptr && !BoundInstance<AudioProfile>::usable(profile))) {
            *out = nullptr;
            return false;
        }
        *out = profile;
        return true;
    }
};

} // namespace jsb

namespace {

// Unwraps the volume for the engine. It is bound with three optional parameters out of four, so a
// script must give only the file path.
int play2d(const std::string& filePath, bool loop, Volume volume, const AudioProfile* profile) {
    return AudioEngine::play2d(filePath, loop, volume.value, profile);
}

// Scripts receive the state as a plain number, hence the cast from the engine's own type.
int getState(int audioID) { return static_cast<int>(AudioEngine::getState(audioID)); }

AudioProfile* getProfileByName(const std::string& name) { return AudioEngine::getProfile(name); }

void preload(const std::string& filePath, std::function<void(bool)> callback) {
    AudioEngine::preload(filePath, callback);
}

// Flushed at once so the message is out before the script goes on. The count is cast because %d
// expects an int.
void reportCount(const jsb::BindingSite& site, size_t count) {
    std::fprintf(stderr, "[ERROR] (%s, %d): wrong number of arguments: %d\n", site.file, site.line,
                 static_cast<int>(count));
    std::fflush(stderr);
}

// preload and getProfile name only the count they were given.
template <auto Fn, size_t optional>
bool callCountingOnly(se::State& s, const jsb::BindingSite& site) {
    using Sig = jsb::StaticSignature<decltype(Fn)>;
    const size_t argc = s.args().size();
    // The lower bound is the arity less the optional parameters: preload has arity 2 with 1
    // optional, so 1 or 2 arguments pass while 0 and 3 are reported. The subtraction is unsigned,
    // so optional must not exceed the arity.
    if (argc < Sig::arity - optional || argc > Sig::arity) {
        reportCount(site, argc);
        return false;
    }
    // The count is known to fit by now; converting the arguments and calling Fn are left to the
    // shared thunk.
    return jsb::callStatic<Fn, optional>(s, site);
}

// ---- AudioProfile properties -------------------------------------------------------------------

template <auto Field>
bool getField(se::State& s, const jsb::BindingSite& site) {
    AudioProfile* self = jsb::nativeThisOrReport<AudioProfile>(s, site);
    if (self == nullptr) {
        return false;
    }
    // decltype of a pointer-to-member expression is a reference type; jsb::Plain reduces it to the
    // field's own type, for which a converter exists.
    jsb::Converter<jsb::Plain<decltype(self->*Field)>>::toScript(self->*Field, &s.rval());
    return true;
}

template <auto Field>
bool setField(se::State& s, const jsb::BindingSite& site) {
    AudioProfile* self = jsb::nativeThisOrReport<AudioProfile>(s, site);
    if (self == nullptr) {
        return false;
    }
    // The value is converted into a local first, so a failed conversion leaves the profile's field
    // as it was.
    jsb::Plain<decltype(self->*Field)> value{};
    // With no argument an empty se::Value stands in, so args()[0] is never read from an empty
    // list.
    const se::Value assigned = s.args().empty() ? se::Value() : s.args()[0];
    if (!jsb::Converter<decltype(value)>::fromScript(assigned, &value)) {
        jsb::reportPrecondition(site, std::string(site.name) + " : Error processing new value");
        return false;
    }
    self->*Field = value;
    return true;
}

} // namespace

// Makes the getter, the setter and their engine entries for one field. PROP is pasted into the
// function names and into the strings used in error reports, so it must be spelled exactly like
// the AudioProfile member. The registration below refers to the entries by these names with
// "Registry" added.
#define JSB_AUDIO_PROFILE_PROPERTY(PROP)                                                                          \
    static bool js_audioengine_AudioProfile_get_##PROP(se::State& s) {                                           \
        return getField<&AudioProfile::PROP>(s, {"js_audioengine_AudioProfile_get_" #PROP, __FILE__, __LINE__}); \
    }                                                                                                            \
    SE_GETTER_ENTRY(js_audioengine_AudioProfile_get_##PROP)                                                      \
    static bool js_audioengine_AudioProfile_set_##PROP(se::State& s) {                                           \
        return setField<&AudioProfile::PROP>(s, {"js_audioengine_AudioProfile_set_" #PROP, __FILE__, __LINE__}); \
    }                                                                                                            \
    SE_SETTER_ENTRY(js_audioengine_AudioProfile_set_##PROP)

// A field added here also needs a defineProperty call in the registration function, or scripts
// will not see it.
JSB_AUDIO_PROFILE_PROPERTY(name)
JSB_AUDIO_PROFILE_PROPERTY(maxInstances)
JSB_AUDIO_PROFILE_PROPERTY(minDelay)

static bool js_velamo_AudioProfile_finalize(se::State& s) { return jsb::finalizeCreatedByCtor<AudioProfile>(s); }
// Has to precede the constructor entry, which names the finalizer.
SE_FINALIZE_ENTRY(js_velamo_AudioProfile_finalize)

static bool js_audioengine_AudioProfile_constructor(se::State& s) {
    // The nothrow form reports lack of memory as null, so the constructor returns false and no C++
    // exception travels through the script engine's frames.
    auto* native = new (std::nothrow) AudioProfile();
    if (native == nullptr) {
        return false;
    }
    // Pairs with finalizeCreatedByCtor in the finalizer above; keep the two in step if the way a
    // profile is created changes.
    jsb::bindCreatedByCtor(s, native);
    return true;
}
SE_CTOR_ENTRY(js_audioengine_AudioProfile_constructor, __jsb_velamo_AudioProfile_class, js_velamo_AudioProfile_finalize)

bool js_register_audioengine_AudioProfile(se::Object* obj) {
    // Properties and the finalizer are defined before install(), and the prototype is read after
    // it. Keep that order when adding members.
    se::Class* cls = se::Class::create("AudioProfile", obj, nullptr, js_audioengine_AudioProfile_constructorRegistry);
    cls->defineProperty("name", js_audioengine_AudioProfile_get_nameRegistry, js_audioengine_AudioProfile_set_nameRegistry);
    cls->defineProperty("maxInstances", js_audioengine_AudioProfile_get_maxInstancesRegistry,
                        js_audioengine_AudioProfile_set_maxInstancesRegistry);
    cls->defineProperty("minDelay", js_audioengine_AudioProfile_get_minDelayRegistry,
                        js_audioengine_AudioProfile_set_minDelayRegistry);
    cls->defineFinalizeFunction(js_velamo_AudioProfile_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<AudioProfile>(cls);
    __jsb_velamo_AudioProfile_proto = cls->getProto();
    __jsb_velamo_AudioProfile_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- AudioEngine -------------------------------------------------------------------------------

JSB_BIND_STATIC(js_audioengine_AudioEngine_lazyInit, &AudioEngine::lazyInit)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setCurrentTime, &AudioEngine::setCurrentTime)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getVolume, &AudioEngine::getVolume)
JSB_BIND_STATIC(js_audioengine_AudioEngine_uncache, &AudioEngine::uncache)
JSB_BIND_STATIC(js_audioengine_AudioEngine_resumeAll, &AudioEngine::resumeAll)
JSB_BIND_STATIC(js_audioengine_AudioEngine_stopAll, &AudioEngine::stopAll)
JSB_BIND_STATIC(js_audioengine_AudioEngine_pause, &AudioEngine::pause)
JSB_BIND_STATIC(js_audioengine_AudioEngine_end, &AudioEngine::end)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getMaxAudioInstance, &AudioEngine::getMaxAudioInstance)
JSB_BIND_STATIC(js_audioengine_AudioEngine_isEnabled, &AudioEngine::isEnabled)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getDurationFromFile, &AudioEngine::getDurationFromFile)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getCurrentTime, &AudioEngine::getCurrentTime)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setMaxAudioInstance, &AudioEngine::setMaxAudioInstance)
JSB_BIND_STATIC(js_audioengine_AudioEngine_isLoop, &AudioEngine::isLoop)
JSB_BIND_STATIC(js_audioengine_AudioEngine_pauseAll, &AudioEngine::pauseAll)
JSB_BIND_STATIC(js_audioengine_AudioEngine_uncacheAll, &AudioEngine::uncacheAll)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setVolume, &AudioEngine::setVolume)
static bool js_audioengine_AudioEngine_preload(se::State& s) {
    // One optional parameter: the callback may be left out, and the wrapper then passes on an
    // empty std::function.
    return callCountingOnly<&preload, 1>(s, {"js_audioengine_AudioEngine_preload", __FILE__, __LINE__});
}
SE_FUNC_ENTRY(js_audioengine_AudioEngine_preload)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setEnabled, &AudioEngine::setEnabled)
JSB_BIND_STATIC_OPTIONAL(js_audioengine_AudioEngine_play2d, &play2d, 3)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getState, &getState)
JSB_BIND_STATIC(js_audioengine_AudioEngine_resume, &AudioEngine::resume)
JSB_BIND_STATIC(js_audioengine_AudioEngine_stop, &AudioEngine::stop)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getDuration, &AudioEngine::getDuration)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setLoop, &AudioEngine::setLoop)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getDefaultProfile, &AudioEngine::getDefaultProfile)
JSB_BIND_STATIC(js_audioengine_AudioEngine_setFinishCallback, &AudioEngine::setFinishCallback)
static bool js_audioengine_AudioEngine_getProfile(se::State& s) {
    // Nothing is optional here, so exactly one argument is accepted.
    return callCountingOnly<&getProfileByName, 0>(s, {"js_audioengine_AudioEngine_getProfile", __FILE__, __LINE__});
}
SE_FUNC_ENTRY(js_audioengine_AudioEngine_getProfile)
JSB_BIND_STATIC(js_audioengine_AudioEngine_getPlayingAudioCount, &AudioEngine::getPlayingAudioCount)

bool js_register_audioengine_AudioEngine(se::Object* obj) {
    // Pairs the name scripts use with its native entry. Binding a function above is not enough:
    // without a row in the table it cannot be reached from scripts.
    struct Entry {
        const char* name;
        v8::FunctionCallback func;
    };
    static const Entry functions[] = {
        {"lazyInit", js_audioengine_AudioEngine_lazyInitRegistry},
        {"setCurrentTime", js_audioengine_AudioEngine_setCurrentTimeRegistry},
        {"getVolume", js_audioengine_AudioEngine_getVolumeRegistry},
        {"uncache", js_audioengine_AudioEngine_uncacheRegistry},
        {"resumeAll", js_audioengine_AudioEngine_resumeAllRegistry},
        {"stopAll", js_audioengine_AudioEngine_stopAllRegistry},
        {"pause", js_audioengine_AudioEngine_pauseRegistry},
        {"end", js_audioengine_AudioEngine_endRegistry},
        {"getMaxAudioInstance", js_audioengine_AudioEngine_getMaxAudioInstanceRegistry},
        {"isEnabled", js_audioengine_AudioEngine_isEnabledRegistry},
        {"getDurationFromFile", js_audioengine_AudioEngine_getDurationFromFileRegistry},
        {"getCurrentTime", js_audioengine_AudioEngine_getCurrentTimeRegistry},
        {"setMaxAudioInstance", js_audioengine_AudioEngine_setMaxAudioInstanceRegistry},
        {"isLoop", js_audioengine_AudioEngine_isLoopRegistry},
        {"pauseAll", js_audioengine_AudioEngine_pauseAllRegistry},
        {"uncacheAll", js_audioengine_AudioEngine_uncacheAllRegistry},
        {"setVolume", js_audioengine_AudioEngine_setVolumeRegistry},
        {"preload", js_audioengine_AudioEngine_preloadRegistry},
        {"setEnabled", js_audioengine_AudioEngine_setEnabledRegistry},
        {"play2d", js_audioengine_AudioEngine_play2dRegistry},
        {"getState", js_audioengine_AudioEngine_getStateRegistry},
        {"resume", js_audioengine_AudioEngine_resumeRegistry},
        {"stop", js_audioengine_AudioEngine_stopRegistry},
        {"getDuration", js_audioengine_AudioEngine_getDurationRegistry},
        {"setLoop", js_audioengine_AudioEngine_setLoopRegistry},
        {"getDefaultProfile", js_audioengine_AudioEngine_getDefaultProfileRegistry},
        {"setFinishCallback", js_audioengine_AudioEngine_setFinishCallbackRegistry},
        {"getProfile", js_audioengine_AudioEngine_getProfileRegistry},
        {"getPlayingAudioCount", js_audioengine_AudioEngine_getPlayingAudioCountRegistry},
    };
    // Neither a parent prototype nor a constructor is given, because the engine is used through
    // static functions only.
    se::Class* cls = se::Class::create("AudioEngine", obj, nullptr, nullptr);
    // The functions must all be on the class before install() is called.
    for (const Entry& entry : functions) {
        cls->defineStaticFunction(entry.name, entry.func);
    }
    cls->install();
    JSBClassType::registerClass<AudioEngine>(cls);
    __jsb_velamo_AudioEngine_proto = cls->getProto();
    __jsb_velamo_AudioEngine_class = cls;
    // Leaves no pending exception behind for the script code that runs after registration.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

bool register_all_audioengine(se::Object* obj) {
    se::Value nsVal;
    // An existing "jsb" object is reused, so whatever other modules have put there stays; a new
    // one is made only when the property is missing.
    if (!obj->getProperty("jsb", &nsVal)) {
        // The handle keeps the new object alive until nsVal and the property hold it.
        se::HandleObject jsobj(se::Object::createPlainObject());
        nsVal.setObject(jsobj);
        obj->setProperty("jsb", nsVal);
    }
    // ns is a raw pointer taken from nsVal, which therefore has to outlive both registrations.
    se::Object* ns = nsVal.toObject();
    // The results are not checked because both functions return true on every path.
    js_register_audioengine_AudioProfile(ns);
    js_register_audioengine_AudioEngine(ns);
    return true;
}
