/*
 * Adds the hand-written parts to the script classes that the engine bindings have already defined.
 * One function runs the separate registrations in turn, and the file supplies one of them itself,
 * a recursive file listing for FileUtils. The listing fills an array that the script passes in
 * instead of returning a new one.
 */
#include "jsb_velamo_manual.h"

#include "platform/FileUtils.h"
#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/auto/jsb_label_renderer_auto.h"
#include "velamo/scripting/js-bindings/manual/jsb_canvas_context2d.h"
#include "velamo/scripting/js-bindings/manual/jsb_device_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_exception_hook.h"
#include "velamo/scripting/js-bindings/manual/jsb_local_storage.h"
#include "velamo/scripting/js-bindings/manual/jsb_plist_parser.h"

#include <string>
#include <vector>

static bool js_engine_FileUtils_listFilesRecursively(se::State& s) {
    const jsb::BindingSite site{"js_engine_FileUtils_listFilesRecursively", __FILE__, __LINE__};
    auto* self = jsb::nativeThisWithArgs<velamo::FileUtils>(s, site, 2);
    if (self == nullptr) {
        return false;
    }
    const auto& args = s.args();
    std::string path;
    seval_to_std_string(args[0], &path);
    std::vector<std::string> files;
    self->listFilesRecursively(path, &files);
    // Tested only after the listing has run, and before the array is written to.
    if (!args[1].isObject() || !args[1].toObject()->isArray()) {
        jsb::reportPrecondition(site, "js_engine_FileUtils_listFilesRecursively : 2nd argument should be an Array");
        return false;
    }
    se::Object* list = args[1].toObject();
    for (uint32_t i = 0; i < files.size(); ++i) {
        list->setArrayElement(i, se::Value(files[i]));
    }
    // Cuts off leftovers from an earlier use: an array of 5 elements that receives 2 files has its
    // first two overwritten and ends with length 2.
    list->setProperty("length", se::Value(static_cast<uint32_t>(files.size())));
    return true;
}
SE_FUNC_ENTRY(js_engine_FileUtils_listFilesRecursively)

bool register_filetuils_ext(se::Object* /*obj*/) {
    // Without the prototype the addition is skipped and registration still succeeds.
    if (__jsb_velamo_FileUtils_proto != nullptr) {
        __jsb_velamo_FileUtils_proto->defineFunction("listFilesRecursively",
                                                     js_engine_FileUtils_listFilesRecursivelyRegistry);
    }
    return true;
}

// The results of the single registrations are not looked at, so one that fails does not stop those
// after it.
bool register_all_velamo_manual(se::Object* global) {
    register_plist_parser(global);
    register_sys_localStorage(global);
    register_device(global);
    register_canvas_context2d(global);
    register_filetuils_ext(global);
    register_labelrenderer_ext(global);
    register_se_setExceptionCallback(global);
    return true;
}
