// System functions, with the device facts set by the test.

const devices = [
    // idiom, version, languages, platform, language, language code
    ["phone", "16.4", ["en-US"], 4, "en", "en-US"],
    ["pad", "17.1", ["nl-NL", "en"], 5, "du", "nl-NL"],
    ["none", "15.0", ["nb-NO"], 4, "no", "nb-NO"],
    ["phone", "16.4", ["sv-SE"], 4, "en", "sv-SE"],
    ["phone", "16.4", ["zh-Hans-CN"], 4, "zh", "zh-Hans-CN"],
    ["phone", "16.4", ["pt-BR"], 4, "pt", "pt-BR"],
    ["phone", "16.4", ["bg"], 4, "bg", "bg"],
    ["phone", "16.4", [], 4, "en", ""],
];
for (const [idiom, version, languages, platform, language, code] of devices) {
    testing.setDevice(idiom, version, languages);
    const what = idiom + " " + languages.join(",");
    assertEq(__getPlatform(), platform, "platform of " + what);
    assertEq(__getOSVersion(), version, "version of " + what);
    assertEq(__getCurrentLanguage(), language, "language of " + what);
    assertEq(__getCurrentLanguageCode(), code, "language code of " + what);
    assertEq(__getOS("ignored"), "iOS", "os");
}
assertEq(__getVersion(), undefined, "version");
assertEq(__cleanScript(), undefined, "clean script is not supported");

const bound = testing.bound(0);
const invalidCases = [{}, null, undefined, 3, "text", true];
assertEq(__isObjectValid(bound), true, "a bound object");
for (const value of invalidCases) {
    assertEq(__isObjectValid(value), false, "not bound: " + String(value));
}
assertEq(__isObjectValid(), undefined, "no argument");
assertEq(__isObjectValid(bound, bound), undefined, "two arguments");

const t1 = performance.now();
const t2 = window.performance.now();
assert(t1 >= 0 && t2 >= t1, "now is non-decreasing");
assert(t1 < 60000, "now counts from the VM start");

assert(typeof jsb === "object" && testing.jsbHandle() === jsb, "jsb is kept");
assert(__gl instanceof WebGLRenderingContext && window.__gl === __gl, "__gl");
assertEq(jsb.garbageCollect(), undefined, "garbage collection");

assertEq(testing.extend("jsb", "Missing"), false, "no cc yet");
globalThis.cc = { Class: { extend: function () {} } };
jsb.Label = function () {};
assertEq(testing.extend("nothere", "Label"), false, "missing namespace");
assertEq(testing.extend("jsb", "Missing"), false, "missing class");
assertEq(testing.extend("jsb", "Label"), true, "all present");
assert(jsb.Label.extend === cc.Class.extend, "the very extend function");
cc.Class.extend = 1;
assertEq(testing.extend("jsb", "Label"), false, "extend is not a function");

assertEq(testing.enableDebugger("", 6086), false, "empty host");
assertEq(testing.enableDebugger("127.0.0.1", 0), false, "port 0");
