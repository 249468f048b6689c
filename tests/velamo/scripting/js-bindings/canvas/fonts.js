// Font strings and jsb.loadFont, measured and drawn through the real canvas. Runs in two engine
// lives: fonts loaded in the first are gone in the second.
(function () {
    const FIXTURE = "url('canvas/VelamoFixtureSerif.ttf')";
    const FAMILY = "Velamo Fixture Serif";
    const ctx = new jsb.CanvasRenderingContext2D(200, 60);
    function width(font, text) {
        ctx.font = font;
        return ctx.measureText(text || "Hello World").width;
    }

    // The font string: size, bold and family taken from the first "…px family" match.
    const initial = ctx.measureText("Hello World").width;
    assertEq(width("30px Arial"), initial, "the initial font is Arial 30");
    assertEq(width("12px 'Arial'"), initial, "single quotes do not match: Arial 30");
    assertEq(width("no size at all"), initial, "no match: Arial 30");
    const w10 = width("10px Arial");
    assert(Math.abs(width("20px Arial") - 2 * w10) < 0.01, "width scales with the size, unrounded");
    assert(width("12.5px Arial") > width("12px Arial"), "fractional size");
    assertEq(width("italic 16px Arial"), width("16px Arial"), "italic ignored");
    assertEq(width("bold italic 16px Arial"), width("16px Arial"), "bold before italic: the match starts at the size");
    assert(width("italic bold 16px Arial") !== width("16px Arial"), "bold next to the size counts");
    assertEq(width("16px Arial, serif"), width("16px Arial"), "family lists end at the first name");
    assertEq(width("2em Arial"), initial, "only px");

    // jsb.loadFont.
    assertEq(jsb.loadFont(), undefined, "no arguments");
    assertEq(jsb.loadFont("MyFixture"), null, "no source");
    const before = width("20px MyFixture", "Sphinx");
    assertEq(jsb.loadFont("MyFixture", "url('canvas/missing.ttf')"), null, "missing file");
    assertEq(jsb.loadFont("MyFixture", "canvas/VelamoFixtureSerif.ttf"), null, "bare path");
    assertEq(jsb.loadFont("MyFixture", 'url("canvas/VelamoFixtureSerif.ttf")'), null, "double quotes");
    assertEq(jsb.loadFont("Notes", "url('canvas/make_fixture_font.py')"), null, "not a font");
    assertEq(jsb.loadFont("MyFixture", "font: url(  '  canvas/VelamoFixtureSerif.ttf '  ) tail"), FAMILY,
             "loaded: blanks around the path dropped");
    ctx.font = "10px Arial"; // a different string, so the next assignment resolves again
    const after = width("20px MyFixture", "Sphinx");
    assert(after !== before, "the mapped family draws: " + before + " vs " + after);
    assertEq(width("20px \"" + FAMILY + "\"", "Sphinx"), before, "double-quoted family keeps its quotes");
    assertEq(jsb.loadFont("MyFixture", "url('canvas/missing.ttf')"), FAMILY, "mapped names answer at once");
    assertEq(jsb.loadFont("MyFixture"), FAMILY, "even without a source");
    assertEq(jsb.loadFont("Again", FIXTURE), null, "a family already present adds no name");
    assertEq(jsb.loadFont("Sans", "url('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')"), null,
             "a copy of an installed family");

    // Glyphs change: the same text draws differently once the family maps to the loaded font.
    function pixels(font) {
        let got = null;
        const c = new jsb.CanvasRenderingContext2D(120, 40);
        c._setCanvasBufferUpdatedCallback(function (data) { got = data; });
        c.fillStyle = "white";
        c.font = font;
        c.fillText("Sphinx", 0, 30);
        return Array.from(got).join();
    }
    assert(pixels("20px MyFixture") !== pixels("20px Unknown"), "drawn glyphs differ");

    if (testing.cycle === 1) {
        assertEq(before, width("20px NeverLoaded", "Sphinx"), "before loading: the system font");
    }
})();
