// velamo-mobile side of the browser comparison: prints the results as one JSON line.
hostilePeer("ws://127.0.0.1:" + testing.server("raw-websocket"), function (results) {
    console.log("RESULTS " + JSON.stringify(results));
    testing.done();
});
