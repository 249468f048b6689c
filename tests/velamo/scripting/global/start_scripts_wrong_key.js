// Under a wrong key neither start script runs, and the plain files beside the variants are not
// used instead; each gives the failure lines (see .stderr) and start-up goes on.
assertEq(typeof globalThis.started, "undefined", "no start script ran");
assertEq(typeof gameTick, "undefined", "no gameTick");
