// The frame of webgl_frame_bench (N sprites, each a colour uniform and a three-vertex draw into a
// 1×1 canvas, ended by reading one pixel back) in a browser's WebGL, for reference. Not a test: run it by hand
//   python3 tests/tools/chromium_run.py --size 1x1 bench/webgl_frame_chromium.js
// and read the median milliseconds per frame. Headless Chromium draws with SwiftShader, a software
// renderer, so its figures compare with ours only loosely.
(function () {
    var SPRITES = 500;
    var FRAMES = 400;
    var CHUNK = 20;
    var gl = __canvas.getContext("webgl", {antialias: false, depth: false, stencil: false});
    function shader(type, source) {
        var s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        return s;
    }
    var program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER,
        "attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }"));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
        "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }"));
    gl.bindAttribLocation(program, 0, "a_pos");
    gl.linkProgram(program);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    var loc = gl.getUniformLocation(program, "u_color");

    var pixel = new Uint8Array(4);
    // finish() returns before the GPU process has drawn; reading a pixel back waits for it, as the
    // native bench's frames do.
    function frame(vary) {
        for (var i = 0; i < SPRITES; i++) {
            gl.uniform4f(loc, vary ? (i & 255) / 255 : 0.75, 0.5, 0.25, 1);
            gl.drawArrays(gl.TRIANGLES, 0, 3);
        }
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    }
    function median(values) {
        values.sort(function (a, b) { return a - b; });
        return values[values.length >> 1];
    }
    // Frames are timed in runs of CHUNK: the page's clock is coarse (0.1 ms).
    function measure(vary) {
        frame(vary); // compiles whatever the first draw needs
        var times = [];
        for (var c = 0; c < FRAMES / CHUNK; c++) {
            var start = performance.now();
            for (var f = 0; f < CHUNK; f++) {
                frame(vary);
            }
            times.push((performance.now() - start) / CHUNK);
        }
        return {ms_per_frame: median(times), last_pixel: Array.prototype.slice.call(pixel)};
    }
    __done({
        sprites: SPRITES,
        renderer: gl.getParameter(gl.RENDERER),
        new_colour: measure(true),
        same_colour: measure(false),
        gl_error: gl.getError(),
    });
})();
