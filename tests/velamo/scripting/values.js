// Values crossing between script and native code.

(function stringsKeepEmbeddedNul() {
    assertEq(testing.nativeLength("a\0b"), 3, "script to native keeps the NUL");
    var t = testing.textWithNul();
    assertEq(t.length, 3, "native to script keeps the NUL");
    assertEq(t.charCodeAt(1), 0, "the NUL itself");
    assertEq(testing.echo("x\0y\0"), "x\0y\0", "round trip");
    assertEq(testing.echo("h\u00e9\u4e2d\ud83d\ude00"), "h\u00e9\u4e2d\ud83d\ude00", "UTF-8 round trip");
})();

(function overLongTextFailsOnlyTheCall() {
    assertEq(testing.hugeText(), undefined, "a text above the engine's limit gives undefined");
    assertEq(testing.echo("still alive"), "still alive", "the engine goes on");
})();

(function kindsOfValues() {
    assertEq(testing.typeOf(undefined), "undefined", "undefined");
    assertEq(testing.typeOf(null), "null", "null");
    assertEq(testing.typeOf(1.5), "number", "number");
    assertEq(testing.typeOf(true), "boolean", "boolean");
    assertEq(testing.typeOf(""), "string", "string");
    assertEq(testing.typeOf([]), "object", "array");
    assertEq(testing.typeOf(function () {}), "object", "function");
    assertEq(testing.typeOf(Symbol("s")), "undefined", "symbol converts to undefined");
    assertEq(testing.typeOf(10n), "undefined", "big integer converts to undefined");
    assertEq(testing.echo(-0), -0, "negative zero");
    assertEq(testing.echo(NaN), NaN, "NaN");
})();

(function objectIdentity() {
    var a = new TestRef();
    assert(testing.sameWrapper(a, a), "a bound object arrives as its one wrapper");
    var o = {};
    assertEq(testing.sameWrapper(o, o), false, "an unbound object gets a new wrapper each time");
    assert(testing.echo(o) === o, "the script object itself comes back");
})();

(function attachObjectCallsTheScriptsFunction() {
    var owner = {}, child = {};
    assertEq(testing.attach(owner, child), false, "no jsb.registerNativeRef yet");
    var calls = [];
    jsb.registerNativeRef = function (o, c) { calls.push([this, o, c]); };
    assertEq(testing.attach(owner, child), true, "called");
    assertEq(calls.length, 1, "once");
    assert(calls[0][0] === window && calls[0][1] === owner && calls[0][2] === child, "this, owner, child");
    delete jsb.registerNativeRef;
})();

(function globals() {
    assert(window === this, "window is the global object");
    assertEq(scriptEngineType, "V8", "engine type");
    assertEq(typeof __jsb_gc__, "function", "collection function");
    assertEq(typeof forceGC, "function", "forceGC");
})();
