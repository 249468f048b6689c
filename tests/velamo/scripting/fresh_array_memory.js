// Large arrays reuse the memory of collected ones: every new array still starts out all zeros,
// whichever array, buffer or native delivery held the bytes before.

function firstNonZero(view) {
    for (var i = 0; i < view.length; i++) {
        if (view[i] !== 0) {
            return i;
        }
    }
    return -1;
}

(function largeArraysStartOutZeroed() {
    var makers = [
        function (n) { return new Uint8Array(n); },
        function (n) { return new Uint8Array(new ArrayBuffer(n)); },
        function (n) { return new Uint8Array(new Float64Array(n / 8).buffer); },
    ];
    var lengths = [256 * 1024, 1 << 20, 100000, 110000];
    for (var round = 0; round < 6; round++) {
        for (var m = 0; m < makers.length; m++) {
            for (var k = 0; k < lengths.length; k++) {
                var used = makers[m](lengths[k]);
                used.fill(0xAB);
                used = null;
            }
            __jsb_gc__();
            for (var j = 0; j < lengths.length; j++) {
                var fresh = makers[m](lengths[j]);
                assertEq(firstNonZero(fresh), -1, "maker " + m + ", " + lengths[j] + " bytes, round " + round);
            }
        }
    }
})();
