// jsb.PlistParser: XML property-list text to script values, including the malformed numbers and
// the elements without a JSON form.
(function () {
    var parser = jsb.PlistParser.getInstance();
    assert(parser === jsb.PlistParser.getInstance(), "getInstance gives the singleton");
    assertEq(parser.init("UTF-8"), true, "init");
    assertEq(new jsb.PlistParser().init("UTF-8"), undefined, "init needs a native parser");

    function plist(body) {
        return '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">' + body + "</plist>";
    }
    function throwsSyntaxError(text) {
        try {
            parser.parse(text);
        } catch (e) {
            return e instanceof SyntaxError;
        }
        return false;
    }

    var cases = [
        ["<dict><key>a</key><string>b</string><key>c</key><integer>1</integer></dict>", '{"a":"b","c":1}'],
        ["<array><string>x</string><string>y</string></array>", '["x","y"]'],
        ["<dict><key>n</key><dict><key>l</key><array><true/><false/><real>1.5</real></array></dict></dict>",
         '{"n":{"l":[true,false,1.5]}}'],
        ["<array><string>x</string><date>2021-06-01T12:30:00Z</date><string>y</string></array>",
         '["x","2021-06-01T12:30:00Z","y"]'],
        ["<array><data>AAE=</data><string>x</string><data>\n  AA\n  E=\n</data></array>", '["AAE=","x","AAE="]'],
        ["<array><real>.5</real><integer>+3</integer><integer> -007 </integer><real>1e3</real></array>", "[0.5,3,-7,1000]"],
        ["<array><integer>8589934592</integer><real>0.1</real></array>", "[8589934592,0.1]"],
        ['<dict><key>q</key><string>say "hi" \\ there</string></dict>', '{"q":"say \\"hi\\" \\\\ there"}'],
        ["<dict><key>n\nl</key><string>a\nb</string></dict>", '{"n\\nl":"a\\nb"}'],
        ["<dict><key>名前</key><string>値\t</string></dict>", '{"名前":"値\\t"}'],
        ["<array><integer>1, 2</integer><string>z</string></array>", '["z"]'],
        ["<array><real>nan</real><real>inf</real><integer></integer></array>", "[]"],
    ];
    cases.forEach(function (c) {
        assertEq(JSON.stringify(parser.parse(plist(c[0]))), c[1], c[0]);
    });

    // Number text cannot add members or structure: in an array it is left out, as a dictionary
    // value it leaves its key without a value.
    assertEq(JSON.stringify(parser.parse(plist('<array><integer>1, "injected": true</integer></array>'))), "[]",
             "injection in an array");
    assert(throwsSyntaxError(plist('<dict><key>a</key><integer>1, "injected": true</integer></dict>')),
           "injection as a dict value");

    // Documented failures: a dictionary key left without a value, empty or non-plist text.
    assertEq(parser.parse(plist("<dict><key>d</key><date>2021-06-01T12:30:00Z</date></dict>")).d,
             "2021-06-01T12:30:00Z", "date as a dict value keeps its text");
    assert(throwsSyntaxError(plist("<dict><key>i</key><integer></integer></dict>")), "empty integer as a dict value");
    assert(throwsSyntaxError(""), "empty text");
    // A lone value as the outer element is that value itself.
    [
        ["<string>hero</string>", "hero"],
        ["<integer>42</integer>", 42],
        ["<real>-2.5</real>", -2.5],
        ["<false/>", false],
        ["<true/>", true],
        ["<string>a\nb</string>", "a\nb"],
    ].forEach(function (c) {
        assertEq(parser.parse(plist(c[0])), c[1], c[0]);
    });
    assertEq(parser.parse(plist("<string>a</string><string>b</string>")), null, "two outer values give null");

    assertEq(parser.parse(), undefined, "parse with no argument");
    assertEq(parser.parse("a", "b"), undefined, "parse with two arguments");
    assertEq(JSON.stringify(new jsb.PlistParser().parse(plist("<array><true/></array>"))), "[true]",
             "parse works on any instance");

    // Fixtures written by plistlib: the array root reads as plistlib reads it; the sample
    // dictionary holds a date and data as values, which come as their text.
    var fu = jsb.FileUtils.getInstance();
    var fixtures = testing.workingDirectory + "tests/fixtures/filesystem/plist/";
    assertEq(JSON.stringify(parser.parse(fu.getStringFromFile(fixtures + "array_root.plist"))),
             '["first",2,true,{"k":"v"}]', "array root as plistlib reads it");
    assertEq(typeof parser.parse(fu.getStringFromFile(fixtures + "sample_xml.plist")), "object",
             "sample with date and data");

    // Both readers against plistlib's reading of the same file (sample_xml.json, made by
    // plist_to_json.py). Data and dates are the documented exceptions, tagged there as
    // "<data BASE64>" / "<date ISO>": PlistParser gives their text, FileUtils leaves them out.
    var expected = JSON.parse(fu.getStringFromFile(fixtures + "sample_xml.json"));
    function tagged(value) {
        var m = typeof value === "string" && /^<(data|date) (.*)>$/.exec(value);
        return m ? { kind: m[1], text: m[2] } : null;
    }
    // onTagged(tag, actualValue, path) checks an exception; everything else must be equal.
    function compare(want, got, path, onTagged) {
        var tag = tagged(want);
        if (tag) {
            onTagged(tag, got, path);
        } else if (want !== null && typeof want === "object") {
            assertEq(Array.isArray(got), Array.isArray(want), path + " kind");
            assertEq(typeof got, "object", path + " is a container");
            if (Array.isArray(want)) {
                assertEq(got.length, want.length, path + " length");
            }
            Object.keys(want).forEach(function (k) {
                compare(want[k], got[k], path + "/" + k, onTagged);
            });
        } else {
            assertEq(got, want, path);
        }
    }
    function sortedKeys(o) {
        return JSON.stringify(Object.keys(o).sort());
    }

    var parsed = parser.parse(fu.getStringFromFile(fixtures + "sample_xml.plist"));
    compare(expected, parsed, "PlistParser", function (tag, got, path) {
        assertEq(got, tag.text, path + ": a " + tag.kind + " comes as its text");
    });
    assertEq(sortedKeys(parsed), sortedKeys(expected), "PlistParser keys");

    var map = fu.getValueMapFromFile(fixtures + "sample_xml.plist");
    var dropped = [];
    compare(expected, map, "FileUtils", function (tag, got, path) {
        assert(got === undefined || got === null, path + ": a " + tag.kind + " reads as nothing");
        dropped.push(path);
    });
    assertEq(JSON.stringify(dropped), '["FileUtils/blob","FileUtils/when"]', "the exceptions");
    var keptKeys = Object.keys(expected).filter(function (k) { return !tagged(expected[k]); });
    var mapKeys = Object.keys(map).filter(function (k) { return map[k] !== undefined && map[k] !== null; });
    assertEq(JSON.stringify(mapKeys.sort()), JSON.stringify(keptKeys.sort()), "FileUtils keys");
})();
