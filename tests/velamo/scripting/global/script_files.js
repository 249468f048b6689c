// Script files through the delegate: plain, ".jsc" (empty key), gzip inside ".jsc", the extension rule.

const cutCases = [
    ["src/main.bgp", "src/main"],
    ["src/main", "src/main"],
    [".hidden", ".hidden"],
    ["src/.hidden", "src/.hidden"],
    ["src/ui.old/main", "src/ui.old/main"],
    ["src/ui.old/main.js", "src/ui.old/main"],
    ["a.b.c", "a.b"],
    ["", ""],
];
for (const [path, expected] of cutCases) {
    assertEq(testing.removeFileExt(path), expected, "removeFileExt(" + path + ")");
}

assertEq(require("scripts/plain.js"), 42, "plain file");
assertEq(require("scripts/enc.js"), "from jsc", "the .jsc variant is read before the plain file");
assertEq(require("scripts/gz.js"), "from gzip", "gzip payload inflated");
assertEq(require("scripts/noext"), "no extension", "a path without extension");
assertEq(require("scripts/.hidden"), "hidden", "a hidden file is its own name");
// A dot in a directory name must not make src/ui.jsc stand in for src/ui.old/main.
assertEq(require("src/ui.old/main"), "ui.old main", "dot in a directory name");

require("scripts/counter.js");
require("scripts/counter.js");
assertEq(globalThis.requireRuns, 2, "require evaluates the file every time");

testing.setKey("s3cret-key");
assertEq(require("scripts/keyed.js"), "keyed", "a later key applies to later reads");
testing.setKey("");

// A miss is not remembered: a ".jsc" variant that appears after a plain read is used by the next
// read, and the plain file again once the variant is gone.
assertEq(require("scripts/plain.js"), 42, "plain file before the variant exists");
assert(testing.copyFile("scripts/enc.jsc", "scripts/plain.jsc"), "variant copied in");
assertEq(require("scripts/plain.js"), "from jsc", "the new variant is found");
assert(testing.removeFile("scripts/plain.jsc"), "variant removed");
assertEq(require("scripts/plain.js"), 42, "plain file again");
