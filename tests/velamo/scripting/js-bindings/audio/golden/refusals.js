// The reports of refused calls, to the character (no call here reaches the engine; the foreign-object case is in ../refusals.js).
var AE = jsb.AudioEngine;
var file = testing.sounds + "short.wav";
var refused = [
    ["play2d with no arguments", function () { return AE.play2d(); }],
    ["play2d with five arguments", function () { return AE.play2d(file, false, 1, null, 5); }],
    ["play2d with a NaN volume", function () { return AE.play2d(file, false, NaN); }],
    ["play2d with a string volume", function () { return AE.play2d(file, false, "1"); }],
    ["play2d with a plain object as profile", function () { return AE.play2d(file, false, 1, {}); }],
    ["pause with a string id", function () { return AE.pause("3"); }],
    ["setVolume with one argument", function () { return AE.setVolume(0); }],
    ["preload with no arguments", function () { return AE.preload(); }],
    ["getProfile with no arguments", function () { return AE.getProfile(); }],
];
refused.forEach(function (c) {
    assertEq(c[1](), undefined, c[0]);
});
testing.done();
