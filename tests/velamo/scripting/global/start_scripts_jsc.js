// The ".jsc" variants beside the plain start scripts run instead of them (key over 16 bytes).
assertEq(JSON.stringify(globalThis.started), '["native jsc","main jsc"]', "the .jsc variants ran");
assertEq(typeof gameTick, "function", "main.jsc defined gameTick");
