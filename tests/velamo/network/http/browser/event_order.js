// XMLHttpRequest events of five requests, and what setRequestHeader throws for refused headers, run alike in velamo-mobile and in headless Chromium.
// Needs `testing.node` (the http-timing server) and `testing.closed` (a refused port); reports
// {case: "event:readyState ..."} through reportEvents.
function eventOrder(report) {
    var results = {};
    var names = ["loadstart", "load", "loadend", "readystatechange", "abort", "error", "timeout"];
    function track(xhr, log) {
        names.forEach(function (name) {
            xhr["on" + name] = function () { log.push(name + ":" + xhr.readyState); };
        });
    }
    // The error each refused header throws, in order (none: "stored").
    function refusedHeaders() {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", testing.node + "/json");
        return [["X-Test", "a\r\nX-Injected: yes"], ["X-Test", "a\u0000b"], ["X Test", "v"],
                ["X-Injected\r\nX-Other", "yes"], ["", "v"]].map(function (bad) {
            try {
                xhr.setRequestHeader(bad[0], bad[1]);
                return "stored";
            } catch (e) {
                return e.name;
            }
        }).join(" ");
    }
    results.refusedHeaders = refusedHeaders();
    function request(name, url, afterSend, next, beforeSend) {
        var xhr = new XMLHttpRequest();
        var log = [];
        track(xhr, log);
        if (beforeSend) beforeSend(xhr);
        xhr.open("GET", url);
        var onloadend = xhr.onloadend;
        xhr.onloadend = function () {
            onloadend();
            // Settle before reporting: an abort returns to UNSENT after its onloadend.
            Promise.resolve().then(function () {
                log.push("after:" + xhr.readyState + "/" + xhr.status);
                results[name] = log.join(" ");
                next();
            });
        };
        xhr.send();
        if (afterSend) afterSend(xhr);
    }
    request("ok", testing.node + "/json", null, function () {
        request("notFound", testing.node + "/missing", null, function () {
            request("refused", testing.closed + "/", null, function () {
                request("abortInFlight", testing.node + "/silent?ms=2000", function (xhr) { xhr.abort(); }, function () {
                    request("abortInLoadStart", testing.node + "/json", null, function () {
                        report(results);
                    }, function (xhr) {
                        var onloadstart = xhr.onloadstart;
                        xhr.onloadstart = function () { onloadstart(); xhr.abort(); };
                    });
                });
            });
        });
    });
}
