// Run with a limit of 64 descriptors (Http.cmake): many large bodies kept at once must leave
// descriptors for a new connection.
var kept = [];

function keep(left) {
    if (left === 0) {
        var fresh = new XMLHttpRequest();
        fresh.open("GET", testing.node + "/json");
        fresh.onload = function () {
            assertEq(fresh.status, 200, "a new connection after " + kept.length + " kept bodies");
            for (var i = 0; i < kept.length; ++i) {
                assertEq(kept[i].response.byteLength, 1048576, "kept body " + i);
            }
            testing.done();
        };
        fresh.onerror = function () { testing.fail("no descriptor left for a new connection"); };
        fresh.send();
        return;
    }
    var xhr = new XMLHttpRequest();
    xhr.open("GET", testing.nginx + "/big.bin");
    xhr.responseType = "arraybuffer";
    xhr.onload = function () {
        kept.push(xhr);
        keep(left - 1);
    };
    xhr.onerror = function () { testing.fail("body " + kept.length + " failed"); };
    xhr.send();
}
keep(60);
