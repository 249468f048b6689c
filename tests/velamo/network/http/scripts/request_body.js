// What send puts on the wire: typed-array views, ArrayBuffers, strings, refused kinds; request headers.
function echo(method, body, setup, then) {
    var xhr = new XMLHttpRequest();
    xhr.open(method, testing.node + "/echo");
    if (setup) setup(xhr);
    xhr.onload = function () { then(JSON.parse(xhr.responseText), xhr); };
    xhr.send(body);
}

function hex(bytes) {
    return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? "0" : "") + b.toString(16); }).join("");
}

var whole = new Uint8Array([9, 9, 1, 2, 3, 9, 9]);
var view = new Uint8Array(whole.buffer, 2, 3);

var refused = new XMLHttpRequest();
refused.open("POST", testing.node + "/echo");
var started = 0;
refused.onloadstart = function () { started++; };
refused.send(new DataView(whole.buffer));
refused.send({});
refused.send(0);
refused.send(true);
assertEq(started, 0, "refused bodies send nothing");

echo("POST", view, null, function (seen) {
    assertEq(seen.length, 3, "a view sends only the bytes it covers");
    // sha256 of 01 02 03
    assertEq(seen.sha256, "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81", "the view's bytes");
    echo("PUT", whole.buffer, null, function (seen) {
        assertEq(seen.length, 7, "an ArrayBuffer sends all of it");
        echo("POST", "h\u00e9", null, function (seen) {
            assertEq(seen.length, 3, "a string goes as UTF-8");
            echo("GET", "ignored", function (xhr) {
                // Names that are not tokens and values with CR, LF or NUL are refused and never stored.
                [["X-Test", "a\r\nX-Injected: yes"], ["X-Test", "a\nX-Injected: yes"], ["X-Test", "a\rb"],
                 ["X-Test", "a\u0000b"], ["X-Test", "a\r\n\r\nGET /other HTTP/1.1"],
                 ["X-Injected\r\nX-Other", "yes"], ["X Test", "v"], ["X-Test:", "v"], ["", "v"]].forEach(function (bad) {
                    var thrown = null;
                    try {
                        xhr.setRequestHeader(bad[0], bad[1]);
                    } catch (e) {
                        thrown = e;
                    }
                    assertEq(thrown instanceof SyntaxError, true, "refused: " + JSON.stringify(bad));
                });
                xhr.setRequestHeader("X-Twice", "1");
                xhr.setRequestHeader("X-Twice", "2");
                xhr.setRequestHeader("x-twice", "3");
            }, function (seen, xhr) {
                assertEq(seen.method, "GET", "method");
                assertEq(seen.length, 0, "GET sends no body");
                var raw = seen.rawHeaders;
                var joined = [];
                for (var i = 0; i < raw.length; i += 2) {
                    if (raw[i].toLowerCase() === "x-twice") joined.push(raw[i] + "=" + raw[i + 1]);
                }
                joined.sort();
                assertEq(joined.join(";"), "X-Twice=1,2;x-twice=3", "repeated names join with a comma; cases differ");
                for (var j = 0; j < raw.length; j += 2) {
                    assertEq(/test|injected|other/i.test(raw[j]), false, "no refused header on the wire: " + raw[j]);
                }
                assertEq(xhr.getResponseHeader("x-echo-2"), "two", "response header");
                testing.done();
            });
        });
    });
});
