/*
 * Lets script turn a font name and source into the family name to draw with. A name already in the
 * family map is answered from there; otherwise the path is taken out of the source, resolved
 * through FileUtils and given to loadFontFile. Registration also adds the hook that unregisters
 * the loaded fonts before the script engine is cleaned up.
 */
#include "jsb_platform.h"

#include "platform/FileUtils.h"
#include "platform/apple/FontLoader.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <cstdio>
#include <string>

namespace {

void printPlain(const char* format, const std::string& text) {
    std::fprintf(stderr, format, text.c_str());
    std::fflush(stderr);
}

} // namespace

// loadFont(originalFamilyName, "url('path')"): the platform family now drawing for the name, or null.
static bool JSB_loadFont(se::State& s) {
    const jsb::BindingSite site{"JSB_loadFont", __FILE__, __LINE__};
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        jsb::reportArgumentCount(site, args.size(), 1);
        return false;
    }
    // Null is the answer on each later path that finds no family, so it is set before the first
    // return.
    s.rval().setNull();
    std::string originalFamilyName;
    if (!seval_to_std_string(args[0], &originalFamilyName)) {
        jsb::reportPrecondition(site, "JSB_loadFont : Error processing argument: originalFamilyName");
        return false;
    }
    const velamo::FontFamilyNameMap& mapped = velamo::getFontFamilyNameMap();
    // The map is asked before the second argument is checked, so a call with the name alone
    // succeeds once that name is mapped.
    const auto known = mapped.find(originalFamilyName);
    if (known != mapped.end()) {
        s.rval().setString(known->second);
        return true;
    }
    std::string source;
    if (args.size() < 2 || !seval_to_std_string(args[1], &source)) {
        jsb::reportPrecondition(site, "JSB_loadFont : Error processing argument: source");
        return false;
    }
    const std::string path = velamo::getFontPathFromSource(source);
    const std::string fullPath = velamo::FileUtils::getInstance()->fullPathForFilename(path);
    // A missing file is no script error: the call succeeds and script sees null.
    if (fullPath.empty()) {
        printPlain("Font (%s) doesn't exist!", path);
        return true;
    }
    const std::string family = velamo::loadFontFile(originalFamilyName, source, fullPath);
    if (!family.empty()) {
        s.rval().setString(family);
    }
    return true;
}
SE_FUNC_ENTRY(JSB_loadFont)

bool register_platform_bindings(se::Object* /*obj*/) {
    if (__jsbObj != nullptr) {
        __jsbObj->defineFunction("loadFont", JSB_loadFontRegistry);
    }
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { velamo::unregisterLoadedFonts(); });
    return true;
}
