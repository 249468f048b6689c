// Events and state of one object through a 200, a 404 and a refused connection, in that order.
var log = [];
function record(xhr) {
    ["loadstart", "load", "loadend", "readystatechange", "abort", "error", "timeout"].forEach(function (name) {
        xhr["on" + name] = function () {
            assertEq(this, xhr, "this inside on" + name);
            assertEq(arguments.length, 0, "arguments of on" + name);
            log.push(name + ":" + xhr.readyState);
        };
    });
}

function run(url, then) {
    var xhr = new XMLHttpRequest();
    record(xhr);
    log = [];
    assertEq(xhr.open("GET", url), true, "open " + url);
    var loadend = xhr.onloadend;
    xhr.onloadend = function () {
        loadend.call(this);
        then(xhr, log.join(" "));
    };
    xhr.send();
}

run(testing.nginx + "/hello.txt", function (xhr, events) {
    assertEq(events, "readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4", "events of a 200");
    assertEq(xhr.status, 200, "status");
    assertEq(xhr.statusText, "OK", "statusText");
    assertEq(xhr.responseText, "hello from nginx\n", "responseText");
    assertEq(xhr.response, xhr.responseText, "response of type text");
    assertEq(xhr.getResponseHeader("CONTENT-TYPE"), "text/plain", "header by any case");
    assertEq(xhr.getResponseHeader("x-absent"), "", "absent header");
    assert(xhr.getAllResponseHeaders().indexOf("content-type: text/plain\n") >= 0, "all headers, names lower-cased");
    assertEq(xhr.__mimeType, "text/plain", "mime type from Content-Type");
    assertEq(xhr.responseXML, null, "responseXML");
    assertEq(xhr.open("GET", testing.nginx + "/hello.txt"), false, "open once DONE");
    run(testing.nginx + "/missing", function (xhr, events) {
        assertEq(events, "readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4", "events of a 404");
        assertEq(xhr.status, 404, "status");
        assertEq(xhr.statusText, "Not Found", "statusText");
        run(testing.closed + "/", function (xhr, events) {
            assertEq(events, "readystatechange:1 loadstart:1 error:1 loadend:1", "events of a refused connection");
            assertEq(xhr.status, 0, "status after a network error");
            assertEq(xhr.statusText, "", "statusText after a network error");
            testing.done();
        });
    });
});
