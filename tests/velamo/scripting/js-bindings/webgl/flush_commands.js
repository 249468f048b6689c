// The batched command buffer: each opcode family against its __gl function, and malformed batches
// refused without reading outside the script's buffer.
var gl = __gl;

// One Float32Array holding the commands (arrays of numbers) back to back.
function batch(commands) {
    var flat = [];
    commands.forEach(function (c) { flat = flat.concat(c); });
    return new Float32Array(flat);
}
function run(commands, count) {
    var data = batch(commands);
    return gl._flushCommands(data.length, data, count === undefined ? commands.length : count);
}
function values(x) {
    if (x !== null && typeof x === "object" && typeof x.length === "number") {
        return JSON.stringify(Array.prototype.slice.call(x));
    }
    return JSON.stringify(x);
}
function clearColorIs(rgba, what) {
    assertEq(values(gl.getParameter(0x0C22)), values(rgba), what);
}

(function documentedBatches() {
    assertEq(gl._flushCommands(0, null, 0), undefined, "empty batch answers nothing");
    gl.clearColor(0, 0, 1, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    run([[15, 0, 0, 0, 1], [14, 16384]]);
    assertPixel(3, 3, [0, 0, 0, 255], "clear colour then clear");
    run([[4, GL.RENDERBUFFER, 0]]);
    assertEq(gl.getError(), GL.INVALID_ENUM, "bind framebuffer needs FRAMEBUFFER");
    run([[15, 1, 0, 0, 1], [4, GL.RENDERBUFFER, 0], [15, 0, 1, 0, 1]]);
    clearColorIs([1, 0, 0, 1], "commands before the refused bind stay done, later ones never run");
    assertEq(gl.getError(), GL.INVALID_ENUM, "and the code is pending");
    run([[15, 0, 1, 0, 1], [40, 0x1234], [15, 0, 0, 1, 1]]);
    clearColorIs([0, 0, 1, 1], "a GL error is reported and the batch goes on");
    assertEq(gl.getError(), GL.NO_ERROR, "the GL error was consumed");
})();

// State opcodes: the function and the batch, each from the same baseline, leave the same state.
(function stateMatchesTheFunctions() {
    var FRONT = 0x404, BACK = 0x405, CW = 0x900, LEQUAL = 0x203, KEEP = 0x1E00, REPLACE = 0x1E01;
    var cases = [
        [[7, 0.25, 0.5, 0.75, 1], "blendColor", 0x8005],
        [[8, 0x800A], "blendEquation", 0x8009],
        [[9, 0x800A, 0x800B], "blendEquationSeparate", 0x883D],
        [[10, 1, 0x303], "blendFunc", 0x80C8],
        [[11, 0x302, 0x303, 0x302, 0], "blendFuncSeparate", 0x80CB],
        [[15, 0.25, 0.5, 0.75, 1], "clearColor", 0x0C22],
        [[16, 0.25], "clearDepth", 0x0B73],
        [[17, 5], "clearStencil", 0x0B91],
        [[18, 1, 0, 1, 0], "colorMask", 0x0C23],
        [[25, FRONT], "cullFace", 0x0B45],
        [[32, LEQUAL], "depthFunc", 0x0B74],
        [[33, 0], "depthMask", 0x0B72],
        [[34, 0.25, 0.75], "depthRange", 0x0B70],
        [[40, 0x0B44], "enable", 0x0B44],
        [[46, CW], "frontFace", 0x0B46],
        [[48, 0x8192, 0x1102], "hint", 0x8192],
        [[52, 1.5, 2], "polygonOffset", 0x2A00],
        [[54, 0.5, 1], "sampleCoverage", 0x80AA],
        [[55, 1, 2, 3, 4], "scissor", 0x0C10],
        [[57, LEQUAL, 3, 0x0F], "stencilFunc", 0x0B97],
        [[58, BACK, LEQUAL, 2, 0x0F], "stencilFuncSeparate", 0x8800],
        [[59, 0x0F], "stencilMask", 0x0B98],
        [[60, BACK, 0x33], "stencilMaskSeparate", 0x8CA5],
        [[61, KEEP, KEEP, REPLACE], "stencilOp", 0x0B96],
        [[62, BACK, KEEP, KEEP, REPLACE], "stencilOpSeparate", 0x8803],
        [[97, 2, 3, 10, 11], "viewport", 0x0BA2],
        [[0, 0x84C3], "activeTexture", 0x84E0],
        [[51, 0x0CF5, 1], "pixelStorei", 0x0CF5],
    ];
    var baseline = gl.getParameter.bind(gl);
    cases.forEach(function (c) {
        var reset = function () {
            // A fresh context state for each side of the comparison.
            run([[7, 0, 0, 0, 0], [8, 0x8006], [10, 1, 0], [15, 0, 0, 0, 0], [16, 1], [17, 0], [18, 1, 1, 1, 1],
                 [25, BACK], [32, 0x201], [33, 1], [34, 0, 1], [36, 0x0B44], [46, 0x901], [48, 0x8192, 0x1100],
                 [52, 0, 0], [54, 1, 0], [55, 0, 0, 32, 32], [57, 0x207, 0, 0xFF], [58, BACK, 0x207, 0, 0xFF],
                 [59, 0xFF], [60, BACK, 0xFF], [61, KEEP, KEEP, KEEP], [62, BACK, KEEP, KEEP, KEEP],
                 [97, 0, 0, 32, 32], [0, 0x84C0], [51, 0x0CF5, 4]]);
        };
        reset();
        var before = values(baseline(c[2]));
        gl[c[1]].apply(gl, c[0].slice(1));
        var byFunction = values(baseline(c[2]));
        reset();
        run([c[0]]);
        var byBatch = values(baseline(c[2]));
        assert(byFunction !== before, c[1] + " changes the state it is read back by");
        assertEq(byBatch, byFunction, "opcode " + c[0][0] + " as " + c[1]);
        assertEq(gl.getError(), GL.NO_ERROR, c[1] + " raised no error");
    });
})();

// A program drawing a full-screen pair of triangles in colour u_color (+ the other uniforms, so
// that every uniform opcode has a target to compare).
function makeProgram() {
    return linkProgram(gl,
        "attribute vec2 a_pos; attribute vec4 a_extra; uniform mat2 u_m2; uniform mat3 u_m3;" +
        "uniform mat4 u_m4; varying vec4 v_extra;" +
        "void main() { v_extra = a_extra + vec4(u_m2[0], u_m3[0].xy) + u_m4[0];" +
        " gl_Position = vec4(a_pos, 0.0, 1.0); }",
        "precision mediump float; uniform vec4 u_color; uniform float u_f1; uniform vec2 u_f2;" +
        "uniform vec3 u_f3; uniform int u_i1; uniform ivec2 u_i2; uniform ivec3 u_i3; uniform ivec4 u_i4;" +
        "uniform float u_fa[3]; varying vec4 v_extra;" +
        "void main() { float k = u_f1 + u_f2.x + u_f3.x + float(u_i1 + u_i2.x + u_i3.x + u_i4.x) + u_fa[2];" +
        " gl_FragColor = u_color + 1e-6 * (vec4(k) + v_extra); }",
        ["a_pos", "a_extra"]);
}

(function uniformsMatchTheFunctions() {
    var program = makeProgram();
    gl.useProgram(program);
    var loc = function (name) { return gl.getUniformLocation(program, name); };
    var cases = [
        ["u_f1", [67, "L", 0.5], function (l) { gl.uniform1f(l, 0.5); }],
        ["u_fa", [68, "L", 3, 1, 2, 3], function (l) { gl.uniform1fv(l, [1, 2, 3]); }],
        ["u_i1", [69, "L", 7], function (l) { gl.uniform1i(l, 7); }],
        ["u_i1", [70, "L", 1, 2.9], function (l) { gl.uniform1iv(l, [2]); }],
        ["u_f2", [71, "L", 1, 2], function (l) { gl.uniform2f(l, 1, 2); }],
        ["u_f2", [72, "L", 3, 1, 2, 3], function (l) { gl.uniform2fv(l, [1, 2]); }],
        ["u_i2", [73, "L", -3, 4], function (l) { gl.uniform2i(l, -3, 4); }],
        ["u_i2", [74, "L", 2, -2.9, 2.9], function (l) { gl.uniform2iv(l, [-2, 2]); }],
        ["u_f3", [75, "L", 1, 2, 3], function (l) { gl.uniform3f(l, 1, 2, 3); }],
        ["u_f3", [76, "L", 3, 4, 5, 6], function (l) { gl.uniform3fv(l, [4, 5, 6]); }],
        ["u_i3", [77, "L", 1, 2, 3], function (l) { gl.uniform3i(l, 1, 2, 3); }],
        ["u_i3", [78, "L", 3, 4, 5, 6], function (l) { gl.uniform3iv(l, [4, 5, 6]); }],
        ["u_color", [79, "L", 0, 1, 0, 1], function (l) { gl.uniform4f(l, 0, 1, 0, 1); }],
        ["u_color", [80, "L", 4, 1, 0, 1, 1], function (l) { gl.uniform4fv(l, [1, 0, 1, 1]); }],
        ["u_i4", [81, "L", 1, 2, 3, 4], function (l) { gl.uniform4i(l, 1, 2, 3, 4); }],
        ["u_i4", [82, "L", 4, 5, 6, 7, 8], function (l) { gl.uniform4iv(l, [5, 6, 7, 8]); }],
        ["u_m2", [83, "L", 0, 4, 1, 2, 3, 4], function (l) { gl.uniformMatrix2fv(l, false, [1, 2, 3, 4]); }],
        ["u_m3", [84, "L", 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9],
         function (l) { gl.uniformMatrix3fv(l, false, [1, 2, 3, 4, 5, 6, 7, 8, 9]); }],
        ["u_m4", [85, "L", 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16],
         function (l) { gl.uniformMatrix4fv(l, false, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]); }],
    ];
    cases.forEach(function (c) {
        gl.useProgram(null);
        gl.deleteProgram(program);
        program = makeProgram();
        gl.useProgram(program);
        var l = loc(c[0]);
        assert(l !== null && l !== undefined && l >= 0, "uniform " + c[0] + " is active");
        var zero = gl.getUniform(program, l);
        c[2](l);
        var byFunction = values(gl.getUniform(program, l));
        gl.useProgram(null);
        gl.deleteProgram(program);
        program = makeProgram();
        gl.useProgram(program);
        l = loc(c[0]);
        run([c[1].map(function (x) { return x === "L" ? l : x; })]);
        assertEq(values(gl.getUniform(program, l)), byFunction, "opcode " + c[1][0] + " on " + c[0]);
        assert(byFunction !== values(zero), "opcode " + c[1][0] + " sets a value");
        assertEq(gl.getError(), GL.NO_ERROR, "opcode " + c[1][0] + " raised no error");
    });
    gl.useProgram(null);
})();

// Attribute, draw and object opcodes give the same pixels and state as their functions.
(function drawsAndAttributesMatchTheFunctions() {
    var program = makeProgram();
    var quad = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, quad);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);
    var indices = gl.createBuffer();
    gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
    gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([9, 0, 1, 2, 1, 3, 2]), GL.STATIC_DRAW);
    var color = gl.getUniformLocation(program, "u_color");

    var draw = function (useBatch, rgba, elements) {
        gl.clearColor(0, 0, 0, 1);
        gl.clear(GL.COLOR_BUFFER_BIT);
        if (useBatch) {
            var cmds = [[86, program._id], [3, GL.ARRAY_BUFFER, quad._id], [96, 0, 2, GL.FLOAT, 0, 8, 0], [41, 0],
                        [79, color].concat(rgba)];
            cmds.push(elements ? [39, GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 2] : [38, 5, 0, 4]);
            cmds.push([37, 0]);
            run(cmds);
        } else {
            gl.useProgram(program);
            gl.bindBuffer(GL.ARRAY_BUFFER, quad);
            gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0);
            gl.enableVertexAttribArray(0);
            gl.uniform4f.apply(gl, [color].concat(rgba));
            if (elements) {
                gl.drawElements(GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 2);
            } else {
                gl.drawArrays(5, 0, 4);
            }
            gl.disableVertexAttribArray(0);
        }
        assertEq(gl.getError(), GL.NO_ERROR, "draw raised no error");
        return [pixelAt(0, 0).join(), pixelAt(31, 31).join(), pixelAt(16, 5).join()].join(";");
    };
    [false, true].forEach(function (elements) {
        var byFunction = draw(false, [1, 0.5, 0, 1], elements);
        assertEq(byFunction, "255,128,0,255;255,128,0,255;255,128,0,255", "the function draws the quad");
        assertEq(draw(true, [1, 0.5, 0, 1], elements), byFunction, (elements ? "drawElements" : "drawArrays") + " batched");
    });
    assertEq(gl.getVertexAttribOffset(0, GL.VERTEX_ATTRIB_ARRAY_POINTER), 0, "pointer offset read back");
    run([[96, 1, 3, GL.UNSIGNED_BYTE, 1, 3, 1]]);
    assertEq(gl.getVertexAttribOffset(1, GL.VERTEX_ATTRIB_ARRAY_POINTER), 1, "batched pointer offset");
    assertEq(gl.getVertexAttrib(1, 0x886A), true, "batched normalized flag");

    var current = function () { return values(gl.getVertexAttrib(2, GL.CURRENT_VERTEX_ATTRIB)); };
    [[[88, 2, 5], [5, 0, 0, 1]], [[89, 2, 5, 6], [5, 6, 0, 1]], [[90, 2, 5, 6, 7], [5, 6, 7, 1]],
     [[91, 2, 5, 6, 7, 8], [5, 6, 7, 8]], [[92, 2, 1, 9], [9, 0, 0, 1]], [[93, 2, 2, 9, 8], [9, 8, 0, 1]],
     [[94, 2, 3, 9, 8, 7], [9, 8, 7, 1]], [[95, 2, 6, 9, 8, 7, 6, 5, 4], [9, 8, 7, 6]]].forEach(function (c) {
        gl.vertexAttrib4f(2, 0, 0, 0, 0);
        run([c[0], [15, 0.5, 0, 0, 1]]);
        assertEq(current(), values(c[1]), "opcode " + c[0][0]);
        clearColorIs([0.5, 0, 0, 1], "opcode " + c[0][0] + " advances by its n");
    });
    gl.deleteBuffer(quad);
    gl.deleteBuffer(indices);
    gl.deleteProgram(program);
})();

(function framebuffersAndDeletes() {
    var fb = gl.createFramebuffer();
    var rb = gl.createRenderbuffer();
    var tex = gl.createTexture();
    run([[4, GL.FRAMEBUFFER, fb._id], [5, GL.RENDERBUFFER, rb._id], [53, GL.RENDERBUFFER, GL.RGBA4, 4, 4],
         [44, GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.RENDERBUFFER, rb._id]]);
    assertEq(gl.checkFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_COMPLETE, "batched attachment completes");
    assertEq(gl.getRenderbufferParameter(GL.RENDERBUFFER, GL.RENDERBUFFER_WIDTH), 4, "batched storage");
    run([[4, GL.FRAMEBUFFER, 0]]);
    gl.clearColor(0, 1, 0, 1);
    gl.clear(GL.COLOR_BUFFER_BIT);
    assertPixel(1, 1, [0, 255, 0, 255], "bind 0 binds the main framebuffer");

    var ids = [fb._id, rb._id, tex._id];
    run([[27, ids[0]], [29, ids[1]], [31, ids[2]]]);
    assertEq(gl.isRenderbuffer(rb), false, "renderbuffer deleted");
    assertEq(gl.isTexture(tex), false, "texture deleted");
    gl.deleteTexture(tex);
    gl.deleteFramebuffer(fb);
    assertEq(gl.getError(), GL.NO_ERROR, "the records were neutralised: later deletes are harmless");

    // Every small name, the main framebuffer's among them: it must survive.
    var deletes = [];
    for (var id = 0; id < 32; ++id) {
        deletes.push([27, id]);
    }
    run(deletes);
    run([[15, 1, 0, 1, 1], [14, 16384]]);
    assertPixel(2, 2, [255, 0, 255, 255], "the main framebuffer survives batched deletes");
})();

// Malformed batches: refused before any element outside the buffer is read. Each case runs a
// marker command first (when it lies inside the batch) and a second marker after the fault.
(function malformedBatchesAreRefused() {
    var before = [15, 0.25, 0, 0, 1];
    var after = [15, 0, 0.25, 0, 1];
    var setAside = [0, 0, 0, 1];
    var f32 = function (list) { return new Float32Array(list); };
    var cases = [
        // [length, buffer, count, clear colour afterwards, what]
        [0xFFFFFFFD, f32(before.concat(after)), 2, setAside, "length -3 wraps to a huge count: nothing runs"],
        [1e9, f32(before), 1, setAside, "length far beyond the buffer"],
        [6, f32(before), 1, setAside, "length one past the buffer"],
        [1, null, 1, setAside, "length with no buffer"],
        [2, new Uint8Array(7).fill(0), 2, setAside, "two floats claimed from 7 bytes"],
        [8, f32(before.concat([15, 1, 1])), 2, [0.25, 0, 0, 1], "command cut by the length"],
        [13, f32(before.concat([72, 0, -1, 1], after)), 3, [0.25, 0, 0, 1], "negative n"],
        [13, f32(before.concat([80, 0, 1e6, 1], after)), 3, [0.25, 0, 0, 1], "n past the length"],
        [15, f32(before.concat([95, 1, 2, 1, 2], after)), 3, [0.25, 0, 0, 1], "vertexAttrib4fv with n 2"],
        [9, f32(before.concat([95, 1, 4, 1])), 2, [0.25, 0, 0, 1], "vertexAttrib4fv values cut by the length"],
        [5 + 4 + 5, f32(before.concat([84, 0, 0, 9], after)), 3, [0.25, 0, 0, 1], "matrix values past the length"],
        [11, f32(before.concat([12], after)), 3, [0.25, 0, 0, 1], "unassigned opcode 12"],
        [11, f32(before.concat([98], after)), 3, [0.25, 0, 0, 1], "opcode 98"],
        [11, f32(before.concat([16777216], after)), 3, [0.25, 0, 0, 1], "opcode 2^24"],
        [10, f32(before.concat(after)), 5, [0, 0.25, 0, 1], "count mismatch: everything ran"],
    ];
    cases.forEach(function (c) {
        gl.clearColor(0, 0, 0, 1);
        gl._flushCommands(c[0], c[1], c[2]);
        clearColorIs(c[3], c[4]);
        assertEq(gl.getError(), GL.NO_ERROR, c[4] + ": no code pending");
    });
    var currentAttrib = values(gl.getVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB));
    gl._flushCommands(5, f32([95, 1, 1, 7, 7]), 1);
    assertEq(values(gl.getVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB)), currentAttrib, "short vector never reaches GL");

    // A view that does not start on a float boundary is read by value, not refused.
    var bytes = new Uint8Array(1 + 4 * 5);
    bytes.set(new Uint8Array(f32([15, 0, 0, 0.5, 1]).buffer), 1);
    gl._flushCommands(5, bytes.subarray(1), 1);
    clearColorIs([0, 0, 0.5, 1], "unaligned view");

    var conversions = [
        [["5", f32(before), 1], "length not a number"],
        [[5, [15, 1, 1, 1, 1], 1], "plain array as buffer"],
        [[5, f32(before), {}], "count not a number"],
        [[5, f32(before)], "two arguments"],
    ];
    conversions.forEach(function (c) {
        gl.clearColor(0, 0, 0, 1);
        gl._flushCommands.apply(gl, c[0]);
        clearColorIs(setAside, c[1] + ": nothing runs");
    });
})();

// Commands GL would execute against memory the script never provided are refused with the code
// their function stores, ending the batch.
(function unsafeCommandsAreRefused() {
    var program = makeProgram();
    var small = gl.createBuffer();
    gl.bindBuffer(GL.ARRAY_BUFFER, small);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1]), GL.STATIC_DRAW);
    var indices = gl.createBuffer();
    gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
    gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 200]), GL.STATIC_DRAW);
    gl.useProgram(program);
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(0);
    var marker = [15, 0, 0, 0.75, 1];
    var cases = [
        [[[3, GL.ARRAY_BUFFER, 0], [96, 0, 2, GL.FLOAT, 0, 8, 64]], GL.INVALID_OPERATION, "pointer without ARRAY_BUFFER"],
        [[[96, 0, 2, GL.FLOAT, 0, 8, -4]], GL.INVALID_VALUE, "negative pointer offset"],
        [[[96, 0, 2, GL.FLOAT, 0, 256, 0]], GL.INVALID_VALUE, "stride 256"],
        [[[38, GL.TRIANGLES, 0, 4]], GL.INVALID_OPERATION, "drawArrays past the buffer"],
        [[[38, GL.TRIANGLES, -1, 3]], GL.INVALID_VALUE, "drawArrays negative first"],
        [[[39, GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 0]], GL.INVALID_OPERATION, "index 200 past the vertices"],
        [[[39, GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 4]], GL.INVALID_OPERATION, "indices past the element buffer"],
        [[[39, GL.TRIANGLES, 3, GL.UNSIGNED_INT, 0]], GL.INVALID_ENUM, "index type"],
        [[[86, 0], [38, GL.TRIANGLES, 0, 3]], GL.INVALID_OPERATION, "draw without a program"],
    ];
    cases.forEach(function (c) {
        gl.clearColor(0, 0, 0, 1);
        gl.useProgram(program);
        gl.bindBuffer(GL.ARRAY_BUFFER, small);
        run(c[0].concat([marker]));
        assertEq(gl.getError(), c[1], c[2]);
        clearColorIs([0, 0, 0, 1], c[2] + ": the batch ends at the refused command");
    });
    gl.useProgram(program);
    run([[38, GL.TRIANGLES, 0, 3], marker]);
    assertEq(gl.getError(), GL.NO_ERROR, "a draw inside the buffer is allowed");
    clearColorIs([0, 0, 0.75, 1], "and the batch goes on");
    gl.disableVertexAttribArray(0);
    gl.useProgram(null);
    gl.deleteBuffer(small);
    gl.deleteBuffer(indices);
    gl.deleteProgram(program);
})();
