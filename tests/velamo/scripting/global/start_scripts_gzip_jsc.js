// ".jsc" start scripts holding gzip data are inflated after deciphering.
assertEq(JSON.stringify(globalThis.started), '["native gzip jsc","main gzip jsc"]', "the gzip .jsc variants ran");
assertEq(typeof gameTick, "function", "main.jsc defined gameTick");
