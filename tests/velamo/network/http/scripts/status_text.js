// statusText from the phrase table when the status line has no reason text.
function get(path, then) {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", testing.node + path);
    xhr.onload = function () { then(xhr); };
    xhr.send();
}

get("/status-404-bare", function (xhr) {
    assertEq(xhr.status, 404, "status");
    assertEq(xhr.statusText, "Not Found", "phrase from the table");
    get("/status-299", function (xhr) {
        assertEq(xhr.status, 299, "status");
        assertEq(xhr.statusText, "", "no phrase for 299");
        // A send in DONE sends the same request again: onload and onloadend, no readystatechange.
        var changes = 0;
        xhr.onreadystatechange = function () { changes++; };
        xhr.onload = function () {
            assertEq(changes, 0, "no readystatechange when DONE stays DONE");
            xhr.abort();
            assertEq(xhr.readyState, 0, "abort after DONE returns to UNSENT");
            testing.done();
        };
        xhr.send();
    });
});
