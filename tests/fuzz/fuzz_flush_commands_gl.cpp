// _flushCommands over arbitrary batches on a real headless GL context, through the binding's own
// checks (object kinds, framebuffer attachments, draw bounds), with script-made objects to name.
#include "../tools/HeadlessScreen.h"
#include "flush_commands_input.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/ObjectWrap.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_command_batch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Objects of every kind, remade for each input so their GL names (the batch's object ids) repeat:
// program 1 reads attributes 0 and 1; small array and element buffers; a texture; a framebuffer
// with a renderbuffer.
const char kScript[] = R"(
var __fuzzObjects = [];
function __fuzzMake() {
    var gl = __gl;
    function shader(type, source) {
        var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
    }
    var program = gl.createProgram();
    var vs = shader(0x8B31, "attribute vec2 a; attribute vec4 c; varying vec4 v;" +
                            "void main() { v = c; gl_Position = vec4(a, 0.0, 1.0); }");
    var fs = shader(0x8B30, "precision mediump float; varying vec4 v; uniform vec4 u;" +
                            "void main() { gl_FragColor = v + u; }");
    gl.attachShader(program, vs); gl.attachShader(program, fs);
    gl.bindAttribLocation(program, 0, "a"); gl.bindAttribLocation(program, 1, "c");
    gl.linkProgram(program);
    var vertices = gl.createBuffer();
    gl.bindBuffer(0x8892, vertices);
    gl.bufferData(0x8892, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), 0x88E4);
    var indices = gl.createBuffer();
    gl.bindBuffer(0x8893, indices);
    gl.bufferData(0x8893, new Uint16Array([0, 1, 2, 2, 1, 3]), 0x88E4);
    var texture = gl.createTexture();
    gl.bindTexture(0x0DE1, texture);
    gl.texImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, 0x1401, null, 4);
    var framebuffer = gl.createFramebuffer();
    var renderbuffer = gl.createRenderbuffer();
    __fuzzObjects = [program, vs, fs, vertices, indices, texture, framebuffer, renderbuffer];
}
function __fuzzDrop() {
    var gl = __gl;
    var o = __fuzzObjects;
    gl.deleteProgram(o[0]); gl.deleteShader(o[1]); gl.deleteShader(o[2]); gl.deleteBuffer(o[3]);
    gl.deleteBuffer(o[4]); gl.deleteTexture(o[5]); gl.deleteFramebuffer(o[6]); gl.deleteRenderbuffer(o[7]);
    __fuzzObjects = [];
    while (gl.getError() !== 0) {}
}
)";

// Keeps the work GL itself does per command small (vertex counts, storage and copy sizes) while
// leaving offsets, strides and types as given, so the binding's bound checks see them unchanged.
class WorkBound : public webgl::BatchSink {
public:
    bool run(const webgl::BatchCommand& command) override {
        float* p = const_cast<float*>(command.p);
        switch (command.opcode) {
        case 38: bound(p, {3}); break;        // drawArrays count
        case 39: bound(p, {2}); break;        // drawElements count
        case 53: bound(p, {3, 4}); break;     // renderbufferStorage width, height
        case 23: bound(p, {6, 7}); break;     // copyTexImage2D width, height
        case 24: bound(p, {7, 8}); break;     // copyTexSubImage2D width, height
        default: break;
        }
        return true;
    }

private:
    static void bound(float* p, std::initializer_list<int> at) {
        for (int i : at) {
            p[i] = std::min(p[i], 64.0f);
        }
    }
};

class Fixture {
public:
    Fixture() {
        // The engine's lazily made finalizer queue must outlive this fixture at exit: made now, it
        // is destroyed after it.
        se::ObjectWrap::runPendingFinalizers();
        screen = velamo_test::HeadlessScreen::create(16, 16);
        if (!screen) {
            std::abort();
        }
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addRegisterCallback(jsb_register_global_variables); // makes __gl
        engine->addRegisterCallback(JSB_register_opengl);
        screen->prepareStart();
        if (!engine->start() || !engine->evalString(kScript, -1, nullptr, "fuzz_flush_commands_gl.js")) {
            std::abort();
        }
        se::Value gl;
        se::Value flush;
        engine->getGlobalObject()->getProperty("__gl", &gl);
        gl.toObject()->getProperty("_flushCommands", &flush);
        glObject = gl.toObject();
        glObject->incRef();
        flushFunction = flush.toObject();
        flushFunction->incRef();
    }

    // The engine and the context end before the leak check at exit.
    ~Fixture() {
        flushFunction->decRef();
        glObject->decRef();
        se::ScriptEngine::getInstance()->cleanup();
        se::ScriptEngine::destroyInstance();
    }

    void runOne(uint32_t length, uint32_t count, std::vector<float>& floats) {
        WorkBound bound;
        webgl::CommandBatch(floats.data(), floats.size()).run(length, count, bound);
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        se::AutoHandleScope scope;
        screen->prepareStart();
        engine->evalString("__fuzzMake();");
        se::HandleObject batch(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, floats.data(),
                                                            floats.size() * sizeof(float)));
        se::ValueArray args{se::Value(length), se::Value(batch.get()), se::Value(count)};
        flushFunction->call(args, glObject);
        engine->evalString("__fuzzDrop();");
    }

    std::unique_ptr<velamo_test::HeadlessScreen> screen;
    se::Object* glObject = nullptr;
    se::Object* flushFunction = nullptr;
};

// Made once, before the first input, so the engine's and GL's start-up is not taken for a leak
// of an input; ended by a static destructor, before the leak check at exit.
Fixture* fixture() {
    static std::unique_ptr<Fixture> made = std::make_unique<Fixture>();
    return made.get();
}

} // namespace

// The engine's heap lives in pages the leak checker does not scan, so libFuzzer's check after each
// input reports it; the check at exit, after the engine is ended, still runs.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args(*argv, *argv + *argc);
    static char noInputLeakCheck[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, noInputLeakCheck);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FlushCommandsInput input;
    if (readFlushCommandsInput(data, size, &input)) {
        fixture()->runOne(input.length, input.count, input.floats);
    }
    return 0;
}
