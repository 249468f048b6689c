// Each request answers only itself: no stale answers, headers, time-outs or roots carry over.
function after(ms, then) {
    var timer = new XMLHttpRequest();
    timer.open("GET", testing.node + "/silent?ms=" + ms);
    timer.onloadend = then;
    timer.send();
}

var steps = [];

// A send before open starts nothing (and so roots nothing).
steps.push(function (next) {
    var xhr = new XMLHttpRequest();
    var started = 0;
    xhr.onloadstart = function () { started++; };
    xhr.send();
    assertEq(started, 0, "no loadstart before open");
    assertEq(xhr.readyState, 0, "still UNSENT");
    next();
});

// open forgets the previous request's headers and the previous answer's.
steps.push(function (next) {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", testing.node + "/echo");
    xhr.setRequestHeader("Authorization", "secret");
    xhr.onload = function () {
        assert(xhr.responseText.indexOf("secret") >= 0, "first request carries its header");
        assertEq(xhr.getResponseHeader("x-echo"), "one", "answer header");
        xhr.abort();
        xhr.open("GET", testing.nginx + "/hello.txt");
        assertEq(xhr.getAllResponseHeaders(), "", "old answer's headers are gone after open");
        xhr.onload = function () {
            assertEq(xhr.getResponseHeader("x-echo"), "", "no stale answer header");
            xhr.abort();
            xhr.open("GET", testing.node + "/echo");
            xhr.onload = function () {
                assertEq(xhr.responseText.indexOf("secret"), -1, "no stale request header");
                next();
            };
            xhr.send();
        };
        xhr.send();
    };
    xhr.send();
});

// After a time-out, a new open and send get their own answer, not the late one.
steps.push(function (next) {
    var xhr = new XMLHttpRequest();
    var events = [];
    xhr.open("GET", testing.node + "/silent?ms=1500");
    xhr.timeout = 300;
    xhr.ontimeout = function () {
        events.push("timeout");
        after(50, function () {
            assertEq(xhr.readyState, 0, "UNSENT after the time-out");
            assertEq(xhr.open("GET", testing.nginx + "/hello.txt"), true, "open after a time-out");
            xhr.timeout = 0;
            xhr.onload = function () {
                events.push("load");
                assertEq(xhr.responseText, "hello from nginx\n", "the new request's own answer");
                after(1500, function () {
                    assertEq(events.join(" "), "timeout loadend load loadend", "no event from the late answer");
                    next();
                });
            };
            xhr.send();
        });
    };
    xhr.onloadend = function () { events.push("loadend"); };
    xhr.send();
});

// After abort, a new open and send get their own answer; an aborted request's time-out never fires.
steps.push(function (next) {
    var xhr = new XMLHttpRequest();
    var timeouts = 0;
    xhr.ontimeout = function () { timeouts++; };
    xhr.open("GET", testing.node + "/silent?ms=600");
    xhr.timeout = 200;
    xhr.send();
    xhr.abort();
    assertEq(xhr.readyState, 0, "UNSENT after abort");
    xhr.send();
    xhr.open("GET", testing.nginx + "/hello.txt");
    xhr.timeout = 0;
    xhr.onload = function () {
        assertEq(xhr.responseText, "hello from nginx\n", "the new request's own answer");
        after(1000, function () {
            assertEq(timeouts, 0, "no ontimeout after abort");
            next();
        });
    };
    xhr.send();
});

// A sent object the script dropped stays alive until its onloadend; handlers may live on the prototype.
steps.push(function (next) {
    XMLHttpRequest.prototype.onloadend = function () {
        delete XMLHttpRequest.prototype.onloadend;
        assertEq(this.responseText, "late", "the dropped object's answer");
        next();
    };
    (function () {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", testing.node + "/silent?ms=300");
        xhr.send();
    })();
    testing.gc();
    testing.gc();
});

(function run(i) {
    if (i === steps.length) {
        testing.done();
        return;
    }
    steps[i](function () { run(i + 1); });
})(0);
