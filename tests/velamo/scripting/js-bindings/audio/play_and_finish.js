// Playing, finishing, preloading and the per-id queries, through jsb.AudioEngine.
var AE = jsb.AudioEngine;
var sounds = testing.sounds;
var short = sounds + "short.wav";
var pending = 0;
function finishOne() {
    if (--pending === 0) {
        testing.done();
    }
}

// Preload answers at once for a missing file, later for a real one, once each.
var missingAnswers = [];
AE.preload(sounds + "missing.wav", function (ok) { missingAnswers.push(ok); });
assertEq(missingAnswers.length, 1, "a missing file answers before preload returns");
assertEq(missingAnswers[0], false, "a missing file does not load");
pending++;
AE.preload(sounds + "tone.ogg", function (ok) {
    assertEq(ok, true, "a real file loads");
    var again = [];
    AE.preload(sounds + "tone.ogg", function (ok2) { again.push(ok2); });
    assertEq(again.join(), "true", "a loaded file answers at once");
    assert(Math.abs(AE.getDurationFromFile(sounds + "tone.ogg") - 1.0) < 0.01, "the duration is known once decoded");
    finishOne();
});
assertEq(AE.getDurationFromFile(sounds + "mono11025.wav"), -1, "a file not decoded yet has no duration");

// Turning the engine off refuses plays (and stops what plays).
assertEq(AE.isEnabled(), true, "enabled at start");
AE.setEnabled(false);
assertEq(AE.play2d(short), -1, "nothing plays while disabled");
var disabledAnswer = [];
AE.preload(short, function (ok) { disabledAnswer.push(ok); });
assertEq(disabledAnswer.join(), "false", "preload answers false while disabled");
AE.setEnabled(true);

// A sound that ends reports once, with its id and the path as given, without a this object.
var id = AE.play2d(short);
assertEq(typeof id, "number", "play2d gives an id");
assertEq(AE.getState(id), 0, "a new sound is initializing");
assertEq(AE.getCurrentTime(id), 0, "no position before it plays");
assertEq(AE.setCurrentTime(id, 0.1), false, "no seek before it plays");
assertEq(AE.getDuration(id), -1, "no duration before it plays");
assertEq(AE.getVolume(id), 1, "full volume by default");
assertEq(AE.isLoop(id), false, "no loop by default");
pending++;
var calls = 0;
AE.setFinishCallback(id, function (finishedId, path) {
    "use strict";
    calls++;
    assertEq(this, undefined, "called without a this object");
    assertEq(finishedId, id, "the id");
    assertEq(path, short, "the path as given");
    assertEq(AE.getState(id), -1, "the id is gone inside the callback");
    finishOne();
});

// Volumes are clamped; the per-id setters reach a held id only.
var quiet = AE.play2d(sounds + "whole.wav", true, -0.5);
assertEq(AE.getVolume(quiet), 0, "volume below 0 becomes 0");
AE.setVolume(quiet, 3);
assertEq(AE.getVolume(quiet), 1, "volume above 1 becomes 1");
assertEq(AE.isLoop(quiet), true, "looping as asked");
AE.setLoop(quiet, "");
assertEq(AE.isLoop(quiet), false, "an empty string is false");
assertEq(AE.getPlayingAudioCount(), 2, "both count while they start");
AE.stop(quiet);
assertEq(AE.getState(quiet), -1, "a stopped sound is gone at once");

// Something that was never handed out.
assertEq(AE.getState(9999), -1, "unknown id");
assertEq(AE.getVolume(9999), 0, "unknown id volume");
assertEq(AE.isLoop(9999), false, "unknown id loop");

// Limits and switches.
assertEq(AE.setMaxAudioInstance(0), false, "0 instances refused");
assertEq(AE.setMaxAudioInstance(25), false, "25 instances refused");
assertEq(AE.setMaxAudioInstance(24), true, "24 instances accepted");
assertEq(AE.getMaxAudioInstance(), 24, "the cap");
assertEq(AE.lazyInit(), true, "the engine runs");

// Later the sound finishes; and the restart leaves a fresh engine (checked in the second cycle).
if (testing.cycle === 2) {
    assert(AE.getPlayingAudioCount() <= 1, "the previous life's sounds were stopped");
}
