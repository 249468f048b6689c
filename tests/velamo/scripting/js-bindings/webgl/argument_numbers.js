// Numbers as the entry points take them: integers truncated toward zero and saturated (never
// wrapped), NaN as integer 0, booleans as 0 and 1 except where a float is asked for, and flags as
// the low byte of a 16-bit value. Each value is read back from GL.
var gl = __gl;
var COLOR_WRITEMASK = 0x0C23;

var program = linkProgram(gl,
    "attribute vec2 pos; uniform int n; uniform float x; varying float v;" +
    " void main() { v = float(n) + x; gl_Position = vec4(pos, 0.0, 1.0); }",
    "precision mediump float; varying float v; void main() { gl_FragColor = vec4(v); }",
    ["pos"]);
gl.useProgram(program);
var n = gl.getUniformLocation(program, "n");
var x = gl.getUniformLocation(program, "x");

(function integersAreTruncatedAndSaturated() {
    var cases = [
        [2.9, 2], [-2.9, -2], [-0.5, 0], [true, 1], [false, 0], [NaN, 0],
        [2147483647.5, 2147483647], [2147483648, 2147483647], [1e20, 2147483647], [Infinity, 2147483647],
        [-2147483648.5, -2147483648], [-2147483649, -2147483648], [-Infinity, -2147483648],
        ["3", 7, "a string is refused"], [null, 7, "null is refused"], [{}, 7, "an object is refused"],
    ];
    cases.forEach(function (c) {
        gl.uniform1i(n, 7);
        gl.uniform1i(n, c[0]);
        assertEq(gl.getUniform(program, n), c[1], c[2] || "uniform1i(" + c[0] + ")");
    });
})();

(function floatsRefuseNaNAndBooleans() {
    var cases = [[0.25, 0.25], [-3, -3], [1e40, Infinity], [NaN, 7], [true, 7], ["0.5", 7], [undefined, 7]];
    cases.forEach(function (c) {
        gl.uniform1f(x, 7);
        gl.uniform1f(x, c[0]);
        assertEq(gl.getUniform(program, x), c[1], "uniform1f(" + c[0] + ")");
    });
})();

(function unsignedArgumentsSaturateRatherThanWrap() {
    var cases = [
        [GL.BLEND + 0.9, true, "a fraction is dropped"],
        [GL.BLEND + 4294967296, false, "2^32 past BLEND saturates; wrapped it would be BLEND"],
        [-GL.BLEND, false, "a negative cap is 0"],
    ];
    cases.forEach(function (c) {
        gl.disable(GL.BLEND);
        gl.enable(c[0]);
        gl.getError();
        assertEq(gl.isEnabled(GL.BLEND), c[1], c[2]);
    });
    gl.disable(GL.BLEND);
})();

(function flagsAreTheLowByteOfA16BitValue() {
    var cases = [
        [[256, 257, 0.5, true], [false, true, false, true]],
        [[65537, -1, 4294967297, false], [true, false, true, false]],
    ];
    cases.forEach(function (c) {
        gl.colorMask(c[0][0], c[0][1], c[0][2], c[0][3]);
        var mask = gl.getParameter(COLOR_WRITEMASK);
        assertEq(JSON.stringify(Array.from(mask)), JSON.stringify(c[1]), "colorMask(" + c[0] + ")");
    });
    gl.colorMask(true, true, true, true);
})();
