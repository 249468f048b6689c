// Large bodies: each read of response is a buffer of its own, the reads share memory until written,
// and bodies without a length (gzip) arrive whole, as bytes and as text.
var kLargeMiB = 16;

function get(path, type, then) {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", testing.nginx + path);
    xhr.responseType = type;
    xhr.onload = function () { then(xhr); };
    xhr.onerror = function () { testing.fail("request of " + path + " failed"); };
    xhr.send();
}

function largeByte(i) { return (i * 7 + Math.floor(i / 65536)) & 255; }

function checkSampled(bytes, expected, what) {
    for (var i = 0; i < bytes.length; i += 4099) {
        if (bytes[i] !== expected(i)) { testing.fail(what + ": byte " + i + " is " + bytes[i]); return; }
    }
    var last = bytes.length - 1;
    assertEq(bytes[last], expected(last), what + ": last byte");
}

var views = [];
get("/large.bin", "arraybuffer", function (xhr) {
    var before = testing.residentMiB();
    for (var i = 0; i < 8; ++i) views.push(new Uint8Array(xhr.response));
    var grown = testing.residentMiB() - before;
    assert(grown < 2 * kLargeMiB, "eight reads of a " + kLargeMiB + " MiB body added " + grown + " MiB");
    assertEq(views[0].length, kLargeMiB << 20, "all the bytes");
    views[0][0] ^= 255;
    views[0][views[0].length - 1] ^= 255;
    xhr = null;
    testing.gc();
    // The request and its body are gone; what each read gave stays, untouched by the others.
    checkSampled(views[1], largeByte, "second read");
    checkSampled(views[7], largeByte, "last read");
    assertEq(views[0][0], largeByte(0) ^ 255, "a write stays in its own buffer");
    get("/large.txt", "arraybuffer", function (xhr) {
        var bytes = new Uint8Array(xhr.response);
        assertEq(bytes.length, 5 << 20, "a gzip body without a length, whole");
        checkSampled(bytes, function (i) { return 48 + i % 10; }, "gzip body");
        get("/large.txt", "text", function (xhr) {
            var text = xhr.responseText;
            assertEq(text.length, 5 << 20, "the text whole");
            assertEq(text.substr(text.length - 12), "890123456789", "its end");
            assertEq(xhr.response, text, "response is the text");
            testing.done();
        });
    });
});
