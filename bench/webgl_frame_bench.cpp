// One frame of N sprites (a colour uniform and a three-vertex draw each, into a 1×1 framebuffer)
// sent three ways in one process and one GL context:
//   per_call  the game's script calling __gl.uniform4f and __gl.drawArrays for every sprite;
//   batched   the game's script recording the same commands into a Float32Array and sending the
//             frame in one __gl._flushCommands call;
//   c         the same GL calls made directly from C: the baseline.
// The script engine runs with the V8 flags the program ships with (se::ScriptEngine sets them).
// Every frame ends by reading one pixel back (as the browser page does), so a frame's time includes
// the GL work it queued. Each benchmark
// iteration times the three frames back to back, in rotating order; the ratios are medians of the
// per-iteration ratios, so both sides of a ratio see the same machine.

#include "BenchMemory.h"
#include "BenchScriptEngine.h"
#include "BenchStatistics.h"
#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The scene and the two script paths. `setUp` returns the uniform location the C path uses too.
const char* const kSceneSource = R"JS(
(function () {
    var gl = __gl;
    function shader(type, source) {
        var s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        return s;
    }
    var program = gl.createProgram();
    gl.attachShader(program, shader(0x8B31, "attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }"));
    gl.attachShader(program, shader(0x8B30, "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }"));
    gl.bindAttribLocation(program, 0, "a_pos");
    gl.linkProgram(program);
    gl.useProgram(program);
    var quad = gl.createBuffer();
    gl.bindBuffer(0x8892, quad);
    gl.bufferData(0x8892, new Float32Array([-1, -1, 3, -1, -1, 3]), 0x88E4);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0);
    var loc = gl.getUniformLocation(program, "u_color");
    var commands = new Float32Array(0);
    var textures = [];
    return {
        // n textures of 256 x 256 RGBA, each uploaded once.
        makeTextures: function (n) {
            var pixels = new Uint8Array(256 * 256 * 4);
            for (var i = 0; i < n; i++) {
                var texture = gl.createTexture();
                gl.bindTexture(0x0DE1, texture);
                gl.texImage2D(0x0DE1, 0, 0x1908, 256, 256, 0, 0x1908, 0x1401, pixels, 4);
                textures.push(texture);
            }
            gl.bindTexture(0x0DE1, null);
        },
        dropTextures: function () {
            for (var i = 0; i < textures.length; i++) {
                gl.deleteTexture(textures[i]);
            }
            textures = [];
        },
        program: program,
        location: loc,
        perCall: function (n, vary) {
            for (var i = 0; i < n; i++) {
                gl.uniform4f(loc, vary ? (i & 255) / 255 : 0.75, 0.5, 0.25, 1);
                gl.drawArrays(4, 0, 3);
            }
        },
        batched: function (n, vary) {
            if (commands.length < n * 10) {
                commands = new Float32Array(n * 10);
            }
            var p = 0;
            for (var i = 0; i < n; i++) {
                commands[p] = 79; commands[p + 1] = loc;
                commands[p + 2] = vary ? (i & 255) / 255 : 0.75; commands[p + 3] = 0.5; commands[p + 4] = 0.25; commands[p + 5] = 1;
                commands[p + 6] = 38; commands[p + 7] = 4; commands[p + 8] = 0; commands[p + 9] = 3;
                p += 10;
            }
            gl._flushCommands(p, commands, 2 * n);
        },
    };
})()
)JS";

enum Path { kPerCall = 0, kBatched = 1, kC = 2, kPathCount = 3 };

struct Scene {
    se::Value drivers;
    se::Value perCall;
    se::Value batched;
    GLint location = -1;
};

Scene* g_scene = nullptr;

void cFrame(int sprites, bool vary) {
    for (int i = 0; i < sprites; ++i) {
        glUniform4f(g_scene->location, vary ? static_cast<GLfloat>(i & 255) / 255.0f : 0.75f, 0.5f, 0.25f, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

bool scriptFrame(const se::Value& driver, int sprites, bool vary) {
    se::ValueArray args{se::Value(sprites), se::Value(vary)};
    return driver.toObject()->call(args, g_scene->drivers.toObject());
}

bool runFrame(Path path, int sprites, bool vary) {
    bool ok = true;
    switch (path) {
    case kPerCall: ok = scriptFrame(g_scene->perCall, sprites, vary); break;
    case kBatched: ok = scriptFrame(g_scene->batched, sprites, vary); break;
    default: cFrame(sprites, vary); break;
    }
    uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return ok;
}

// Milliseconds of one frame; negative when the script threw.
double timedFrame(Path path, int sprites, bool vary) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runFrame(path, sprites, vary);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return ok ? elapsed.count() : -1;
}

// The colour of the last sprite a path drew, read back: each path must really have drawn.
bool pathDraws(Path path, int sprites, bool vary, GLuint framebuffer) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!runFrame(path, sprites, vary) || glGetError() != GL_NO_ERROR || __glErrorCode != GL_NO_ERROR) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const int red = vary ? (sprites - 1) & 255 : 191;
    return std::abs(pixel[0] - red) <= 1 && std::abs(pixel[1] - 128) <= 1 && std::abs(pixel[2] - 64) <= 1 &&
           pixel[3] == 255;
}

void BM_Frame(benchmark::State& state) {
    const int sprites = static_cast<int>(state.range(0));
    const bool vary = state.range(1) != 0;
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    for (Path path : {kPerCall, kBatched, kC}) {
        if (!pathDraws(path, sprites, vary, static_cast<GLuint>(framebuffer))) {
            state.SkipWithError("a path did not draw its sprites");
            return;
        }
    }
    std::vector<double> times[kPathCount];
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < kPathCount; ++k) {
            const auto path = static_cast<Path>((turn + k) % kPathCount);
            const double ms = timedFrame(path, sprites, vary);
            if (ms < 0) {
                state.SkipWithError("a script frame threw");
                return;
            }
            times[path].push_back(ms);
        }
        ++turn;
    }
    std::vector<double> perCallRatios, batchedRatios;
    for (size_t i = 0; i < times[kC].size(); ++i) {
        perCallRatios.push_back(times[kPerCall][i] / times[kC][i]);
        batchedRatios.push_back(times[kBatched][i] / times[kC][i]);
    }
    state.counters["per_call_ms"] = median(times[kPerCall]);
    state.counters["batched_ms"] = median(times[kBatched]);
    state.counters["c_ms"] = median(times[kC]);
    state.counters["per_call/c"] = median(perCallRatios);
    state.counters["batched/c"] = median(batchedRatios);
}

bool callDriver(const char* name, const se::ValueArray& args) {
    se::Value driver;
    return g_scene->drivers.toObject()->getProperty(name, &driver) && driver.isObject() &&
           driver.toObject()->call(args, g_scene->drivers.toObject());
}

// Memory, not time: N textures of 256² made through the script, deleted and collected, a few
// times over; after each collection, frames of the C path (each synced by a pixel read) run until
// RSS is back within 10% of where it was before the first textures. Counters: RSS in MiB before,
// with the textures alive, right after the collection and after two frames (medians), and
// "frames_back", how many frames that took (kMaxFrames when it never was).
void BM_TextureMemory(benchmark::State& state) {
    constexpr int kMaxFrames = 100;
    const int count = static_cast<int>(state.range(0));
    se::ScriptEngine::getInstance()->garbageCollect();
    runFrame(kC, 1, false);
    const double before = residentMiB();
    std::vector<double> made, collected, twoFrames, framesBack;
    for (auto _ : state) {
        if (!callDriver("makeTextures", {se::Value(count)})) {
            state.SkipWithError("the textures could not be made");
            return;
        }
        runFrame(kC, 1, false);
        made.push_back(residentMiB());
        if (!callDriver("dropTextures", {}) || glGetError() != GL_NO_ERROR) {
            state.SkipWithError("the textures could not be deleted");
            return;
        }
        se::ScriptEngine::getInstance()->garbageCollect();
        collected.push_back(residentMiB());
        int frames = 0;
        while (frames < kMaxFrames && residentMiB() > before * 1.1) {
            runFrame(kC, 1, false);
            ++frames;
            if (frames == 2) {
                twoFrames.push_back(residentMiB());
            }
        }
        if (frames < 2) {
            twoFrames.push_back(residentMiB());
        }
        framesBack.push_back(frames);
    }
    state.counters["before_mib"] = before;
    state.counters["made_mib"] = median(made);
    state.counters["collected_mib"] = median(collected);
    state.counters["two_frames_mib"] = median(twoFrames);
    state.counters["frames_back"] = median(framesBack);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    shim::GLContext::requestTrueES2();
    std::string error;
    std::unique_ptr<shim::GLSurface> surface =
        shim::GLSurface::create(shim::HeadlessGLContext::create(&error), 1, 1, &error);
    if (!surface) {
        std::fprintf(stderr, "webgl_frame_bench: no GL: %s\n", error.c_str());
        return 1;
    }
    glViewport(0, 0, surface->width(), surface->height());
    startBenchScriptEngine({jsb_register_global_variables, JSB_register_opengl});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();

    int status = 0;
    {
        se::AutoHandleScope scope;
        Scene scene;
        g_scene = &scene;
        se::Value location;
        if (engine->evalString(kSceneSource, -1, &scene.drivers, "webgl_frame_bench.js") &&
            scene.drivers.isObject() && scene.drivers.toObject()->getProperty("location", &location) &&
            location.isNumber() && scene.drivers.toObject()->getProperty("perCall", &scene.perCall) &&
            scene.perCall.isObject() && scene.drivers.toObject()->getProperty("batched", &scene.batched) &&
            scene.batched.isObject()) {
            scene.location = location.toInt32();
            // new_colour 1: every sprite changes the uniform (the GL driver re-validates its state
            // per draw); 0: the same value every time, so the binding's own cost shows most.
            benchmark::RegisterBenchmark("frame", BM_Frame)
                ->ArgNames({"sprites", "new_colour"})
                ->Args({500, 1})
                ->Args({500, 0})
                ->UseRealTime();
            benchmark::RegisterBenchmark("texture_memory", BM_TextureMemory)
                ->ArgName("textures")
                ->Arg(1000)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RunSpecifiedBenchmarks();
        } else {
            std::fprintf(stderr, "webgl_frame_bench: the scene could not be built\n");
            status = 1;
        }
        scene.perCall.setUndefined();
        scene.batched.setUndefined();
        scene.drivers.setUndefined();
        g_scene = nullptr;
    }
    benchmark::Shutdown();
    engine->cleanup();
    se::ScriptEngine::destroyInstance();
    return status;
}
