// The generated methods and constructors of CanvasRenderingContext2D and CanvasGradient.
(function () {
    const C = jsb.CanvasRenderingContext2D;
    const names = ["restore", "moveTo", "lineTo", "setPremultiply", "setTransform", "stroke", "measureText",
                   "fill", "_fillImageData", "scale", "clearRect", "transform", "fillText", "strokeText", "save",
                   "fillRect", "rotate", "beginPath", "rect", "translate", "createLinearGradient", "closePath",
                   "_setCanvasBufferUpdatedCallback", "_setPremultiply"];
    names.forEach(function (name) {
        assertEq(typeof C.prototype[name], "function", name);
    });

    // A failed construction leaves an object without a native canvas; nothing throws.
    [[100], [100, NaN], ["a", 1], []].forEach(function (args) {
        const ctx = new (Function.prototype.bind.apply(C, [null].concat(args)))();
        assertEq(ctx.fillText("a", 1, 2), undefined, "fillText on " + JSON.stringify(args));
        assertEq(ctx.measureText("a"), undefined, "measureText on " + JSON.stringify(args));
        assertEq(ctx._width, undefined, "_width on " + JSON.stringify(args));
    });

    // _ctor runs once after construction, with the same arguments, also when it failed.
    const seen = [];
    C.prototype._ctor = function () { seen.push([this, Array.prototype.slice.call(arguments)]); };
    const good = new C(10, 20, "extra");
    new C(5);
    delete C.prototype._ctor;
    assertEq(seen.length, 2, "_ctor per construction");
    assert(seen[0][0] === good, "_ctor this");
    assertEq(JSON.stringify(seen[0][1]), '[10,20,"extra"]', "_ctor arguments");
    assertEq(JSON.stringify(seen[1][1]), "[5]", "_ctor arguments of a failed construction");
    assertEq(good._width, 10, "extra arguments ignored");

    const ctx = new C(40, 40);
    const m = ctx.measureText("Hello");
    assertEq(Object.keys(m).join(), "width,height", "measureText gives width and height only");
    assert(m.width > 0 && m.height > 0, "measured");
    assertEq(ctx.measureText("").width, 0, "empty text measures 0");
    assertEq(ctx.createLinearGradient(0, 0, 1, 1), null, "no gradients");

    const got = [];
    ctx.fillStyle = ctx.strokeStyle = "#000";
    ctx.lineWidth = 2;
    ctx._setCanvasBufferUpdatedCallback(function (data) { got.push(data); });
    ctx.fillText("a", 1);
    assertEq(got.length, 0, "fillText with two arguments draws nothing");
    ctx.fillText("a", 1, 2, 3, 4);
    assertEq(got.length, 0, "fillText with five arguments draws nothing");
    ctx.fillText("a", 1, "y");
    assertEq(got.length, 0, "fillText with a bad coordinate draws nothing");
    ctx.fillText(5, 5, 30);
    assertEq(got.length, 2, "a number draws as its text");
    ctx.strokeText("Wide", 0, 30, 1);
    assertEq(got.length, 3, "strokeText with maxWidth delivers");
    ctx._fillImageData(5, 0, 0, 1, 1);
    ctx._fillImageData(new Uint8Array(4), 0, 0, 1, 1);
    [["setTransform", 6], ["transform", 6], ["scale", 2], ["rotate", 1], ["translate", 2], ["rect", 4]]
        .forEach(function (pair) {
            ctx[pair[0]].apply(ctx, [1, 2, 3, 4, 5, 6].slice(0, pair[1]));
        });
    ctx.beginPath(); ctx.closePath(); ctx.fill();
    assertEq(got.length, 3, "methods that do nothing deliver nothing");

    // Lines drawn between save and restore; an unbalanced restore leaves later drawing working.
    ctx.save();
    ctx.moveTo(0, 0);
    ctx.lineTo(39, 39);
    ctx.stroke();
    ctx.restore();
    assertEq(got.length, 4, "stroke delivers");
    assert(got[3].some(function (b) { return b !== 0; }), "line drawn");
    ctx.restore();
    ctx.restore();
    ctx.clearRect(0, 0, 40, 40);
    ctx.fillRect(0, 0, 1, 1);
    assertEq(got[got.length - 1][3], 255, "drawing after extra restores");

    const g = new jsb.CanvasGradient();
    assertEq(g.addColorStop(0.5, "red"), undefined, "addColorStop");
    assertEq(g.addColorStop(0.5), undefined, "addColorStop wrong count");
})();
