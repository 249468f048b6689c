/*
 * Gives script canvas contexts their properties, a bitmap callback and a premultiply method by
 * adding entries to a prototype that must already exist. A property read or write passes through a
 * thin static function into one shared template, which finds the native object, converts the value
 * and calls the native accessor. Bitmaps travel the other way: the native side calls a stored
 * lambda, which wraps the bytes in a script array and calls the script function. The registration
 * table at the end refers by name to the functions the property macro generates, so the two lists
 * must agree.
 */
#include "jsb_canvas_context2d.h"

#include "platform/CanvasRenderingContext2D.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"

#include <string>

namespace {

using velamo::CanvasRenderingContext2D;

// The same two texts for every property, as the scripts have always seen them.
constexpr const char* kGetterInvalidNative = "js_#cls_get_#property : Invalid Native Object";
constexpr const char* kSetterInvalidNative = "js_#cls_set_#property : Invalid Native Object";
constexpr const char* kSetterBadArgument = "js_#cls_set_#property : Error processing arguments";

// The getter is a template argument, so every property gets its own instantiation, and the
// converter is picked from the getter's return type. If that type changes, nothing here needs
// editing. The outcome of the conversion is the outcome of the call.
template <auto Getter>
bool getProperty(se::State& s, const jsb::BindingSite& site) {
    CanvasRenderingContext2D* self = jsb::nativeThisAs<CanvasRenderingContext2D>(s);
    if (self == nullptr) {
        jsb::reportPrecondition(site, kGetterInvalidNative);
        return false;
    }
    using Result = jsb::Plain<decltype((self->*Getter)())>;
    return jsb::Converter<Result>::toScript((self->*Getter)(), &s.rval());
}

// Declared without a body: a setter that is not a void member function with one parameter matches
// no specialization and stops the build.
template <typename Arg>
struct SetterArgument;

// Pulls the parameter type out of the setter's pointer type, so that setProperty can declare a
// local to convert into.
template <typename Arg>
struct SetterArgument<void (CanvasRenderingContext2D::*)(Arg)> {
    using Type = jsb::Plain<Arg>;
};

// The native setter runs last, after the object is found and the value converted, so a refused
// value leaves the canvas as it was.
template <auto Setter>
bool setProperty(se::State& s, const jsb::BindingSite& site) {
    CanvasRenderingContext2D* self = jsb::nativeThisAs<CanvasRenderingContext2D>(s);
    if (self == nullptr) {
        jsb::reportPrecondition(site, kSetterInvalidNative);
        return false;
    }
    typename SetterArgument<decltype(Setter)>::Type value{};
    // An empty argument list is not refused here: a default se::Value goes to the converter, which
    // decides whether it is acceptable.
    const se::Value assigned = s.args().empty() ? se::Value() : s.args()[0];
    if (!jsb::Converter<decltype(value)>::fromScript(assigned, &value)) {
        jsb::reportPrecondition(site, kSetterBadArgument);
        return false;
    }
    (self->*Setter)(value);
    return true;
}

} // namespace

// Defines js_cls_get_PROP and js_cls_set_PROP with their Registry wrappers.
#define JSB_CANVAS_PROPERTY(PROP)                                                                      \
    static bool js_cls_get_##PROP(se::State& s) {                                                      \
        return getProperty<&CanvasRenderingContext2D::get_##PROP>(s, {"js_cls_get_" #PROP, __FILE__, __LINE__}); \
    }                                                                                                  \
    SE_GETTER_ENTRY(js_cls_get_##PROP)                                                                 \
    static bool js_cls_set_##PROP(se::State& s) {                                                      \
        return setProperty<&CanvasRenderingContext2D::set_##PROP>(s, {"js_cls_set_" #PROP, __FILE__, __LINE__}); \
    }                                                                                                  \
    SE_SETTER_ENTRY(js_cls_set_##PROP)

// Each use makes two static functions and, through the entry macros, the Registry names that the
// table below takes. The property name is pasted as it stands, so _width gives
// js_cls_get__widthRegistry with two underscores in a row. __LINE__ expands where the macro is
// used, so a reported site points at the property's own line in this list.
JSB_CANVAS_PROPERTY(_width)
JSB_CANVAS_PROPERTY(_height)
JSB_CANVAS_PROPERTY(lineWidth)
JSB_CANVAS_PROPERTY(lineJoin)
JSB_CANVAS_PROPERTY(lineCap)
JSB_CANVAS_PROPERTY(font)
JSB_CANVAS_PROPERTY(textAlign)
JSB_CANVAS_PROPERTY(textBaseline)
JSB_CANVAS_PROPERTY(fillStyle)
JSB_CANVAS_PROPERTY(strokeStyle)
JSB_CANVAS_PROPERTY(globalCompositeOperation)

namespace {

// A new Uint8Array of its own holding the bitmap's bytes, converted straight into the script's
// buffer (null for an empty bitmap).
void bitmapToScript(const CanvasRenderingContext2D::Bitmap& bitmap, se::Value* out) {
    if (bitmap.size() == 0) {
        out->setNull();
        return;
    }
    // The bitmap is captured by reference, so the fill has to finish before this function's caller
    // lets go of it.
    se::Object* array = se::Object::createTypedArrayFilledBy(
        se::Object::TypedArrayType::UINT8, bitmap.size(), [&bitmap](unsigned char* bytes) { bitmap.copyTo(bytes); });
    // The value takes hold of the array before the creation reference is dropped; in the other
    // order the array could be gone before out has it.
    out->setObject(array, true);
    array->decRef();
}

// Hands each delivered bitmap to the script function as a fresh Uint8Array, with the canvas as this.
CanvasRenderingContext2D::CanvasBufferUpdatedCallback makeBufferCallback(const se::Value& canvas,
                                                                          const se::Value& func) {
    // Both values are captured by copy, because the lambda can run long after the binding call and
    // its argument list have ended.
    return [canvas, func](const CanvasRenderingContext2D::Bitmap& bitmap) {
        // An exception left over from earlier script work is dropped first, so that it does not
        // mix with this call.
        se::ScriptEngine::getInstance()->clearException();
        // Native code may run this with no script call around it, and the engine's local handles
        // need an open scope to live in.
        se::AutoHandleScope scope;
        se::ValueArray args(1);
        bitmapToScript(bitmap, &args[0]);
        if (!func.toObject()->call(args, canvas.isObject() ? canvas.toObject() : nullptr)) {
            // A callback that throws is contained here: the exception is cleared and the native
            // caller sees no difference.
            se::ScriptEngine::getInstance()->clearException();
        }
    };
}

} // namespace

// A function argument is wrapped and stored. Any other value, such as null, leaves the callback
// empty, and the empty callback is still handed to the canvas.
static bool js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback(se::State& s) {
    const jsb::BindingSite site{"js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback", __FILE__, __LINE__};
    CanvasRenderingContext2D* self = jsb::nativeThisWithArgs<CanvasRenderingContext2D>(s, site, 1);
    if (self == nullptr) {
        return false;
    }
    const se::ValueArray& args = s.args();
    CanvasRenderingContext2D::CanvasBufferUpdatedCallback callback;
    if (args[0].isObject() && args[0].toObject()->isFunction()) {
        const se::Value canvas(s.thisObject());
        const se::Value func(args[0]);
        // Attaching comes before the unroot below, so there is no moment at which nothing keeps
        // the function alive.
        s.thisObject()->attachObject(func.toObject());
        callback = makeBufferCallback(canvas, func);
        // The stored copy must not keep the function rooted: it lives through the attachment, so
        // a function that reaches the canvas cannot keep both alive for ever. The canvas value
        // was taken without a root, so there is none of ours to give back on it.
        func.toObject()->unroot();
    }
    self->setCanvasBufferUpdatedCallback(callback);
    return true;
}
SE_FUNC_ENTRY(js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback)

JSB_BIND_METHOD(js_CanvasRenderingContext2D_setPremultiply, &CanvasRenderingContext2D::setPremultiply)

bool register_canvas_context2d(se::Object* /*obj*/) {
    se::Object* proto = __jsb_velamo_CanvasRenderingContext2D_proto;
    // Without the class there is nothing to add to; a start that reaches here without it is
    // misconfigured, and adding nothing keeps the other bindings working.
    if (proto == nullptr) {
        return false;
    }
    // Each row pairs a script name with the two functions the macro made for it. A new property
    // needs an entry in both lists; with the macro line alone it would compile but stay invisible
    // to scripts.
    const struct {
        const char* name;
        v8::AccessorNameGetterCallback getter;
        v8::AccessorNameSetterCallback setter;
    } properties[] = {
        {"_width", js_cls_get__widthRegistry, js_cls_set__widthRegistry},
        {"_height", js_cls_get__heightRegistry, js_cls_set__heightRegistry},
        {"lineWidth", js_cls_get_lineWidthRegistry, js_cls_set_lineWidthRegistry},
        {"lineJoin", js_cls_get_lineJoinRegistry, js_cls_set_lineJoinRegistry},
        {"lineCap", js_cls_get_lineCapRegistry, js_cls_set_lineCapRegistry},
        {"font", js_cls_get_fontRegistry, js_cls_set_fontRegistry},
        {"textAlign", js_cls_get_textAlignRegistry, js_cls_set_textAlignRegistry},
        {"textBaseline", js_cls_get_textBaselineRegistry, js_cls_set_textBaselineRegistry},
        {"fillStyle", js_cls_get_fillStyleRegistry, js_cls_set_fillStyleRegistry},
        {"strokeStyle", js_cls_get_strokeStyleRegistry, js_cls_set_strokeStyleRegistry},
        {"globalCompositeOperation", js_cls_get_globalCompositeOperationRegistry,
         js_cls_set_globalCompositeOperationRegistry},
    };
    for (const auto& property : properties) {
        proto->defineProperty(property.name, property.getter, property.setter);
    }
    proto->defineFunction("_setCanvasBufferUpdatedCallback",
                          js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallbackRegistry);
    proto->defineFunction("_setPremultiply", js_CanvasRenderingContext2D_setPremultiplyRegistry);
    // Whatever exception the definitions may have left pending is cleared, so the next
    // registration does not inherit it.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
