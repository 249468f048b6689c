// Three start/cleanup cycles: hooks in order, a fresh machine each time, no growth in objects.
var kept = new TestRef(1);
var plain = new TestPlain(2);
var holder = {};
testing.bindPlain(holder);
forceGC();
