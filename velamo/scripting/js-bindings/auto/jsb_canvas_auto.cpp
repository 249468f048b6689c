/*
 * Makes the native CanvasGradient and CanvasRenderingContext2D usable from script. The binding
 * macros wrap native member functions, or the small adapters for text drawing, in callbacks whose
 * names end in Registry, and the two register functions attach these callbacks to a script class
 * under the names scripts use. A script `new` runs a constructor here that allocates the native
 * object and binds it to the script object; the finalizer of the same class takes the matching
 * cleanup path. Registration stores class and prototype in globals as its last step, so code that
 * reads those globals has to run after it.
 */
#include "jsb_canvas_auto.h"

#include "platform/CanvasGradient.h"
#include "platform/CanvasRenderingContext2D.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"

#include <new>

// All four globals are null until the matching register function has run. The constructor entries
// further down name the class pointers, which is why these are defined ahead of them.
se::Object* __jsb_velamo_CanvasGradient_proto = nullptr;
se::Class* __jsb_velamo_CanvasGradient_class = nullptr;
se::Object* __jsb_velamo_CanvasRenderingContext2D_proto = nullptr;
se::Class* __jsb_velamo_CanvasRenderingContext2D_class = nullptr;

namespace {

// The optional last argument of fillText and strokeText; −1 when the script leaves it out.
struct MaxWidth {
    // Because this is a type of its own and not a bare float, the converter below applies to this
    // one argument, while x and y keep the ordinary float conversion.
    float value = -1.0f;
};

} // namespace

namespace jsb {

// The specialization has to be declared before the text functions are bound further down, since
// C++ doesn't allow specializing a template after a use has already instantiated it.
template <>
struct Converter<MaxWidth> {
    // Writes straight into the field, so a failed conversion of the number is a failed conversion
    // of the whole argument.
    static bool fromScript(const se::Value& v, MaxWidth* out) { return seval_to_float(v, &out->value); }
};

} // namespace jsb

namespace {

using velamo::CanvasGradient;
using velamo::CanvasRenderingContext2D;

// Takes the object as first parameter so that a free function can be bound in place of a member.
// It unwraps the last argument: fillText("hi", 10, 20) from script reaches the native call with a
// maximum width of −1, and fillText("hi", 10, 20, 80) with 80.
void fillText(CanvasRenderingContext2D* self, const std::string& text, float x, float y, MaxWidth maxWidth) {
    self->fillText(text, x, y, maxWidth.value);
}

// Same unwrapping as for fillText. Both are bound with one optional argument counted from the end,
// so MaxWidth has to stay the last parameter.
void strokeText(CanvasRenderingContext2D* self, const std::string& text, float x, float y, MaxWidth maxWidth) {
    self->strokeText(text, x, y, maxWidth.value);
}

// A row of the method table used when the context class is registered: the name seen by scripts
// and the callback behind it.
struct MethodEntry {
    const char* name;
    v8::FunctionCallback func;
};

} // namespace

// ---- CanvasGradient ----------------------------------------------------------------------------

JSB_BIND_METHOD(js_engine_CanvasGradient_addColorStop, &CanvasGradient::addColorStop)

static bool js_velamo_CanvasGradient_finalize(se::State& s) {
    // Counterpart of bindCreatedByCtor in the constructor below; the two have to be changed
    // together, or the native object would be bound by one scheme and released by another.
    return jsb::finalizeCreatedByCtor<CanvasGradient>(s);
}
SE_FINALIZE_ENTRY(js_velamo_CanvasGradient_finalize)

static bool js_engine_CanvasGradient_constructor(se::State& s) {
    // The nothrow form gives a null pointer when memory runs out, so the failure can be returned
    // as false instead of leaving as std::bad_alloc through the script engine.
    auto* native = new (std::nothrow) CanvasGradient();
    if (native == nullptr) {
        return false;
    }
    jsb::bindCreatedByCtor(s, native);
    return true;
}
SE_CTOR_ENTRY(js_engine_CanvasGradient_constructor, __jsb_velamo_CanvasGradient_class,
              js_velamo_CanvasGradient_finalize)

bool js_register_engine_CanvasGradient(se::Object* obj) {
    // The class is attached to the object passed in, and the last argument is the callback that
    // runs on a script `new`.
    se::Class* cls = se::Class::create("CanvasGradient", obj, nullptr, js_engine_CanvasGradient_constructorRegistry);
    cls->defineFunction("addColorStop", js_engine_CanvasGradient_addColorStopRegistry);
    cls->defineFinalizeFunction(js_velamo_CanvasGradient_finalizeRegistry);
    cls->install();
    // Ties the C++ type to the script class. It comes after install, as in the other registrations
    // that have a native type.
    JSBClassType::registerClass<CanvasGradient>(cls);
    __jsb_velamo_CanvasGradient_proto = cls->getProto();
    __jsb_velamo_CanvasGradient_class = cls;
    // Drops an exception that the steps above may have left pending, so that it isn't met by the
    // next registration.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- CanvasRenderingContext2D ------------------------------------------------------------------

JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_restore, &CanvasRenderingContext2D::restore)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_moveTo, &CanvasRenderingContext2D::moveTo)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_lineTo, &CanvasRenderingContext2D::lineTo)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_setPremultiply, &CanvasRenderingContext2D::setPremultiply)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_setTransform, &CanvasRenderingContext2D::setTransform)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_stroke, &CanvasRenderingContext2D::stroke)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_measureText, &CanvasRenderingContext2D::measureText)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_fill, &CanvasRenderingContext2D::fill)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D__fillImageData, &CanvasRenderingContext2D::_fillImageData)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_scale, &CanvasRenderingContext2D::scale)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_clearRect, &CanvasRenderingContext2D::clearRect)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_transform, &CanvasRenderingContext2D::transform)
JSB_BIND_METHOD_OPTIONAL(js_engine_CanvasRenderingContext2D_fillText, &fillText, 1)
JSB_BIND_METHOD_OPTIONAL(js_engine_CanvasRenderingContext2D_strokeText, &strokeText, 1)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_save, &CanvasRenderingContext2D::save)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_fillRect, &CanvasRenderingContext2D::fillRect)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_rotate, &CanvasRenderingContext2D::rotate)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_beginPath, &CanvasRenderingContext2D::beginPath)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_rect, &CanvasRenderingContext2D::rect)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_translate, &CanvasRenderingContext2D::translate)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_createLinearGradient,
                &CanvasRenderingContext2D::createLinearGradient)
JSB_BIND_METHOD(js_engine_CanvasRenderingContext2D_closePath, &CanvasRenderingContext2D::closePath)

static bool js_velamo_CanvasRenderingContext2D_finalize(se::State& s) {
    return jsb::finalizeCreatedByCtor<CanvasRenderingContext2D>(s);
}
SE_FINALIZE_ENTRY(js_velamo_CanvasRenderingContext2D_finalize)

// A missing size counts as undefined and fails; arguments after the second are ignored.
static bool js_engine_CanvasRenderingContext2D_constructor(se::State& s) {
    const jsb::BindingSite site{"js_engine_CanvasRenderingContext2D_constructor", __FILE__, __LINE__};
    const se::ValueArray& args = s.args();
    // Converted in place of a missing argument, so that `new CanvasRenderingContext2D(100)` takes
    // the same error path as a height that can't be converted.
    const se::Value undefined;
    float width = 0.0f;
    float height = 0.0f;
    bool ok = seval_to_float(args.size() > 0 ? args[0] : undefined, &width);
    // The conversion stands to the left of && so that it runs even when the width has failed. A
    // bad width with a good height gives true && false, which is false, so both have to succeed.
    ok = seval_to_float(args.size() > 1 ? args[1] : undefined, &height) && ok;
    if (!ok) {
        jsb::reportBadArguments(site);
        return false;
    }
    // Allocated after the arguments have been accepted, so the error return above has no native
    // object to free.
    auto* native = new (std::nothrow) CanvasRenderingContext2D(width, height);
    if (native == nullptr) {
        return false;
    }
    jsb::bindCreatedByCtor(s, native);
    return true;
}
SE_CTOR_ENTRY(js_engine_CanvasRenderingContext2D_constructor, __jsb_velamo_CanvasRenderingContext2D_class,
              js_velamo_CanvasRenderingContext2D_finalize)

bool js_register_engine_CanvasRenderingContext2D(se::Object* obj) {
    se::Class* cls = se::Class::create("CanvasRenderingContext2D", obj, nullptr,
                                       js_engine_CanvasRenderingContext2D_constructorRegistry);
    // Rows refer to callbacks made by the macros above, so a new method needs both a macro line
    // and a row. A macro line alone compiles but leaves the method unknown to scripts.
    const MethodEntry methods[] = {
        {"restore", js_engine_CanvasRenderingContext2D_restoreRegistry},
        {"moveTo", js_engine_CanvasRenderingContext2D_moveToRegistry},
        {"lineTo", js_engine_CanvasRenderingContext2D_lineToRegistry},
        {"setPremultiply", js_engine_CanvasRenderingContext2D_setPremultiplyRegistry},
        {"setTransform", js_engine_CanvasRenderingContext2D_setTransformRegistry},
        {"stroke", js_engine_CanvasRenderingContext2D_strokeRegistry},
        {"measureText", js_engine_CanvasRenderingContext2D_measureTextRegistry},
        {"fill", js_engine_CanvasRenderingContext2D_fillRegistry},
        {"_fillImageData", js_engine_CanvasRenderingContext2D__fillImageDataRegistry},
        {"scale", js_engine_CanvasRenderingContext2D_scaleRegistry},
        {"clearRect", js_engine_CanvasRenderingContext2D_clearRectRegistry},
        {"transform", js_engine_CanvasRenderingContext2D_transformRegistry},
        {"fillText", js_engine_CanvasRenderingContext2D_fillTextRegistry},
        {"strokeText", js_engine_CanvasRenderingContext2D_strokeTextRegistry},
        {"save", js_engine_CanvasRenderingContext2D_saveRegistry},
        {"fillRect", js_engine_CanvasRenderingContext2D_fillRectRegistry},
        {"rotate", js_engine_CanvasRenderingContext2D_rotateRegistry},
        {"beginPath", js_engine_CanvasRenderingContext2D_beginPathRegistry},
        {"rect", js_engine_CanvasRenderingContext2D_rectRegistry},
        {"translate", js_engine_CanvasRenderingContext2D_translateRegistry},
        {"createLinearGradient", js_engine_CanvasRenderingContext2D_createLinearGradientRegistry},
        {"closePath", js_engine_CanvasRenderingContext2D_closePathRegistry},
    };
    // Runs before install, so the class is complete when it is installed.
    for (const MethodEntry& method : methods) {
        cls->defineFunction(method.name, method.func);
    }
    cls->defineFinalizeFunction(js_velamo_CanvasRenderingContext2D_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<CanvasRenderingContext2D>(cls);
    __jsb_velamo_CanvasRenderingContext2D_proto = cls->getProto();
    __jsb_velamo_CanvasRenderingContext2D_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
