"use strict";
// Paths that fail before queuing never call back; decode failures call back with no argument; remote
// URLs (no downloader in this build) call back with the error object; a throwing callback stops
// nothing else.
const calls = {};
let outstanding = 0;
function expectCall(name, check) {
    ++outstanding;
    calls[name] = 0;
    return function () {
        try {
            ++calls[name];
            assertEq(calls[name], 1, name + " called once");
            check.apply(undefined, arguments);
        } catch (e) {
            testing.fail(String(e));
        }
        if (--outstanding === 0) finish();
    };
}
function never(name) {
    return function () { testing.fail(name + " was called"); };
}
function noArgument(name) {
    return expectCall(name, function () { assertEq(arguments.length, 0, name + " argument count"); });
}

// The empty path calls back at once, before loadImage returns.
let emptyCalled = false;
jsb.loadImage("", function () {
    assertEq(arguments.length, 0, "empty path argument count");
    emptyCalled = true;
});
assert(emptyCalled, "empty path called back synchronously");

// Refused before anything is queued.
jsb.loadImage("images/nope.png", never("missing file"));
jsb.loadImage("HTTP://example.invalid/a.png", never("capital HTTP is a file path"));
jsb.loadImage("xhttp://example.invalid/a.png", never("http after the first character"));
jsb.loadImage("data:image/png,notbase64", never("data without base64,"));
jsb.loadImage("data:image/png;base64,", never("empty base64"));
jsb.loadImage("data:image/png;base64,=", never("base64 decoding to nothing"));
assertEq(jsb.loadImage("images/png/grey8.png"), undefined, "one argument");
jsb.loadImage("images/png/grey8.png", 42);
jsb.loadImage("images/png/grey8.png", {});

// Decoding failures: the callback gets no argument.
jsb.loadImage("images/png/make_png.py", noArgument("not an image"));
jsb.loadImage("images/jpeg/truncated.jpg", noArgument("truncated JPEG"));
jsb.loadImage("images/jpeg/huge_sof.jpg", noArgument("oversized JPEG"));
jsb.loadImage("data:image/png;base64,aGVsbG8gd29ybGQ=", noArgument("data URL that is no image"));

// Remote URLs fail cleanly with the error object.
jsb.loadImage("http://127.0.0.1:1/a.png", expectCall("remote", function (error) {
    assertEq(arguments.length, 1, "remote argument count");
    assertEq(Object.keys(error).join(), "errorMsg", "error object keys");
    assert(typeof error.errorMsg === "string" && error.errorMsg.length > 0, "errorMsg text");
    // Started only now, so its report follows the download's failure report.
    loadWithThrowingCallback();
}));

// A throwing callback leaves the loader working: the loads after it still call back.
let thrown = 0;
++outstanding;
function loadWithThrowingCallback() {
    jsb.loadImage("images/png/rgb8.png", function () {
        ++thrown;
        if (--outstanding === 0) finish();
        throw new Error("thrown by callback");
    });
}

function finish() {
    assertEq(thrown, 1, "throwing callback called once");
    let after = 3;
    for (let i = 0; i < 3; ++i) {
        jsb.loadImage("images/png/rgba8.png", function (info) {
            if (info === undefined || info.width !== 7) testing.fail("load after a throwing callback");
            if (--after === 0) testing.done();
        });
    }
}
