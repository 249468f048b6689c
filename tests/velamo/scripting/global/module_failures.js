// Failing module loads: documented lines, undefined results, and no caching of a failure.
assertEq(requireModule("mods/fail", ""), undefined, "a throwing module");
assertEq(requireModule("mods/fail", ""), undefined, "a throwing module, again");
assertEq(globalThis.failEvals, 2, "a failed module is not cached: it is evaluated again");
assertEq(requireModule("mods/syntax", ""), undefined, "a module that does not compile");
assertEq(requireModule("mods/missing", "mods"), undefined, "a missing module");
assertEq(requireModule("mods/split", "").v, undefined, "a call split over two lines is not rewritten and fails");

assertEq(requireModule("mods/gone", ""), "gone", "first load");
assert(testing.removeFile("mods/gone.js"), "removed");
assertEq(requireModule("mods/gone", ""), undefined, "a removed module fails although cached");

assertEq(requireModule("mods/helper"), undefined, "one argument");
assertEq(requireModule("mods/helper", 1), undefined, "a number as directory");
