// The GC lines frame a collection: bound natives and live wrappers before it and after the
// finalizers it caused.
(function () { for (var i = 0; i < 5; i++) { new TestRef(i); new TestPlain(i); } })();
var kept = new TestRef(1);
forceGC();
kept = null;
forceGC();
