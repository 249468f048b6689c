// jsb.AudioProfile objects: their properties, the engine's own profiles, and the caps they set.
var AE = jsb.AudioEngine;
var file = testing.sounds + "whole.wav";

var made = new jsb.AudioProfile(1, 2);
assertEq(made.name, "", "a new profile has no name");
assertEq(made.maxInstances, 0, "no cap");
assertEq(made.minDelay, 0, "no delay");
assertEq(AE.play2d(file, true, 1, made), -1, "a profile needs a name to be used");

// Property conversions, as a table: value assigned, value read back.
var cases = [
    ["name", 5, "5"],
    ["name", null, "null"],
    ["maxInstances", -3, 0],
    ["maxInstances", 5e9, 4294967295],
    ["maxInstances", true, 1],
    ["maxInstances", 7.9, 7],
    ["maxInstances", "x", 7],      // refused: unchanged
    ["minDelay", 0.25, 0.25],
    ["minDelay", NaN, 0.25],       // refused: unchanged
    ["minDelay", "0.5", 0.25],     // refused: unchanged
];
cases.forEach(function (c) {
    made[c[0]] = c[1];
    assertEq(made[c[0]], c[2], c[0] + " = " + String(c[1]));
});

// A named profile caps its own sounds.
var capped = new jsb.AudioProfile();
capped.name = "two";
capped.maxInstances = 2;
assert(AE.play2d(file, true, 1, capped) >= 0, "first");
assert(AE.play2d(file, true, 1, capped) >= 0, "second");
assertEq(AE.play2d(file, true, 1, capped), -1, "third refused");
var named = AE.getProfile("two");
assert(named instanceof jsb.AudioProfile, "the engine's profile comes back as an AudioProfile");
assertEq(named.maxInstances, 2, "with the values last played with");
named.maxInstances = 3;
assertEq(AE.getProfile("two").maxInstances, 3, "writing it writes the engine's profile");
assertEq(AE.getProfile("nothing by that name"), null, "unknown name");

// The default profile: one object, the engine's own.
var def = AE.getDefaultProfile();
assert(def === AE.getDefaultProfile(), "the same object each time");
def.maxInstances = 1;
assert(AE.play2d(file, true) >= 0, "one default sound");
assertEq(AE.play2d(file, true), -1, "the default profile caps sounds without a profile");
assertEq(AE.play2d(file, true, 1, null), -1, "null is no profile: the default one");
def.maxInstances = 0;

// An object made from the prototype, not the constructor, has no profile behind it.
var fake = Object.create(jsb.AudioProfile.prototype);
assertEq(fake.name, undefined, "no native profile");

// end() frees the default profile: the object that looked into it is cut loose.
AE.end();
assertEq(def.maxInstances, undefined, "the freed default profile is not read");
def.maxInstances = 4;
assertEq(AE.play2d(file, false, 1, def), undefined, "nor played with");
assert(AE.play2d(file) >= 0, "the engine starts again");
testing.done();
