// Failing script reads: the documented lines, undefined for the script, no exception.
assertEq(require("scripts/keyed.js"), undefined, "wrong key");
assertEq(require("scripts/empty.js"), undefined, "empty variant");
assertEq(require("scripts/emptyplain.js"), undefined, "empty plain file");
assertEq(require("scripts/missing.js"), undefined, "missing file");
assertEq(require("scripts/plain"), undefined, "no .js is added");
assertEq(require(""), undefined, "empty path");
assertEq(require(), undefined, "no argument");
