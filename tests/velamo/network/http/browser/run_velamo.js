// velamo-mobile side of the browser comparison: prints the results as one JSON line.
eventOrder(function (results) {
    testing.print("EVENTS " + JSON.stringify(results));
    testing.done();
});
