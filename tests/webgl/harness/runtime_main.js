// Runs every scene in the runtime and prints one line: "ORACLE-RESULT " and the JSON of
// { results, trace, opcodes }. ORACLE_MODE ("direct" or "batched") is set by a file run before.
(function () {
    var context = makeRuntimeContext(typeof ORACLE_MODE === "string" ? ORACLE_MODE : "direct");
    var results = runAllScenes(context.G);
    context.G.__flush();
    console.log("ORACLE-RESULT " + JSON.stringify({
        results: results,
        trace: context.trace,
        opcodes: Object.keys(context.opcodesUsed).map(Number).sort(function (a, b) { return a - b; }),
    }));
})();
