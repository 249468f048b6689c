// The conversions between script values and native values, through a binding.

function conv(kind, value) { return testing.convert(kind, value); }

function expectConversions(kind, table) {
    table.forEach(function (row) {
        var got = conv(kind, row[0]);
        var what = kind + "(" + String(row[0]) + ")";
        assertEq(got[0], row[1], what + " result");
        assertEq(got[1], row[2], what + " output");
    });
}

(function numbersTruncateAndSaturate() {
    expectConversions("int32", [
        [2.9, true, 2], [-2.9, true, -2], [3e9, true, 2147483647], [-3e9, true, -2147483648],
        [4294967297, true, 2147483647], [NaN, true, 0], [true, true, 1], [false, true, 0],
        ["5", false, 0], [null, false, 0], [undefined, false, 0], [{}, false, 0],
    ]);
    expectConversions("uint32", [[-1, true, 0], [4294967296, true, 4294967295], [true, true, 1], ["1", false, 0]]);
    expectConversions("uint16", [[70000, true, 4464], [65536, true, 0], [-1, true, 0], [1e12, true, 65535]]);
    expectConversions("ulong", [[1.9, true, 1], [-5, true, 0], [true, false, 0]]);
    expectConversions("float", [[0.1, true, 0.10000000149011612], [1e40, true, Infinity], [NaN, false, 0], [true, false, 0]]);
    expectConversions("double", [[0.1, true, 0.1], [NaN, false, 0], [false, false, 0], ["1", false, 0]]);
})();

(function booleansAreNotJavaScriptTruthiness() {
    expectConversions("boolean", [
        [true, true, true], [0.5, true, false], [-0.9, true, false], [NaN, true, false], [1.5, true, true],
        [1e20, true, true], ["", true, false], ["0", true, true], [[], true, true], [null, true, false],
        [undefined, true, false],
    ]);
})();

(function textsOfEveryKind() {
    expectConversions("string", [
        ["a\0b", true, "a\0b"], [0.1, true, "0.10000000000000001"], [3, true, "3"], [true, true, "true"],
        [null, true, "null"], [undefined, true, "undefined"], [[1, 2], true, "1,2"], [{}, true, "[object Object]"],
    ]);
})();

(function vectorsOfTexts() {
    var ok = conv("vectorString", ["a", "b\0c"]);
    assertEq(ok[0], true, "array of strings");
    assertEq(JSON.stringify(ok[1]), JSON.stringify(["previous", "a", "b\0c"]), "appended to what the output held");
    var mixed = conv("vectorString", ["a", 1]);
    assertEq(mixed[0], false, "a number element fails");
    assertEq(mixed[1].length, 0, "and empties the output");
    var holes = conv("vectorString", new Array(3));
    assertEq(holes[0], false, "holes are no strings");
    var notArray = conv("vectorString", "a");
    assertEq(notArray[0], false, "not an array");
    assertEq(JSON.stringify(notArray[1]), JSON.stringify(["previous"]), "output untouched");
    var sparse = [];
    sparse.length = 4294967295;
    assertEq(conv("vectorString", sparse)[0], false, "a huge sparse array fails at its first hole");
})();

(function valueTrees() {
    expectConversions("ccvalue", [
        [{ a: [1, "x", true], b: null }, true, "MAP{a:VECTOR[DOUBLE 1,STRING x,BOOLEAN true],b:NONE}"],
        [5, true, "DOUBLE 5"],
        ["s", true, "STRING s"],
        [undefined, true, "NONE"],
        [function () {}, true, "MAP{}"],
    ]);
    expectConversions("ccvaluevector", [
        [[1, "a"], true, "VECTOR[DOUBLE 1,STRING a]"],
        [{ a: 1 }, false, "VECTOR[]"],
    ]);
    expectConversions("ccvaluemap", [
        [null, true, "MAP{}"],
        [5, false, "MAP{}"],
        [{ x: { y: [] } }, true, "MAP{x:MAP{y:VECTOR[]}}"],
    ]);
})();

(function selfContainingAndDeepDataFailsWithoutEndlessRecursion() {
    var cyclic = { name: "loop" };
    cyclic.self = cyclic;
    assertEq(conv("ccvalue", cyclic)[0], false, "self-containing object");
    assertEq(conv("ccvalue", cyclic)[1], "NONE", "gives the empty value");
    var deep = [];
    for (var i = 0; i < 10000; i++) deep = [deep];
    assertEq(conv("ccvaluevector", deep)[0], false, "10000 levels");
    var fine = [];
    for (var j = 0; j < 100; j++) fine = [fine];
    assertEq(conv("ccvaluevector", fine)[0], true, "100 levels convert");
    var sparse = [];
    sparse.length = 4294967295;
    assertEq(conv("ccvaluevector", sparse)[0], false, "a huge sparse array is refused");
})();

(function byteBuffers() {
    var bytes = new Uint8Array([9, 1, 2, 3, 9]);
    expectConversions("data", [
        [new Uint8Array(bytes.buffer, 1, 3), true, "1,2,3"],
        [new Uint16Array([258]), true, "2,1"],
        [new Uint8Array(0), true, ""],
        [new ArrayBuffer(2), false, "238"],
        ["text", false, "238"],
    ]);
    var fromNative = testing.fromNative("data");
    assert(fromNative instanceof Uint8Array, "native bytes arrive as a Uint8Array");
    assertEq(Array.prototype.join.call(fromNative, ","), "1,2,255", "with the bytes");
    assertEq(testing.fromNative("emptyData"), null, "an empty buffer is null");
})();

(function nativeValuesToScript() {
    var tree = testing.fromNative("valueTree");
    assertEq(JSON.stringify(tree), JSON.stringify({ k: [-3, 0.10000000149011612, "t", true, null] }), "value tree, empty key skipped");
    var intKeys = testing.fromNative("intKeyMap");
    assertEq(intKeys["7"], "seven", "int key 7");
    assertEq(intKeys["-1"], "minus one", "int key -1");
    assertEq(Object.keys(intKeys).length, 2, "two properties");
    var empty = testing.fromNative("emptyVector");
    assert(Array.isArray(empty) && empty.length === 0, "empty vector gives an empty array");
    var strings = testing.fromNative("stringVector");
    assertEq(strings[1], "b\0c", "native texts keep their NUL");
    assertEq(JSON.stringify(testing.fromNative("vec4")), JSON.stringify({ x: 1, y: 2.5, z: 3, w: 0.10000000149011612 }), "Vec4");
    assertEq(JSON.stringify(testing.fromNative("size")), JSON.stringify({ width: 1234.5, height: 2 }), "Size");
    assertEq(JSON.stringify(testing.fromNative("longs")), JSON.stringify(["9007199254740992", "-5", "0.10000000149011612"]), "longs round to the nearest double");
})();

(function nativeObjects() {
    var twice = testing.nativeRefTwice();
    assert(twice.same, "one script object per native object");
    assertEq(twice.firstCached, false, "made the first time");
    assertEq(twice.secondCached, true, "found the second time");
    assertEq(twice.countAfterFirst, 2, "the first conversion retains once");
    assertEq(twice.countAfterSecond, 1, "later conversions do not retain");
    assertEq(twice.object.value, 0, "a TestRef instance");
    var child = testing.nativeChild();
    assert(child instanceof TestRefChild, "the class of the dynamic type");
    var a = new TestRef(4), p = new TestPlain(3);
    expectConversions("testRefPtr", [[a, true, 4], [child, true, 0], [null, true, undefined], [undefined, true, undefined]]);
    expectConversions("testRefPtr", [[p, false, undefined], [{}, false, undefined], [1, false, undefined]]);
    expectConversions("nativePtr", [[a, true, true], [p, true, true], [{}, false, false], [null, true, false]]);
    var before = TestRef.liveCount();
    (function () { testing.nativeRefTwice(); })();
    __jsb_gc__();
    assertEq(TestRef.liveCount(), before, "the finalizer's release balances the conversion's retain");
})();
