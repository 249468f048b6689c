// Fill colours as scripts write them, read back through a one-pixel fillRect.
(function () {
    const ctx = new jsb.CanvasRenderingContext2D(1, 1);
    let last = null;
    ctx._setCanvasBufferUpdatedCallback(function (data) { last = Array.from(data); });

    function drawn(style) {
        ctx.fillStyle = style;
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillRect(0, 0, 1, 1);
        return last.join();
    }

    [["#abc", "170,187,204,255"],
     ["#a0b0c0", "160,176,192,255"],
     ["#A0B0C0", "160,176,192,255"],
     ["rgb(10, 20, 30)", "10,20,30,255"],
     ["rgba(10, 20, 30, 1)", "10,20,30,255"],
     ["hsl(120, 100%, 50%)", "0,255,0,255"],
     ["hsla(240, 100%, 50%, 1)", "0,0,255,255"],
     ["orange", "255,165,0,255"],
     ["white", "255,255,255,255"],
     ["red", "255,0,0,255"],
     ["nonsense", "0,0,0,255"],
     ["#ab", "0,0,0,255"],
     ["", "0,0,0,255"],
     ["rgba(255, 0, 0, 0)", "0,0,0,0"]].forEach(function (pair) {
        assertEq(drawn(pair[0]), pair[1], "fillStyle " + JSON.stringify(pair[0]));
    });

    // Half alpha: stored premultiplied, delivered un-premultiplied by the integer formula.
    ctx._setPremultiply(true);
    const pre = drawn("rgba(255, 128, 0, 0.5)").split(",").map(Number);
    ctx._setPremultiply(false);
    const plain = drawn("rgba(255, 128, 0, 0.5)").split(",").map(Number);
    assertEq(pre[3], 128, "alpha 0.5");
    assertEq(plain.join(), pre.slice(0, 3).map(function (c) {
        return Math.min(Math.floor(c * 255 / pre[3]), 255);
    }).concat(pre[3]).join(), "un-premultiplied");
    assertEq(plain[0], 255, "full red survives");

    // strokeStyle colours the line; its getter keeps "#000".
    const lines = new jsb.CanvasRenderingContext2D(4, 4);
    let line = null;
    lines._setCanvasBufferUpdatedCallback(function (data) { line = data; });
    lines.strokeStyle = "#00ff00";
    lines.lineWidth = 4;
    lines.save();
    lines.moveTo(0, 2);
    lines.lineTo(4, 2);
    lines.stroke();
    lines.restore();
    assertEq(Array.from(line.slice(0, 4)).join(), "0,255,0,255", "stroke colour");
    assertEq(lines.strokeStyle, "#000", "strokeStyle getter");
})();
