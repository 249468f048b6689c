// Script code that a binding runs on the way (proxy traps, getters, toString, _ctor) may throw: the
// exception reaches the calling script's catch, and the next binding call works as usual.

function thrownBy(fn) {
    try {
        fn();
    } catch (e) {
        return e.message;
    }
    return null;
}

(function trapDuringArgumentConversion() {
    var proxy = new Proxy({}, { has: function () { throw new Error("trap"); } });
    assertEq(thrownBy(function () { console.log(proxy); }), "trap", "has trap");
    console.log("console still works");
})();

(function getterOnThePrivateDataKey() {
    Object.defineProperty(Object.prototype, "__vl_private_data", {
        configurable: true,
        get: function () { throw new Error("g"); }
    });
    try {
        assertEq(thrownBy(function () { console.log("a", {}); }), "g", "inherited getter");
        assertEq(thrownBy(function () { new TestRef(1).add({}); }), "g", "method argument");
    } finally {
        delete Object.prototype.__vl_private_data;
    }
    console.log("console still works");
})();

(function throwingToString() {
    var bad = { toString: function () { throw new Error("ts"); } };
    var message = thrownBy(function () { console.log(bad); });
    assert(message === null || message === "ts", "either printed or thrown on: " + message);
    console.log("console still works");
})();

(function ctorRunningSuchALookup() {
    TestRef.prototype._ctor = function () {
        console.log(new Proxy({}, { has: function () { throw new Error("in ctor"); } }));
        console.log("after");
    };
    try {
        assertEq(thrownBy(function () { new TestRef(1); }), "in ctor", "reaches the new expression");
        TestRef.prototype._ctor = function () { throw new Error("ctor throws"); };
        assertEq(thrownBy(function () { new TestRef(1); }), "ctor throws", "_ctor's own throw");
    } finally {
        delete TestRef.prototype._ctor;
    }
    assertEq(new TestRef(2).value, 2, "constructor works afterwards");
})();

(function setterAndGetterArguments() {
    var a = new TestRef(1);
    var proxy = new Proxy({}, { has: function () { throw new Error("set"); } });
    assertEq(thrownBy(function () { a.value = proxy; }), "set", "setter argument");
    var before = a.value;
    assertEq(a.add(1), before + 1, "object usable afterwards");
})();
