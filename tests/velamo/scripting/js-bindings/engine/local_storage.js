// sys.localStorage: the runner seeds jsb.sqlite with rows written by the sqlite3 tool and runs
// this file in two VM cycles; cycle 2 checks what cycle 1 stored.
(function () {
    var ls = sys.localStorage;
    if (testing.cycle === 1) {
        assertEq(ls.getItem("fromCli"), "written by sqlite3", "row written by the sqlite3 tool");
        assertEq(ls.getItem("number"), "42", "numeric row as text");
        assertEq(ls.getItem("名前"), "値", "non-ASCII row");
        ls.clear();
        assertEq(ls.length, 0, "clear empties");
        assertEq(ls.getItem("fromCli"), null, "cleared");

        assertEq(ls.getItem("never"), null, "absent key gives null");
        ls.setItem("empty", "");
        assertEq(ls.getItem("empty"), "", "empty value is no absence");
        var texts = [[1, "1"], [0.1, "0.10000000000000001"], [true, "true"], [null, "null"], [undefined, "undefined"]];
        texts.forEach(function (t) {
            ls.setItem("v", t[0]);
            assertEq(ls.getItem("v"), t[1], "stored text of " + String(t[0]));
        });
        ls.clear();

        ls.setItem("a", "1");
        ls.setItem("b", "2");
        ls.setItem("c", "3");
        assertEq(ls.key(0), "a", "key 0");
        assertEq(ls.key(2), "c", "key 2");
        assertEq(ls.key(3), "", "key past the end");
        assertEq(ls.key(-1), "", "negative key");
        assertEq(ls.key(1.9), "b", "index truncated");
        assertEq(ls.key(true), "b", "boolean index");
        assertEq(ls.key("1"), undefined, "string index refused");
        ls.setItem("a", "10");
        assertEq(ls.key(2), "a", "rewritten key moves last");
        assertEq(ls.length, 3, "length");
        ls.removeItem("b");
        ls.removeItem("absent");
        assertEq(ls.length, 2, "removeItem");

        // A zero character is part of the key and the value.
        ls.setItem("z", "keep");
        ls.setItem("z\0evil", "2\0x");
        assertEq(ls.getItem("z"), "keep", "a key with a zero character is another key");
        assertEq(ls.getItem("z\0evil"), "2\0x", "zero characters round-trip");

        assertEq(ls.getItem(), undefined, "getItem without a key");
        assertEq(ls.setItem("only"), undefined, "setItem with one argument");
        assertEq(ls.clear(1), undefined, "clear with an argument");
        assertEq(ls.length, 4, "nothing changed by refused calls");
    } else {
        assertEq(ls.length, 4, "rows survive the restart");
        assertEq(ls.getItem("a"), "10", "a after restart");
        assertEq(ls.getItem("c"), "3", "c after restart");
        assertEq(ls.getItem("z\0evil"), "2\0x", "zero characters after restart");
        assertEq(ls.key(0), "c", "order after restart");
    }
})();
