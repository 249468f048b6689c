// Calls the bindings refuse: the result is undefined and nothing plays. Their reports are checked
// to the character by golden/refusals.
var AE = jsb.AudioEngine;
var file = testing.sounds + "short.wav";
var gradient = new jsb.CanvasGradient();
var refused = [
    ["play2d with no arguments", function () { return AE.play2d(); }],
    ["play2d with five arguments", function () { return AE.play2d(file, false, 1, null, 5); }],
    ["play2d with a NaN volume", function () { return AE.play2d(file, false, NaN); }],
    ["play2d with a string volume", function () { return AE.play2d(file, false, "1"); }],
    ["play2d with a plain object as profile", function () { return AE.play2d(file, false, 1, {}); }],
    ["play2d with a canvas gradient as profile", function () { return AE.play2d(file, false, 1, gradient); }],
    ["pause with a string id", function () { return AE.pause("3"); }],
    ["setVolume with one argument", function () { return AE.setVolume(0); }],
    ["preload with no arguments", function () { return AE.preload(); }],
    ["getProfile with no arguments", function () { return AE.getProfile(); }],
];
refused.forEach(function (c) {
    assertEq(c[1](), undefined, c[0]);
});
assertEq(AE.getPlayingAudioCount(), 0, "nothing plays");
// Conversions that do work: a path and a flag convert from anything.
var id = AE.play2d(file, "yes", 0.5, undefined);
assertEq(AE.isLoop(id), true, "a non-empty string loops");
assertEq(AE.isLoop(AE.play2d(file, 0.5)), false, "0.5 truncates to false");
AE.stopAll();
testing.done();
