// response for json, arraybuffer, document and text; responseType refusals.
function fetch(path, type, then) {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", testing.nginx + path);
    xhr.responseType = type;
    assertEq(xhr.responseType, type, "responseType reads back");
    if (type !== "text") {
        assertEq(xhr.response, null, "response before DONE for " + type);
    }
    xhr.onload = function () { then(xhr); };
    xhr.send();
}

var probe = new XMLHttpRequest();
probe.responseType = "json";
probe.responseType = "JSON";
probe.responseType = "";
probe.responseType = "blob";
assertEq(probe.responseType, "json", "refused names keep the previous type");

fetch("/data.json", "json", function (xhr) {
    var first = xhr.response;
    var second = xhr.response;
    assertEq(first.name, "velamo", "json field");
    assertEq(first.list.length, 3, "json array");
    assert(first !== second, "each read parses anew");
    assertEq(JSON.stringify(first), JSON.stringify(second), "equal contents");
    fetch("/hello.txt", "json", function (bad) {
        assertEq(bad.response, null, "text that is no JSON reads null");
        fetch("/big.bin", "arraybuffer", function (xhr) {
            var buffer = xhr.response;
            assert(buffer instanceof ArrayBuffer, "an ArrayBuffer");
            assertEq(buffer.byteLength, 1048576, "all the bytes");
            assert(xhr.response !== buffer, "a new buffer each read");
            assertEq(xhr.responseText, "", "no text for arraybuffer");
            fetch("/hello.txt", "document", function (xhr) {
                assertEq(xhr.response, undefined, "document is refused");
                assertEq(xhr.responseText, "", "document keeps no text");
                assertEq(xhr.responseXML, null, "responseXML");
                testing.done();
            });
        });
    });
});
