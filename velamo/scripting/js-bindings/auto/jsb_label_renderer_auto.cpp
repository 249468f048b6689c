/*
 * Registers a LabelRenderer class that scripts can construct although nothing native is created
 * for it. The callbacks ignore their state and return a fixed result: construction, ctor and
 * finalization succeed, the working methods fail. Setup has two steps, since
 * js_register_engine_LabelRenderer installs the class and stores its prototype, and
 * register_labelrenderer_ext later adds init to that prototype.
 */
#include "jsb_label_renderer_auto.h"

se::Object* __jsb_velamo_LabelRenderer_proto = nullptr;
se::Class* __jsb_velamo_LabelRenderer_class = nullptr;

// No native object stands behind a LabelRenderer: construction succeeds, every method fails.
static bool js_engine_LabelRenderer_constructor(se::State& /*s*/) { return true; }
// Succeeds without doing anything, as the constructor allocates nothing that would need freeing.
static bool js_velamo_LabelRenderer_finalize(se::State& /*s*/) { return true; }
// A method that scripts call by name, separate from the constructor callback above; it succeeds as
// well, so code that chains to it can go on.
static bool js_engine_LabelRenderer_ctor(se::State& /*s*/) { return true; }
static bool js_engine_LabelRenderer_setEffect(se::State& /*s*/) { return false; }
static bool js_engine_LabelRenderer_bindNodeProxy(se::State& /*s*/) { return false; }
static bool js_engine_LabelRenderer_render(se::State& /*s*/) { return false; }
static bool js_engine_LabelRenderer_setJsComponent(se::State& /*s*/) { return false; }
static bool js_engine_LabelRenderer_getJsComponent(se::State& /*s*/) { return false; }
static bool js_engine_LabelRenderer_init(se::State& /*s*/) { return false; }

// Stands before the constructor entry, which takes the finalizer as an argument.
SE_FINALIZE_ENTRY(js_velamo_LabelRenderer_finalize)
SE_CTOR_ENTRY(js_engine_LabelRenderer_constructor, __jsb_velamo_LabelRenderer_class, js_velamo_LabelRenderer_finalize)
SE_FUNC_ENTRY(js_engine_LabelRenderer_ctor)
SE_FUNC_ENTRY(js_engine_LabelRenderer_setEffect)
SE_FUNC_ENTRY(js_engine_LabelRenderer_bindNodeProxy)
SE_FUNC_ENTRY(js_engine_LabelRenderer_render)
SE_FUNC_ENTRY(js_engine_LabelRenderer_setJsComponent)
SE_FUNC_ENTRY(js_engine_LabelRenderer_getJsComponent)
SE_FUNC_ENTRY(js_engine_LabelRenderer_init)

bool js_register_engine_LabelRenderer(se::Object* obj) {
    se::Class* cls = se::Class::create("LabelRenderer", obj, nullptr, js_engine_LabelRenderer_constructorRegistry);
    cls->defineFunction("setEffect", js_engine_LabelRenderer_setEffectRegistry);
    cls->defineFunction("bindNodeProxy", js_engine_LabelRenderer_bindNodeProxyRegistry);
    cls->defineFunction("render", js_engine_LabelRenderer_renderRegistry);
    cls->defineFunction("setJsComponent", js_engine_LabelRenderer_setJsComponentRegistry);
    cls->defineFunction("getJsComponent", js_engine_LabelRenderer_getJsComponentRegistry);
    cls->defineFunction("ctor", js_engine_LabelRenderer_ctorRegistry);
    cls->defineFinalizeFunction(js_velamo_LabelRenderer_finalizeRegistry);
    // No JSBClassType::registerClass call follows, because there is no native type to tie to this
    // class.
    cls->install();
    __jsb_velamo_LabelRenderer_proto = cls->getProto();
    __jsb_velamo_LabelRenderer_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

bool register_labelrenderer_ext(se::Object* /*global*/) {
    // The prototype is null until the class has been registered. Called too early, this function
    // adds nothing and still returns true, so it has to run after
    // js_register_engine_LabelRenderer.
    if (__jsb_velamo_LabelRenderer_proto != nullptr) {
        __jsb_velamo_LabelRenderer_proto->defineFunction("init", js_engine_LabelRenderer_initRegistry);
    }
    return true;
}
