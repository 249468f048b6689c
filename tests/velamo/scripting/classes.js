// Native classes through the documented registration sequence: constructors, methods, accessors,
// statics, _ctor, inheritance.

(function constructorsMethodsAccessors() {
    var a = new TestRef(3);
    assertEq(a.value, 3, "constructor argument");
    assertEq(a.add(4), 7, "method result");
    a.value = 10;
    assertEq(a.value, 10, "setter then getter");
    assertEq(a.referenceCount(), 1, "one reference held by the binding");
    assert(a instanceof TestRef, "instanceof");
    assertEq(TestRef.name, "TestRef", "constructor name is the class name");
    assertEq(typeof window.TestRef, "function", "installed on the namespace object");
})();

(function membersLiveOnPrototypeAndConstructor() {
    var a = new TestRef(), b = new TestRef();
    assert(a.add === b.add, "methods are shared through the prototype");
    assert(Object.getPrototypeOf(a).hasOwnProperty("add"), "method on the prototype");
    assert(!a.hasOwnProperty("add"), "not on the instance");
    assertEq(typeof TestRef.liveCount, "function", "static on the constructor");
    assertEq(typeof a.liveCount, "undefined", "static not on instances");
})();

(function readOnlyAccessorWithoutSetter() {
    var p = new TestPlain(2);
    assertEq(p.value, 2, "getter");
    assertEq(p.double(), 4, "method");
})();

(function staticFunctionsSeeNoNativeThis() {
    var before = TestRef.liveCount();
    var a = new TestRef();
    assertEq(TestRef.liveCount(), before + 1, "static counts live natives");
})();

(function ctorRunsAfterNativeConstructorWithSameArguments() {
    var seen = null;
    TestRef.prototype._ctor = function (x, y) { seen = [this.value, x, y]; };
    var a = new TestRef(5, "y");
    assertEq(seen[0], 5, "native constructor ran first");
    assertEq(seen[1], 5, "first argument");
    assertEq(seen[2], "y", "second argument");
    TestRef.prototype._ctor = 42;
    new TestRef(1);   // a number under _ctor: nothing is called
    delete TestRef.prototype._ctor;
})();

(function ctorRunsAfterAFailedConstructor() {
    var called = false;
    TestRef.prototype._ctor = function () { called = true; };
    var a = new TestRef("fail");
    assert(called, "_ctor after a failed native constructor");
    assertEq(a.value, undefined, "nothing bound: the getter fails and returns undefined");
    delete TestRef.prototype._ctor;
})();

(function inheritance() {
    var c = new TestRefChild();
    assert(c instanceof TestRefChild, "instanceof the class");
    assert(c instanceof TestRef, "instanceof the parent");
    assertEq(c.isChild(), true, "own method");
    assertEq(c.add(2), 2, "parent method through the prototype chain");
    c.value = 7;
    assertEq(c.value, 7, "parent accessor");
    class ScriptChild extends TestRef {
        constructor(v) { super(v); this.extra = 1; }
        twice() { return this.add(this.value); }
    }
    var s = new ScriptChild(4);
    assertEq(s.twice(), 8, "a script class extending a native class reaches its methods");
})();

(function failingBindingReturnsUndefinedWithoutException() {
    var a = new TestRef();
    assertEq(a.add("not a number"), undefined, "failed binding gives undefined");
    assertEq(testing.fails(), undefined, "failed global function gives undefined");
})();

(function invocationCountRisesByOnePerEntry() {
    var a = new TestRef();
    var before = testing.invocationCount();   // this call counts itself before reading
    a.add(1);
    a.value;
    a.value = 2;
    new TestRef();
    assertEq(testing.invocationCount() - before, 5, "method, getter, setter, constructor and the reading call");
})();
