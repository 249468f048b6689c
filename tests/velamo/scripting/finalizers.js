// Finalizers run exactly once when V8 collects a bound object, for internal-field and holder
// bindings alike; what native code owns is left alone. The runner checks clean-up finalizes the rest.

(function refObjectsAreReleasedOnCollection() {
    var before = TestRef.liveCount();
    (function () { for (var i = 0; i < 10; i++) new TestRef(i); })();
    assertEq(TestRef.liveCount(), before + 10, "ten alive");
    __jsb_gc__();
    assertEq(TestRef.liveCount(), before, "all ten released");
    assert(testing.gcFlagSeenInFinalizer(), "garbage-collecting flag set while the finalizer ran");
})();

(function plainObjectsCreatedByConstructorAreDeletedOnce() {
    var liveBefore = TestPlain.liveCount();
    var finalizedBefore = TestPlain.finalizedCount();
    (function () { new TestPlain(1); new TestPlain(2); })();
    __jsb_gc__();
    assertEq(TestPlain.finalizedCount() - finalizedBefore, 2, "two finalizer calls");
    assertEq(TestPlain.liveCount(), liveBefore, "both deleted");
    __jsb_gc__();
    assertEq(TestPlain.finalizedCount() - finalizedBefore, 2, "no second finalization");
})();

(function nativeOwnedObjectSurvivesItsScriptObject() {
    (function () { var s = testing.sharedPlain(); assertEq(s.value, 0, "shared object readable"); })();
    __jsb_gc__();
    assert(testing.sharedPlainAlive(), "finalizer left the native-owned object alive");
})();

(function holderBindingOfAPlainObject() {
    var finalizedBefore = TestPlain.finalizedCount();
    var boundBefore = testing.boundCount();
    (function () {
        var o = { a: 1 };
        assert(testing.bindPlain(o), "bound");
        assert(o.hasOwnProperty("__vl_private_data"), "holder property");
        assert(Object.keys(o).indexOf("__vl_private_data") >= 0, "holder property is enumerable");
        assert(o.__vl_private_data instanceof __PrivateData, "holder is a __PrivateData instance");
        assertEq(testing.boundValue(o), 0, "a fresh wrapper finds the native through the holder");
        assertEq(testing.bindPlain(o), false, "a second binding is refused");
        assertEq(testing.boundCount(), boundBefore + 1, "one map entry");
    })();
    __jsb_gc__();
    assertEq(TestPlain.finalizedCount() - finalizedBefore, 1, "holder path finalized exactly once");
    assertEq(testing.boundCount(), boundBefore, "map entry erased");
})();

(function inheritedHolderFindsThePrototypesNative() {
    var o = {};
    testing.bindPlain(o);
    var child = Object.create(o);
    assertEq(testing.boundValue(child), 0, "inherited holder");
})();

(function collectedObjectsLeaveNoWrappers() {
    __jsb_gc__();
    var before = testing.liveObjects();
    (function () { for (var i = 0; i < 100; i++) { new TestRef(); new TestPlain(); testing.echo({}); } })();
    __jsb_gc__();
    assertEq(testing.liveObjects(), before, "wrapper count back where it was");
})();

(function failedConstructorLeavesNoWrapper() {
    __jsb_gc__();
    var before = testing.liveObjects();
    (function () { for (var i = 0; i < 50; i++) new TestRef("fail"); })();
    __jsb_gc__();
    assertEq(testing.liveObjects(), before, "no wrapper kept for an unbound constructor object");
})();

// Left for the engine clean-up to finalize (the runner fails the run if any native survives).
var keptRef = new TestRef(1);
var keptPlain = new TestPlain(1);
var keptHolder = {};
testing.bindPlain(keptHolder);
