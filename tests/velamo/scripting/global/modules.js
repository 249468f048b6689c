// requireModule: lookup, the wrapper's exports rules, the cache, the rewrite of nested calls.

const counter = requireModule("mods/counter", "");
assertEq(counter.n, 7, "exports object");
assert(requireModule("mods/counter.js", "") === counter, "a second load, with .js, is the cached object");
assertEq(globalThis.counterEvals, 1, "evaluated once");
assertEq(window.module.exports, undefined, "module.exports is reset after a load");

const exportsCases = [
    ["mods/fortytwo", (v) => v === 42],
    ["mods/zero", (v) => typeof v === "object" && v.kept === true],
    ["mods/fn", (v) => typeof v === "function" && v() === "fn"],
    ["mods/enc", (v) => v.enc === "module from jsc"],
];
for (const [path, check] of exportsCases) {
    assert(check(requireModule(path, "")), "exports of " + path);
    assert(check(requireModule(path, "")), "cached exports of " + path);
}

const notObject = requireModule("mods/notobject", "");
assertEq(notObject, undefined, "window.module replaced by a number");
window.module = {};

const dir = requireModule("mods/dir", "").dir;
assert(/\/Game\.app\/mods$/.test(dir), "currentScriptDir is the module's directory: " + dir);

const rel = requireModule("mods/rel", "");
assertEq(rel.helper, "helper", "relative to the calling module");
assertEq(rel.sub, "pkg index", "a directory loads its index.js");

const names = requireModule("mods/names", "");
assertEq(names.plain[1], dir, "requireModule('x') gets currentScriptDir");
assertEq(names.member[1], dir, "obj.requireModule(y) is rewritten too");
assertEq(names.paren[0], "(a, currentScriptDir)".length, "the directory goes before the first ')'");

assert(requireModule("mods/longline", "").dir === dir, "a 60,000-character call is rewritten");

const quoted = requireModule("mods/it's\\dir/q", "");
assert(quoted.dir.endsWith("/mods/it's\\dir"), "a quote and a backslash reach the module unchanged: " + quoted.dir);
assertEq(quoted.next, "q2", "nested load from a quoted directory");

const longDir = "d000" + "x".repeat(96) + "/d001" + "x".repeat(96) + "/d002" + "x".repeat(96) +
    "/d003" + "x".repeat(96) + "/d004" + "x".repeat(96);
const deep = requireModule(longDir + "/deep", "");
assert(deep.dir.endsWith(longDir) && deep.dir.length > 444, "a long directory is passed whole");
assertEq(deep.next, "deep2", "nested load from a long directory");

const a = requireModule("mods/cycle_a", "");
assertEq(a.name, "a", "a cycle ends");
assertEq(a.b.name, "b", "the inner module loads");
assertEq(a.b.a, undefined, "the module still being evaluated is not evaluated again");
const self = requireModule("mods/self", "");
assertEq(self.done, true, "a module that loads itself finishes");
