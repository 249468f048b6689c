// `G` for the runtime: a thin WebGL-style adapter over `__gl`.
//  - the WebGL constants, drawingBufferWidth/Height, uniform locations as objects;
//  - texImage2D/texSubImage2D in their 9-argument WebGL form, passing the unpack alignment the
//    scene set (WebGL's rule) as the binding's extra argument;
//  - mode "direct": every call goes to its own __gl function and is recorded in `trace`
//    (name, arguments with objects as small ids, created ids, check labels);
//  - mode "batched": every call that has a `_flushCommands` opcode is queued and sent in batches,
//    flushed before any other call, so the same scene runs through the command buffer.

var ORACLE_BATCH_OPCODES = {
    activeTexture: [0, "u"], attachShader: [1, "oo"], bindBuffer: [3, "uo"], bindFramebuffer: [4, "uo"],
    bindRenderbuffer: [5, "uo"], bindTexture: [6, "uo"], blendColor: [7, "ffff"], blendEquation: [8, "u"],
    blendEquationSeparate: [9, "uu"], blendFunc: [10, "uu"], blendFuncSeparate: [11, "uuuu"], clear: [14, "u"],
    clearColor: [15, "ffff"], clearDepth: [16, "f"], clearStencil: [17, "u"], colorMask: [18, "uuuu"],
    compileShader: [20, "o"], copyTexImage2D: [23, "uuuuuuuu"], copyTexSubImage2D: [24, "uuuuuuuu"],
    cullFace: [25, "u"], deleteBuffer: [26, "o"], deleteFramebuffer: [27, "o"], deleteProgram: [28, "o"],
    deleteRenderbuffer: [29, "o"], deleteShader: [30, "o"], deleteTexture: [31, "o"], depthFunc: [32, "u"],
    depthMask: [33, "u"], depthRange: [34, "ff"], detachShader: [35, "oo"], disable: [36, "u"],
    disableVertexAttribArray: [37, "u"], drawArrays: [38, "uuu"], drawElements: [39, "uuuu"], enable: [40, "u"],
    enableVertexAttribArray: [41, "u"], finish: [42, ""], flush: [43, ""], framebufferRenderbuffer: [44, "uuuo"],
    framebufferTexture2D: [45, "uuuou"], frontFace: [46, "u"], generateMipmap: [47, "u"], hint: [48, "uu"],
    lineWidth: [49, "f"], linkProgram: [50, "o"], pixelStorei: [51, "uu"], polygonOffset: [52, "ff"],
    renderbufferStorage: [53, "uuuu"], sampleCoverage: [54, "fu"], scissor: [55, "uuuu"],
    stencilFunc: [57, "uuu"], stencilFuncSeparate: [58, "uuuu"], stencilMask: [59, "u"],
    stencilMaskSeparate: [60, "uu"], stencilOp: [61, "uuu"], stencilOpSeparate: [62, "uuuu"],
    texParameterf: [64, "uuf"], texParameteri: [65, "uuu"],
    uniform1f: [67, "lf"], uniform1fv: [68, "lv"], uniform1i: [69, "lu"], uniform1iv: [70, "lv"],
    uniform2f: [71, "lff"], uniform2fv: [72, "lv"], uniform2i: [73, "luu"], uniform2iv: [74, "lv"],
    uniform3f: [75, "lfff"], uniform3fv: [76, "lv"], uniform3i: [77, "luuu"], uniform3iv: [78, "lv"],
    uniform4f: [79, "lffff"], uniform4fv: [80, "lv"], uniform4i: [81, "luuuu"], uniform4iv: [82, "lv"],
    uniformMatrix2fv: [83, "luv"], uniformMatrix3fv: [84, "luv"], uniformMatrix4fv: [85, "luv"],
    useProgram: [86, "o"], validateProgram: [87, "o"], vertexAttrib1f: [88, "uf"], vertexAttrib2f: [89, "uff"],
    vertexAttrib3f: [90, "ufff"], vertexAttrib4f: [91, "uffff"], vertexAttrib1fv: [92, "uv"],
    vertexAttrib2fv: [93, "uv"], vertexAttrib3fv: [94, "uv"], vertexAttrib4fv: [95, "uv"],
    vertexAttribPointer: [96, "uuuuuu"], viewport: [97, "uuuu"],
};

function makeRuntimeContext(mode) {
    var raw = __gl;
    var G = {};
    var trace = [];
    var opcodesUsed = {};
    var pending = [];
    var pendingCount = 0;
    var nextId = 1;
    var unpackAlignment = 4;
    var size = Math.round(Math.sqrt(__test.readPixels().length / 4));

    Object.keys(WEBGL_CONSTANTS).forEach(function (name) { G[name] = WEBGL_CONSTANTS[name]; });
    G.drawingBufferWidth = size;
    G.drawingBufferHeight = size;
    G.__sceneStart = function (name) { trace.push({ scene: name }); };

    function encode(v) {
        if (typeof v === "number") {
            return Number.isNaN(v) ? { nan: true } : v;
        }
        if (v === null || typeof v === "boolean") {
            return v;
        }
        if (v === undefined) {
            return { undefined: true };
        }
        if (typeof v === "string") {
            return { s: v };
        }
        if (v.__oid !== undefined) {
            return { o: v.__oid };
        }
        if (v.__lid !== undefined) {
            return { l: v.__lid };
        }
        if (ArrayBuffer.isView(v)) {
            return { ta: Object.prototype.toString.call(v).slice(8, -1), d: Array.prototype.slice.call(v) };
        }
        if (v instanceof ArrayBuffer) {
            return { ta: "ArrayBuffer", d: Array.prototype.slice.call(new Uint8Array(v)) };
        }
        if (Array.isArray(v)) {
            return { arr: v.map(encode) };
        }
        return { other: String(v) };
    }

    function record(name, args, result) {
        var entry = { f: name, a: args.map(encode) };
        if (name === "readPixels" && args[6]) {
            entry.a[6] = { out: args[6].length };
        }
        if (G.__check !== undefined) {
            entry.c = G.__check;
        }
        if (result !== undefined && result !== null && (result.__oid !== undefined || result.__lid !== undefined)) {
            entry.r = encode(result);
        }
        trace.push(entry);
    }

    // Element encodings of the batch: u number (booleans as 0/1), f float, o object id (0 for
    // none or deleted), l location, v a run of values led by its count.
    function batchElements(layout, args) {
        var out = [];
        for (var i = 0; i < layout.length; ++i) {
            var a = args[i];
            switch (layout[i]) {
            case "o":
                out.push(a === null || a === undefined || a.__deleted ? 0 : a._id);
                break;
            case "l":
                out.push(a === null || a === undefined ? -1 : a.__loc);
                break;
            case "v":
                var values = Array.prototype.slice.call(a);
                out.push(values.length);
                values.forEach(function (x) { out.push(Number(x)); });
                break;
            default:
                out.push(Number(a));
            }
        }
        return out;
    }

    function flush() {
        if (pendingCount === 0) {
            return;
        }
        var data = new Float32Array(pending);
        raw._flushCommands(data.length, data, pendingCount);
        pending = [];
        pendingCount = 0;
    }

    function unwrapLocation(v) {
        return v && v.__lid !== undefined ? v.__loc : v;
    }

    function call(name, args) {
        var a = args.slice();
        if (name === "texImage2D" || name === "texSubImage2D") {
            a.push(unpackAlignment);
        }
        if (/^uniform/.test(name) || name === "getUniform") {
            var at = name === "getUniform" ? 1 : 0;
            a[at] = unwrapLocation(a[at]);
        }
        var result = raw[name].apply(raw, a);
        if (name.indexOf("create") === 0 && result) {
            result.__oid = nextId++;
        } else if (name === "getUniformLocation" && result !== null && result !== undefined) {
            result = { __loc: result, __lid: nextId++ };
        }
        return result;
    }

    Object.keys(raw).forEach(function (name) {
        if (typeof raw[name] !== "function" || name[0] === "_") {
            return;
        }
        G[name] = function () {
            var args = Array.prototype.slice.call(arguments);
            if (name === "pixelStorei" && args[0] === G.UNPACK_ALIGNMENT) {
                unpackAlignment = args[1];
            }
            var op = ORACLE_BATCH_OPCODES[name];
            var result;
            if (mode === "batched" && op) {
                pending = pending.concat([op[0]].concat(batchElements(op[1], args)));
                pendingCount += 1;
                opcodesUsed[op[0]] = true;
            } else {
                flush();
                result = call(name, args);
                if (mode === "direct") {
                    record(name, args, result);
                }
            }
            if (/^delete/.test(name) && args[0]) {
                args[0].__deleted = true;
            }
            return result;
        };
    });
    G.__flush = flush;
    return { G: G, trace: trace, opcodesUsed: opcodesUsed };
}
