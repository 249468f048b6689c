// The eleven canvas properties as scripts read and assign them.
(function () {
    const ctx = new jsb.CanvasRenderingContext2D(30, 20);
    const initial = {
        _width: 30, _height: 20, lineWidth: 1, lineJoin: "miter", lineCap: "butt", font: "10px sans-serif",
        textAlign: "start", textBaseline: "alphabetic", fillStyle: "#000", strokeStyle: "#000",
        globalCompositeOperation: "source-over",
    };
    Object.keys(initial).forEach(function (name) {
        assertEq(ctx[name], initial[name], "initial " + name);
        assert(!ctx.hasOwnProperty(name), name + " is inherited from the prototype");
    });

    ctx.lineWidth = 0.1;
    assertEq(ctx.lineWidth, 0.10000000149011612, "lineWidth passes through a float");
    ["2", NaN, null, undefined, {}].forEach(function (bad) {
        ctx.lineWidth = bad;
        assertEq(ctx.lineWidth, 0.10000000149011612, "lineWidth refuses " + String(bad));
    });
    ctx._width = "wide";
    assertEq(ctx._width, 30, "_width refuses a string");

    // Only font keeps what was assigned; the other texts read their initial value.
    const texts = { textAlign: "left", textBaseline: "top", fillStyle: "red", strokeStyle: "blue",
                    lineJoin: "round", lineCap: "square", globalCompositeOperation: "copy" };
    Object.keys(texts).forEach(function (name) {
        ctx[name] = texts[name];
        assertEq(ctx[name], initial[name], name + " reads its initial value");
    });
    [["bold 12px Arial", "bold 12px Arial"], [12, "12"], [true, "true"], [null, "null"],
     [{}, "[object Object]"]].forEach(function (pair) {
        ctx.font = pair[0];
        assertEq(ctx.font, pair[1], "font stores " + String(pair[0]));
    });

    const proto = jsb.CanvasRenderingContext2D.prototype;
    assertEq(proto.lineWidth, undefined, "prototype getter without native object");
    proto.font = "1px x";
    assertEq(jsb.CanvasRenderingContext2D.prototype.font, undefined, "prototype setter changes nothing");
    assertEq(ctx._setPremultiply.call({}, true), undefined, "_setPremultiply on a plain object");
})();
