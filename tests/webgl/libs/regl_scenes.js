// Scenes drawn by the unmodified regl library, run both in the runtime (over the adapter of
// regl_runtime_main.js) and in headless Chromium. runReglScenes answers
// { scene: [[label, kind, value], ...] } in the form oracle.py compares.
var REGL_SCENES = [];

function reglScene(name, run) {
    REGL_SCENES.push({ name: name, run: run });
}

var REGL_POSITION_VS = "precision mediump float; attribute vec2 position;" +
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }";
var REGL_UNIFORM_FS = "precision mediump float; uniform vec4 color; void main() { gl_FragColor = color; }";

// Program A reads two attributes; program B, drawn next, reads only the first. regl leaves the
// second array enabled, pointing at A's 3-vertex buffer, while B draws 4 vertices.
reglScene("regl_attributes_across_programs", function (regl) {
    var withColour = regl({
        vert: "precision mediump float; attribute vec2 position; attribute vec4 colour; varying vec4 v;" +
            "void main() { v = colour; gl_Position = vec4(position, 0.0, 1.0); }",
        frag: "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }",
        attributes: {
            position: [[-1, -1], [0, -1], [-1, 0]],
            colour: [[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]],
        },
        count: 3,
    });
    var quad = regl({
        vert: REGL_POSITION_VS,
        frag: REGL_UNIFORM_FS,
        attributes: { position: [[0, 0], [1, 0], [1, 1], [0, 1]] },
        uniforms: { color: regl.prop("color") },
        elements: [0, 1, 2, 0, 2, 3],
    });
    var fan = regl({
        vert: REGL_POSITION_VS,
        frag: REGL_UNIFORM_FS,
        attributes: { position: [[-1, 0.5], [0, 0.5], [0, 1], [-1, 1]] },
        uniforms: { color: [1, 1, 0, 1] },
        primitive: "triangle fan",
        count: 4,
    });
    regl.clear({ color: [0, 0, 0, 1], depth: 1 });
    withColour();
    quad({ color: [0, 1, 1, 1] });
    fan();
});

// Element buffers of 8- and 16-bit indices, with an offset and a count.
reglScene("regl_elements", function (regl) {
    var positions = regl.buffer([[-1, -1], [0, -1], [0, 0], [-1, 0], [0, 0], [1, 0], [1, 1], [0, 1]]);
    var draw = regl({
        vert: REGL_POSITION_VS,
        frag: REGL_UNIFORM_FS,
        attributes: { position: positions },
        uniforms: { color: regl.prop("color") },
        elements: regl.prop("elements"),
        offset: regl.prop("offset"),
        count: regl.prop("count"),
    });
    regl.clear({ color: [0, 0, 0, 1], depth: 1 });
    draw({ color: [1, 0, 0, 1], elements: regl.elements({ data: [0, 1, 2, 0, 2, 3], type: "uint8" }),
           offset: 0, count: 6 });
    draw({ color: [0, 0, 1, 1], elements: regl.elements({ data: [9, 9, 9, 4, 5, 6, 4, 6, 7], type: "uint16" }),
           offset: 3, count: 3 });
});

// A scene drawn into a framebuffer's texture, then that texture drawn to the screen (texel
// centres on pixel centres, no edge through a sample point).
reglScene("regl_render_to_texture", function (regl) {
    var target = regl.framebuffer({ width: 16, height: 16, depth: true });
    var triangle = regl({
        framebuffer: target,
        vert: REGL_POSITION_VS,
        frag: REGL_UNIFORM_FS,
        attributes: { position: [[-0.9, -1], [1, -1], [-1, 0.87]] },
        uniforms: { color: [0, 1, 0, 1] },
        count: 3,
    });
    var show = regl({
        vert: "precision mediump float; attribute vec2 position; varying vec2 uv;" +
            "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position * 0.5, 0.0, 1.0); }",
        frag: "precision mediump float; uniform sampler2D tex; varying vec2 uv;" +
            "void main() { gl_FragColor = texture2D(tex, uv); }",
        attributes: { position: [[-1, -1], [1, -1], [1, 1], [-1, -1], [1, 1], [-1, 1]] },
        uniforms: { tex: target },
        count: 6,
    });
    regl.clear({ framebuffer: target, color: [0.5, 0, 0, 1], depth: 1 });
    triangle();
    regl.clear({ color: [0, 0, 0.5, 1], depth: 1 });
    show();
});

// Depth testing between two overlapping quads drawn far-then-near and near-then-far, and
// alpha blending over the result.
reglScene("regl_blending_and_depth", function (regl) {
    var quad = regl({
        vert: "precision mediump float; attribute vec2 position; uniform vec3 at;" +
            "void main() { gl_Position = vec4(position * 0.5 + at.xy, at.z, 1.0); }",
        frag: REGL_UNIFORM_FS,
        attributes: { position: [[-1, -1], [1, -1], [1, 1], [-1, -1], [1, 1], [-1, 1]] },
        uniforms: { at: regl.prop("at"), color: regl.prop("color") },
        depth: { enable: regl.prop("depth") },
        blend: {
            enable: regl.prop("blend"),
            func: { srcRGB: "src alpha", srcAlpha: 1, dstRGB: "one minus src alpha", dstAlpha: 1 },
        },
        count: 6,
    });
    regl.clear({ color: [0, 0, 0, 1], depth: 1 });
    quad({ at: [-0.4, -0.4, 0.5], color: [1, 0, 0, 1], depth: true, blend: false });
    quad({ at: [-0.2, -0.2, -0.5], color: [0, 1, 0, 1], depth: true, blend: false });
    quad({ at: [0.2, 0.2, -0.5], color: [0, 0, 1, 1], depth: true, blend: false });
    quad({ at: [0.4, 0.4, 0.2], color: [1, 1, 0, 1], depth: true, blend: false });
    quad({ at: [0.0, 0.0, 0.0], color: [1, 1, 1, 0.5], depth: false, blend: true });
});

// Runs every scene on a fresh regl made by makeRegl(); records the screen's pixels and the
// context's error code after each.
function runReglScenes(makeRegl) {
    var results = {};
    REGL_SCENES.forEach(function (scene) {
        var checks = [];
        var regl = makeRegl();
        try {
            scene.run(regl);
            var gl = regl._gl;
            checks.push(["pixels", "pixels", oracleHex(regl.read())]);
            checks.push(["error", "error", gl.getError()]);
        } catch (e) {
            checks.push(["exception", "value", String(e && e.stack || e)]);
        }
        regl.destroy();
        results[scene.name] = checks;
    });
    return results;
}
