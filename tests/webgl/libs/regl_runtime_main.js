// Runs the regl scenes in the runtime and prints "REGL-RESULT " and the JSON of { results }.
(function () {
    var results = runReglScenes(function () { return createREGL({ canvas: makeReglCanvas() }); });
    console.log("REGL-RESULT " + JSON.stringify({ results: results }));
})();
