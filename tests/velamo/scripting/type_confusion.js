// Script code cannot make a binding use one class's native object as another's: receivers are
// checked, constructors need `new`, and holder tampering finds nothing. Each case ends without a crash.

(function constructorCalledWithoutNew() {
    var a = new TestRef(5);
    var before = TestRef.liveCount();
    TestPlain.call(a);
    TestRef.call(a, 9);
    assertEq(a.value, 5, "the existing binding stands");
    assertEq(TestRef.liveCount(), before, "no native made");
    var r = TestRef(1);
    assertEq(r, undefined, "plain call gives undefined");
})();

(function methodOfOneClassOnAnother() {
    var a = new TestRef(5), p = new TestPlain(3);
    assertEq(TestRef.prototype.add.call(p, 1), undefined, "refused receiver");
    assertEq(p.value, 3, "the plain native untouched");
    assertEq(TestPlain.prototype.double.call(a), undefined, "refused the other way");
    assertEq(a.value, 5, "the ref native untouched");
    assertEq(TestRef.prototype.add.call({}, 1), undefined, "plain object refused");
    assertEq(TestRef.prototype.add.call(TestRef.prototype, 1), undefined, "prototype refused");
    assertEq(TestRef.prototype.add.call(Object.create(a), 1), undefined, "object inheriting from an instance refused");
})();

(function receiverAcceptedBeforeACollectionIsCheckedAgain() {
    // Calls in a row on one receiver skip the class check. Scavenges leave the young objects made
    // after them at the same addresses, so each object of the second batch takes the place of one
    // of the first; one of those was accepted just before, and its successor must be refused.
    function make(C) { var list = []; for (var k = 0; k < 8; k++) list.push(new C(3)); return list; }
    function collect() { __jsb_gc__({ type: "minor" }); __jsb_gc__({ type: "minor" }); }
    var accepted = 0;
    for (var round = 0; round < 16; round++) {
        collect();
        var refs = make(TestRef);
        refs[round % 8].add(1);
        refs = null;
        collect();
        var plains = make(TestPlain);
        for (var k = 0; k < 8; k++) {
            if (TestRef.prototype.add.call(plains[k], 1) !== undefined || plains[k].value !== 3) accepted++;
        }
    }
    assertEq(accepted, 0, "no foreign receiver accepted after a collection");
    var a = new TestRef(5);
    a.add(1);
    assertEq(TestPlain.prototype.double.call(a), undefined, "another class's member on a remembered receiver refused");
    assertEq(a.value, 6, "the ref native untouched");
})();

(function accessorsWithForeignReceivers() {
    var a = new TestRef(5), p = new TestPlain(3);
    assertEq(Reflect.get(TestRef.prototype, "value", p), undefined, "getter refuses a foreign receiver");
    Reflect.set(TestRef.prototype, "value", 99, p);
    assertEq(p.value, 3, "setter refused a foreign receiver");
    assertEq(Reflect.get(TestPlain.prototype, "value", a), undefined, "other getter refuses too");
})();

(function subclassesAreAccepted() {
    var c = new TestRefChild();
    assertEq(TestRef.prototype.add.call(c, 2), 2, "a derived instance is a valid receiver");
    assertEq(Reflect.construct(TestRef, [4], TestRefChild).value, 4, "construct with another new.target");
})();

(function holderTampering() {
    var o = {};
    testing.bindPlain(o);
    var holder = o.__vl_private_data;
    var p = {};
    p.__vl_private_data = new TestRef(1);
    assertEq(testing.boundValue(p), undefined, "an instance of another class is no holder");
    p.__vl_private_data = 12;
    assertEq(testing.boundValue(p), undefined, "a number is no holder");
    p.__vl_private_data = new __PrivateData();
    assertEq(testing.boundValue(p), undefined, "a script-made holder carries nothing");
    assertEq(TestRef.prototype.add.call(holder, 1), undefined, "a holder is no receiver");
    var q = { __vl_private_data: holder };
    assertEq(testing.boundValue(q), 0, "a genuine holder copied elsewhere still leads to its own native");
})();

(function instancesOfAClassWithoutBindingAreEmpty() {
    var h = new __PrivateData();
    assertEq(TestRef.prototype.add.call(h, 1), undefined, "refused");
    assertEq(testing.boundValue(h), undefined, "nothing bound");
})();

(function bindingRefusedByTheScriptObject() {
    var throwing = new Proxy({}, { defineProperty: function () { throw new Error("no"); } });
    var threw = false;
    try { testing.bindPlain(throwing); } catch (e) { threw = true; }
    assert(threw, "the trap's own exception reaches the script");
    var refusing = new Proxy({}, { defineProperty: function () { return false; } });
    assertEq(testing.bindPlain(refusing), false, "refused without an abort");
    assertEq(testing.bindPlain(Object.freeze({})), false, "a frozen object is refused");
    var stealer = {};
    Object.defineProperty(Object.prototype, "__vl_private_data", { set: function (v) { stealer.got = v; }, configurable: true });
    var o = {};
    assert(testing.bindPlain(o), "bound despite a setter on the prototype");
    assertEq(stealer.got, undefined, "the holder never reached the setter");
    delete Object.prototype.__vl_private_data;
})();
