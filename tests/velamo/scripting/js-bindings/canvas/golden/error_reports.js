// The error reports of the canvas classes and jsb.loadFont, to the character.
(function () {
    const C = jsb.CanvasRenderingContext2D;
    new C(100);
    const ok = new C(4, 4);
    ok.fillText("a", 1);
    ok.lineWidth = "2";
    C.prototype.lineWidth;
    ok._setCanvasBufferUpdatedCallback();
    ok._setPremultiply(1, 2);
    ok._fillImageData(5, 0, 0, 1, 1);
    jsb.loadFont();
    jsb.loadFont("X");
    jsb.loadFont("X", "url('  missing.ttf ')");
})();
