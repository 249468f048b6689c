// The scene harness shared by every oracle. A scene is written once against `G`, a WebGL-style
// context: the browser's own, or the runtime adapter over `__gl`. Each scene records checks
// (error codes, parameter values, pixel regions, any other value) under labels that are unique
// within the scene; runAllScenes() answers { scene: [[label, kind, value], ...] }.

var ORACLE_SCENES = [];

function oracleScene(name, run) {
    ORACLE_SCENES.push({ name: name, run: run });
}

// A JSON-comparable form of whatever a WebGL call answers.
function oracleNorm(v) {
    if (v === undefined) {
        return { undefined: true };
    }
    if (typeof v === "number") {
        return Number.isNaN(v) ? { number: "NaN" } : v;
    }
    if (v === null || typeof v !== "object") {
        return v;
    }
    if (ArrayBuffer.isView(v)) {
        return { typed: Object.prototype.toString.call(v).slice(8, -1), values: Array.prototype.slice.call(v) };
    }
    if (Array.isArray(v)) {
        return v.map(oracleNorm);
    }
    if (v.__oid !== undefined) {
        return { object: v.__oid };
    }
    var out = {};
    ["size", "type", "name", "rangeMin", "rangeMax", "precision"].forEach(function (key) {
        if (key in v) {
            out[key] = oracleNorm(v[key]);
        }
    });
    return out;
}

function oracleHex(bytes) {
    var hex = "";
    for (var i = 0; i < bytes.length; ++i) {
        hex += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    }
    return hex;
}

// What a scene writes its checks through. The label is handed to the context before each query
// (G.__check), so a recording context can mark the query in its trace.
function OracleRecorder(G) {
    this.G = G;
    this.checks = [];
    this.labels = {};
}
OracleRecorder.prototype._add = function (label, kind, value) {
    if (this.labels[label]) {
        throw new Error("label used twice: " + label);
    }
    this.labels[label] = true;
    this.checks.push([label, kind, value]);
};
OracleRecorder.prototype._query = function (label, fn) {
    this.G.__check = label;
    try {
        return fn();
    } finally {
        this.G.__check = undefined;
    }
};
// The pending error code.
OracleRecorder.prototype.error = function (label) {
    var G = this.G;
    this._add(label, "error", this._query(label, function () { return G.getError(); }));
};
OracleRecorder.prototype.param = function (label, pname) {
    var G = this.G;
    this._add(label, "param", oracleNorm(this._query(label, function () { return G.getParameter(pname); })));
};
OracleRecorder.prototype.enabled = function (label, cap) {
    var G = this.G;
    this._add(label, "enabled", this._query(label, function () { return G.isEnabled(cap); }));
};
OracleRecorder.prototype.status = function (label) {
    var G = this.G;
    this._add(label, "status", this._query(label, function () { return G.checkFramebufferStatus(G.FRAMEBUFFER); }));
};
// RGBA bytes of a region of the bound framebuffer, bottom row first, as hex.
OracleRecorder.prototype.pixels = function (label, x, y, w, h) {
    var G = this.G;
    var data = new Uint8Array(w * h * 4);
    this._query(label, function () { G.readPixels(x, y, w, h, G.RGBA, G.UNSIGNED_BYTE, data); });
    this._add(label, "pixels", oracleHex(data));
};
// Any other answer, compared by the batch and browser oracles.
OracleRecorder.prototype.value = function (label, v) {
    this._add(label, "value", oracleNorm(v));
};
// Whether fn threw, and the error's constructor name if it did.
OracleRecorder.prototype.attempt = function (label, fn) {
    var outcome = "ok";
    try {
        fn();
    } catch (e) {
        outcome = "threw " + (e && e.constructor ? e.constructor.name : typeof e);
    }
    this._add(label, "value", outcome);
};

// The state every scene starts from; every call goes through G, so a trace replays it too.
function oracleResetState(G) {
    G.bindFramebuffer(G.FRAMEBUFFER, null);
    G.bindRenderbuffer(G.RENDERBUFFER, null);
    G.viewport(0, 0, G.drawingBufferWidth, G.drawingBufferHeight);
    G.scissor(0, 0, G.drawingBufferWidth, G.drawingBufferHeight);
    [G.BLEND, G.DEPTH_TEST, G.STENCIL_TEST, G.SCISSOR_TEST, G.CULL_FACE, G.DITHER, G.POLYGON_OFFSET_FILL]
        .forEach(function (cap) { G.disable(cap); });
    G.colorMask(true, true, true, true);
    G.depthMask(true);
    G.stencilMask(0xFFFFFFFF);
    G.stencilFunc(G.ALWAYS, 0, 0xFFFFFFFF);
    G.stencilOp(G.KEEP, G.KEEP, G.KEEP);
    G.hint(G.GENERATE_MIPMAP_HINT, G.DONT_CARE);
    G.lineWidth(1);
    G.polygonOffset(0, 0);
    G.sampleCoverage(1, false);
    G.blendFunc(G.ONE, G.ZERO);
    G.blendEquation(G.FUNC_ADD);
    G.blendColor(0, 0, 0, 0);
    G.depthFunc(G.LESS);
    G.depthRange(0, 1);
    G.frontFace(G.CCW);
    G.cullFace(G.BACK);
    G.clearColor(0, 0, 0, 0);
    G.clearDepth(1);
    G.clearStencil(0);
    G.clear(G.COLOR_BUFFER_BIT | G.DEPTH_BUFFER_BIT | G.STENCIL_BUFFER_BIT);
    G.pixelStorei(G.UNPACK_ALIGNMENT, 4);
    G.pixelStorei(G.PACK_ALIGNMENT, 4);
    G.pixelStorei(G.UNPACK_FLIP_Y_WEBGL, 0);
    G.pixelStorei(G.UNPACK_PREMULTIPLY_ALPHA_WEBGL, 0);
    G.useProgram(null);
    for (var i = 0; i < 4; ++i) {
        G.disableVertexAttribArray(i);
    }
    G.bindBuffer(G.ARRAY_BUFFER, null);
    G.bindBuffer(G.ELEMENT_ARRAY_BUFFER, null);
    G.activeTexture(G.TEXTURE1);
    G.bindTexture(G.TEXTURE_2D, null);
    G.activeTexture(G.TEXTURE0);
    G.bindTexture(G.TEXTURE_2D, null);
    while (G.getError() !== G.NO_ERROR) {
        // drain whatever an earlier scene left
    }
}

function runAllScenes(G) {
    var results = {};
    ORACLE_SCENES.forEach(function (scene) {
        if (G.__sceneStart) {
            G.__sceneStart(scene.name);
        }
        oracleResetState(G);
        var out = new OracleRecorder(G);
        try {
            scene.run(G, out);
        } catch (e) {
            out._add("exception", "value", String(e && e.stack || e));
        }
        G.bindFramebuffer(G.FRAMEBUFFER, null);
        out.pixels("final pixels", 0, 0, G.drawingBufferWidth, G.drawingBufferHeight);
        out.error("final error");
        results[scene.name] = out.checks;
    });
    return results;
}

// ---- Helpers for scenes -------------------------------------------------------------------------

function oracleCompile(G, type, source) {
    var shader = G.createShader(type);
    G.shaderSource(shader, source);
    G.compileShader(shader);
    return shader;
}

// A linked program from two sources; attribute i of `attributes` is bound to location i.
function oracleProgram(G, vertexSource, fragmentSource, attributes) {
    var program = G.createProgram();
    G.attachShader(program, oracleCompile(G, G.VERTEX_SHADER, vertexSource));
    G.attachShader(program, oracleCompile(G, G.FRAGMENT_SHADER, fragmentSource));
    (attributes || []).forEach(function (name, i) { G.bindAttribLocation(program, i, name); });
    G.linkProgram(program);
    return program;
}

// Position in pixels (a_pos), mapped to clip space over the viewport of size u_size.
var ORACLE_PIXEL_VS = "attribute vec2 a_pos; attribute vec2 a_uv; uniform vec2 u_size; varying vec2 v_uv;" +
    "void main() { v_uv = a_uv; gl_Position = vec4(a_pos / u_size * 2.0 - 1.0, 0.0, 1.0); }";
var ORACLE_COLOR_FS = "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }";
var ORACLE_TEXTURE_FS = "precision mediump float; uniform sampler2D u_tex; varying vec2 v_uv;" +
    "void main() { gl_FragColor = texture2D(u_tex, v_uv); }";

// A rectangle [x, x+w] × [y, y+h] in pixels as two triangles (6 vertices of x, y, u, v), texture
// coordinates 0..1 across it: every pixel centre and texel centre is well inside a triangle.
function oracleRectVertices(x, y, w, h) {
    return [x, y, 0, 0, x + w, y, 1, 0, x, y + h, 0, 1, x, y + h, 0, 1, x + w, y, 1, 0, x + w, y + h, 1, 1];
}

// Binds a fresh array buffer holding the rectangles and points attributes 0 and 1 into it.
function oracleRectBuffer(G, rects) {
    var data = [];
    rects.forEach(function (r) { data = data.concat(oracleRectVertices(r[0], r[1], r[2], r[3])); });
    var buffer = G.createBuffer();
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    G.bufferData(G.ARRAY_BUFFER, new Float32Array(data), G.STATIC_DRAW);
    G.enableVertexAttribArray(0);
    G.vertexAttribPointer(0, 2, G.FLOAT, false, 16, 0);
    G.enableVertexAttribArray(1);
    G.vertexAttribPointer(1, 2, G.FLOAT, false, 16, 8);
    return buffer;
}

// A program of ORACLE_PIXEL_VS and `fragmentSource`, in use, with u_size set to the given target
// size (the drawing buffer's by default).
function oraclePixelProgram(G, fragmentSource, width, height) {
    var program = oracleProgram(G, ORACLE_PIXEL_VS, fragmentSource, ["a_pos", "a_uv"]);
    G.useProgram(program);
    G.uniform2f(G.getUniformLocation(program, "u_size"), width || G.drawingBufferWidth,
                height || G.drawingBufferHeight);
    return program;
}

// The solid-colour program, in use, with u_size set to the given target size.
function oracleColorProgram(G, width, height) {
    var program = oraclePixelProgram(G, ORACLE_COLOR_FS, width, height);
    program.color = G.getUniformLocation(program, "u_color");
    return program;
}

// The textured program (unit 0), in use.
function oracleTextureProgram(G, width, height) {
    var program = oraclePixelProgram(G, ORACLE_TEXTURE_FS, width, height);
    G.uniform1i(G.getUniformLocation(program, "u_tex"), 0);
    return program;
}

// A texture with NEAREST filtering and edge clamping, bound to TEXTURE_2D on the active unit.
function oracleTexture(G) {
    var texture = G.createTexture();
    G.bindTexture(G.TEXTURE_2D, texture);
    G.texParameteri(G.TEXTURE_2D, G.TEXTURE_MIN_FILTER, G.NEAREST);
    G.texParameteri(G.TEXTURE_2D, G.TEXTURE_MAG_FILTER, G.NEAREST);
    G.texParameteri(G.TEXTURE_2D, G.TEXTURE_WRAP_S, G.CLAMP_TO_EDGE);
    G.texParameteri(G.TEXTURE_2D, G.TEXTURE_WRAP_T, G.CLAMP_TO_EDGE);
    return texture;
}
