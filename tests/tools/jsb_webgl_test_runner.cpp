// A test tool, not part of the product: makes a headless ES 2.0 context and a main framebuffer,
// starts the script engine with the runtime globals and the WebGL binding, and runs JS files.
//
//   jsb_webgl_test_runner [--cycles N] FILE...
//
// V8 runs with --allow-natives-syntax. Scripts also see `__test`: readPixels() (RGBA of the main framebuffer, top row first), gc(),
// endFrame() (clears the autorelease pool as the main loop does), glIsBuffer/glIsTexture(name)
// asking GL directly, and expectDeletedAtCleanup(kind, name) checked after each engine cleanup,
// which must also leave the main framebuffer bound.
// Exit code: 0 when every file ran to its end and every expectation held, 1 otherwise, 2 on bad
// usage or without GL.

#include "HeadlessScreen.h"
#include "ScriptTestRunner.h"
#include "base/VLAutoreleasePool.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include <v8-initialization.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

shim::GLSurface* g_surface = nullptr;
// (kind, name) pairs that must be gone from GL after the next cleanup.
std::vector<std::pair<std::string, GLuint>> g_expectDeleted;

bool nameArg(se::State& s, GLuint* out) {
    return s.args().size() == 1 && s.args()[0].isNumber() && (*out = s.args()[0].toUint32(), true);
}

bool test_readPixels(se::State& s) {
    const std::vector<uint8_t> pixels = g_surface->readPixels();
    se::HandleObject array(
        se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, pixels.data(), pixels.size()));
    s.rval().setObject(array.get());
    return true;
}
SE_FUNC_ENTRY(test_readPixels)

bool test_gc(se::State& s) {
    (void)s;
    se::ScriptEngine::getInstance()->garbageCollect();
    return true;
}
SE_FUNC_ENTRY(test_gc)

bool test_endFrame(se::State& s) {
    (void)s;
    velamo::PoolManager::getInstance()->getCurrentPool()->clear();
    return true;
}
SE_FUNC_ENTRY(test_endFrame)

bool test_glIsBuffer(se::State& s) {
    GLuint name = 0;
    if (!nameArg(s, &name)) {
        return false;
    }
    s.rval().setBoolean(glIsBuffer(name) == GL_TRUE);
    return true;
}
SE_FUNC_ENTRY(test_glIsBuffer)

bool test_glIsTexture(se::State& s) {
    GLuint name = 0;
    if (!nameArg(s, &name)) {
        return false;
    }
    s.rval().setBoolean(glIsTexture(name) == GL_TRUE);
    return true;
}
SE_FUNC_ENTRY(test_glIsTexture)

bool test_expectDeletedAtCleanup(se::State& s) {
    if (s.args().size() != 2 || !s.args()[0].isString() || !s.args()[1].isNumber()) {
        return false;
    }
    g_expectDeleted.emplace_back(s.args()[0].toString(), s.args()[1].toUint32());
    return true;
}
SE_FUNC_ENTRY(test_expectDeletedAtCleanup)

bool register_testing(se::Object* global) {
    se::HandleObject test(se::Object::createPlainObject());
    test->defineFunction("readPixels", test_readPixelsRegistry);
    test->defineFunction("gc", test_gcRegistry);
    test->defineFunction("endFrame", test_endFrameRegistry);
    test->defineFunction("glIsBuffer", test_glIsBufferRegistry);
    test->defineFunction("glIsTexture", test_glIsTextureRegistry);
    test->defineFunction("expectDeletedAtCleanup", test_expectDeletedAtCleanupRegistry);
    global->setProperty("__test", se::Value(test.get()));
    return true;
}

bool isLive(const std::string& kind, GLuint name) {
    if (kind == "buffer") {
        return glIsBuffer(name) == GL_TRUE;
    }
    if (kind == "texture") {
        return glIsTexture(name) == GL_TRUE;
    }
    if (kind == "renderbuffer") {
        return glIsRenderbuffer(name) == GL_TRUE;
    }
    if (kind == "framebuffer") {
        return glIsFramebuffer(name) == GL_TRUE;
    }
    if (kind == "program") {
        return glIsProgram(name) == GL_TRUE;
    }
    return glIsShader(name) == GL_TRUE;
}

bool checkDeletedAfterCleanup() {
    bool ok = true;
    for (const auto& [kind, name] : g_expectDeleted) {
        if (isLive(kind, name)) {
            std::fprintf(stderr, "still live after cleanup: %s %u\n", kind.c_str(), name);
            ok = false;
        }
    }
    g_expectDeleted.clear();
    return ok;
}

// The next VM takes the framebuffer bound at its start for the screen.
bool checkScreenBoundAfterCleanup() {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (static_cast<GLuint>(bound) != g_surface->framebuffer()) {
        std::fprintf(stderr, "framebuffer %d left bound after cleanup\n", bound);
        return false;
    }
    return true;
}

bool runFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    return se::ScriptEngine::getInstance()->evalString(source.c_str(), static_cast<int64_t>(source.size()), nullptr,
                                                       path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Lets a test ask V8 whether an object's properties are fast (%HasFastProperties).
    const char nativesSyntax[] = "--allow-natives-syntax";
    v8::V8::SetFlagsFromString(nativesSyntax, sizeof nativesSyntax - 1);
    velamo_test::ScriptTestRunner runner("jsb_webgl_test_runner [--cycles N] FILE...");
    runner.acceptCycles();
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    const std::unique_ptr<velamo_test::HeadlessScreen> screen = velamo_test::HeadlessScreen::create(32, 32);
    if (!screen) {
        return 2;
    }
    g_surface = &screen->surface();
    runner.beforeEachStart([&screen](int /*start*/) { screen->prepareStart(); });
    runner.registerAtEachStart(jsb_register_global_variables);
    runner.registerAtEachStart(JSB_register_opengl);
    runner.registerAtEachStart(register_testing);
    runner.runFilesWith(runFile);
    runner.runPendingTasksAfterEachFile();
    return runner.finish(runner.runCycles([]() {
        const bool screenBound = checkScreenBoundAfterCleanup();
        return checkDeletedAfterCleanup() && screenBound;
    }));
}
