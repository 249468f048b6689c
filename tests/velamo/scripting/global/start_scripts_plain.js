// The two start scripts as plain files, run by the runner in start-up order before this file.
assertEq(JSON.stringify(globalThis.started), '["native plain","main plain"]', "start scripts ran in order");
assertEq(typeof gameTick, "function", "main.bgp defined gameTick");
