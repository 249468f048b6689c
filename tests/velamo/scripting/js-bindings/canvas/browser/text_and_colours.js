// Text widths and filled colours measured the same way in our runtime and in a browser; each
// prints one JSON report, which tests/tools/canvas_browser_compare.py sets side by side.
//
// In our runtime (jsb_canvas_test_runner --bundle tests/fixtures) the report is the console line
// "REPORT <json>"; in the browser (chromium_run.py --asset .../VelamoFixtureSerif.ttf) it goes to
// __done().
(function () {
    const FIXTURE_FILE = "canvas/VelamoFixtureSerif.ttf";
    const FIXTURE_FAMILY = "VelamoFixture";
    const OURS = typeof jsb !== "undefined" && typeof jsb.CanvasRenderingContext2D === "function";

    // Each face as our font strings name it (optional bold, the size, one family word) and as CSS
    // does. Our strings know no "italic": the italic faces go by their PostScript names.
    const FACES = {
        "Liberation Sans": {ours: "SIZE Arial", browser: "SIZE \"Liberation Sans\""},
        "Liberation Sans Bold": {ours: "bold SIZE Arial", browser: "bold SIZE \"Liberation Sans\""},
        "Liberation Sans Italic": {ours: "SIZE LiberationSans-Italic", browser: "italic SIZE \"Liberation Sans\""},
        "Liberation Sans Bold Italic": {ours: "SIZE LiberationSans-BoldItalic",
                                        browser: "italic bold SIZE \"Liberation Sans\""},
        "DejaVu Sans": {ours: "SIZE DejaVuSans", browser: "SIZE \"DejaVu Sans\""},
        "DejaVu Sans Bold": {ours: "bold SIZE DejaVuSans", browser: "bold SIZE \"DejaVu Sans\""},
        // Loaded from a file; it has only ASCII letters, digits and the space.
        "Fixture": {ours: "SIZE " + FIXTURE_FAMILY, browser: "SIZE " + FIXTURE_FAMILY, lettersOnly: true},
    };
    const SIZES = [10, 13, 17.5, 24, 48];
    // "letters": the text needs only ASCII letters, digits and the space. Spaces before capitals
    // meet kerning pairs with the space, which a browser never applies.
    const TEXTS = [
        {text: "Hello World", letters: true},
        {text: "The quick brown fox jumps over the lazy dog", letters: true},
        {text: "A Tale Told To Yvonne AVAWAY", letters: true},
        {text: "Score 1234567890", letters: true},
        {text: "office fluff", letters: true},
        {text: " ", letters: true},
        {text: "   spaced   out   ", letters: true},
        {text: "", letters: true},
        {text: "Level 7: x=3, y=4!"},
        {text: "tab\there\nand line"},
        {text: "non\u00a0breaking T"},
        {text: "Café, Straße, à l'œuvre"},
        {text: "ÆØÅ ñ Ω жизнь"},
    ];
    const OPAQUE = ["#ff0000", "#0f0", "rgb(12, 34, 56)", "cornflowerblue", "white", "black", "#80ff7f",
                    "hsl(120, 50%, 25%)", "rgba(10, 200, 30, 1)"];
    const TRANSLUCENT = ["rgba(255, 0, 0, 0.5)", "rgba(12, 34, 56, 0.3)", "rgba(255, 255, 255, 0.01)",
                         "rgba(200, 100, 50, 0.75)", "hsla(240, 100%, 50%, 0.2)", "rgba(1, 2, 3, 0.6)"];

    function fontString(face, size) {
        return (OURS ? FACES[face].ours : FACES[face].browser).replace("SIZE", size + "px");
    }

    if (OURS) {
        // As a game provides it: keeps each bitmap callback reachable through its canvas.
        jsb.registerNativeRef = function (owner, child) {
            (owner.__nativeRefs = owner.__nativeRefs || []).push(child);
        };
    }

    // What differs between the two: making a context, reading one pixel, loading a font, reporting.
    const env = OURS ? {
        context: function (w, h) { return new jsb.CanvasRenderingContext2D(w, h); },
        // RGBA of pixel (x, y) after a 1 × 1 fillRect there, as delivered, with or without premultiplied colour.
        filledPixel: function (style, x, y, premultiplied) {
            const ctx = new jsb.CanvasRenderingContext2D(4, 4);
            let bytes = null;
            ctx._setCanvasBufferUpdatedCallback(function (data) { bytes = data; });
            ctx._setPremultiply(premultiplied);
            ctx.fillStyle = style;
            ctx.fillRect(x, y, 1, 1);
            const at = (y * 4 + x) * 4;
            return Array.from(bytes.subarray(at, at + 4));
        },
        loadFont: function (family, file, then) {
            jsb.loadFont(family, "url('" + file + "')");
            then();
        },
        report: function (value) { console.log("REPORT " + JSON.stringify(value)); },
    } : {
        context: function (w, h) {
            const canvas = document.createElement("canvas");
            canvas.width = w;
            canvas.height = h;
            return canvas.getContext("2d");
        },
        filledPixel: function (style, x, y) {
            const ctx = env.context(4, 4);
            ctx.fillStyle = style;
            ctx.fillRect(x, y, 1, 1);
            return Array.from(ctx.getImageData(x, y, 1, 1).data);
        },
        loadFont: function (family, file, then) {
            const face = new FontFace(family, "url(" + file.split("/").pop() + ")");
            face.load().then(function (loaded) {
                document.fonts.add(loaded);
                then();
            }, function (error) { __done({error: "font: " + error}); });
        },
        report: function (value) { __done(value); },
    };

    function measureAll() {
        const ctx = env.context(64, 64);
        const widths = [];
        Object.keys(FACES).forEach(function (face) {
            SIZES.forEach(function (size) {
                TEXTS.forEach(function (entry) {
                    if (FACES[face].lettersOnly && !entry.letters) {
                        return;
                    }
                    ctx.font = fontString(face, size);
                    widths.push({face: face, size: size, text: entry.text, width: ctx.measureText(entry.text).width});
                });
            });
        });
        return widths;
    }

    function colours(list, withPremultiplied) {
        return list.map(function (style) {
            const row = {style: style, rgba: env.filledPixel(style, 1, 2, false)};
            if (withPremultiplied && OURS) {
                row.premultiplied = env.filledPixel(style, 1, 2, true);
            }
            return row;
        });
    }

    env.loadFont(FIXTURE_FAMILY, FIXTURE_FILE, function () {
        env.report({
            widths: measureAll(),
            opaque: colours(OPAQUE, false),
            translucent: colours(TRANSLUCENT, true),
        });
    });
})();
