// A 5000 ms time-out against a server silent for 6 s; timeout 0 means none.
var zero = new XMLHttpRequest();
assertEq(zero.timeout, 10000, "before any assignment: the transfer's default");
zero.timeout = 0;
assertEq(zero.timeout, 0, "0 reads 0: no time-out at all");

var xhr = new XMLHttpRequest();
var events = [];
xhr.open("GET", testing.node + "/silent?ms=6000");
xhr.timeout = 5000;
assertEq(xhr.timeout, 7000, "the transfer's limit is 2 s longer");
["load", "loadend", "readystatechange", "error", "abort"].forEach(function (name) {
    xhr["on" + name] = function () { events.push(name + ":" + xhr.readyState); };
});
var sentAt = 0;
xhr.ontimeout = function () {
    events.push("timeout:" + xhr.readyState);
    var waited = Date.now() - sentAt;
    assert(waited >= 4900, "fired after the time-out, not " + waited + " ms");
};
xhr.onloadend = function () {
    events.push("loadend:" + xhr.readyState);
    assertEq(events.join(" "), "timeout:1 loadend:0", "ontimeout, then at once onloadend");
    assertEq(xhr.status, 0, "status stays");
    testing.done();
};
sentAt = Date.now();
xhr.send();
