// Bitmap deliveries to the script callback: when they happen, what they hold, and how the
// callback is replaced, removed and allowed to fail.
(function () {
    jsb.registerNativeRef = function (owner, child) {
        (owner.__nativeRefs = owner.__nativeRefs || []).push(child);
    };

    // The drawing side starts with transparent colours, whatever the fillStyle getter says.
    function recorder(ctx) {
        ctx.fillStyle = "#000";
        const got = [];
        ctx._setCanvasBufferUpdatedCallback(function (data) {
            got.push({ self: this, data: data });
        });
        return got;
    }

    function pixel(data, width, x, y) {
        const i = (y * width + x) * 4;
        return [data[i], data[i + 1], data[i + 2], data[i + 3]];
    }

    function isBlank(data) {
        return data.every(function (b) { return b === 0; });
    }

    // The first drawing after construction delivers the fresh blank bitmap, then the drawn one.
    {
        const ctx = new jsb.CanvasRenderingContext2D(64, 32);
        const got = recorder(ctx);
        assertEq(got.length, 0, "nothing delivered while setting the callback");
        ctx.fillRect(0, 0, 1, 1);
        assertEq(got.length, 2, "blank then drawn");
        assert(got[0].self === ctx && got[1].self === ctx, "this is the canvas");
        assert(got[0].data instanceof Uint8Array, "a Uint8Array");
        assertEq(got[1].data.length, 64 * 32 * 4, "width x height x 4 bytes");
        assert(isBlank(got[0].data), "first delivery blank");
        assertEq(pixel(got[1].data, 64, 0, 0).join(), "0,0,0,255", "drawn pixel black");
        assert(got[0].data.buffer !== got[1].data.buffer, "two deliveries never share memory");
        got[1].data.fill(7);
        ctx.fillRect(63, 31, 1, 1);
        assertEq(got.length, 3, "one delivery per later drawing");
        assertEq(pixel(got[2].data, 64, 1, 1).join(), "0,0,0,0", "writes into an earlier array change nothing");
        assertEq(pixel(got[2].data, 64, 0, 0).join(), "0,0,0,255", "earlier drawing kept");
    }

    // A resize delivers the blank bitmap before the assignment returns; the next drawing delivers once.
    {
        const ctx = new jsb.CanvasRenderingContext2D(64, 32);
        const got = recorder(ctx);
        ctx.fillRect(0, 0, 1, 1);
        got.length = 0;
        ctx._width = 100;
        assertEq(got.length, 1, "assignment delivers at once");
        assertEq(got[0].data.length, 100 * 32 * 4, "new size");
        assert(isBlank(got[0].data), "drawing discarded");
        ctx.fillRect(99, 0, 1, 1);
        assertEq(got.length, 2, "no second blank after a resize");
        ctx._height = 32;
        assertEq(got.length, 3, "the same size blanks and delivers too");
        assert(isBlank(got[2].data), "blank");
    }

    // Text, clearRect and the calls that never deliver.
    {
        const ctx = new jsb.CanvasRenderingContext2D(50, 50);
        const got = recorder(ctx);
        ctx.fillText("", 0, 20);
        assertEq(got.length, 0, "empty text: not even the pending re-creation");
        ctx.clearRect(0, 0, 1, 1);
        assertEq(got.length, 1, "clearRect delivers only its pending re-creation");
        ctx.fillRect(0, 0, 50, 50);
        ctx.clearRect(0, 0, 0.9, 50);
        ctx.moveTo(0, 0); ctx.lineTo(1, 1); ctx.save(); ctx.restore(); ctx.measureText("x");
        ctx.lineWidth = 3; ctx.font = "12px Arial";
        assertEq(got.length, 2, "no delivery from clearRect, path building, save/restore, measureText, setters");
        ctx.fillRect(0, 0, 0, 0);
        assertEq(pixel(got[2].data, 50, 0, 0)[3], 255, "clearRect narrower than a pixel clears nothing");
        ctx.clearRect(500, 500, 1, 1);
        ctx.fillRect(0, 0, 0, 0);
        assert(isBlank(got[3].data), "clearRect of any whole pixel clears everything");
        ctx.fillText("W", 10, 30);
        assertEq(got.length, 5, "text delivers");
        assert(!isBlank(got[4].data), "text drawn");
    }

    // Un-premultiplied by default, exactly as drawn after _setPremultiply(true).
    {
        const ctx = new jsb.CanvasRenderingContext2D(2, 1);
        const got = recorder(ctx);
        ctx.fillStyle = "rgba(64, 32, 200, 0.5)";
        ctx._setPremultiply(true);
        ctx.fillRect(0, 0, 1, 1);
        const pre = pixel(got[1].data, 2, 0, 0);
        ctx._setPremultiply(false);
        ctx.fillRect(1, 0, 1, 1);
        const plain = pixel(got[2].data, 2, 0, 0);
        assertEq(pre[3], 128, "half alpha");
        assert(pre[0] < 64 && pre[2] < 200, "premultiplied colour bytes");
        for (let c = 0; c < 3; ++c) {
            assertEq(plain[c], Math.min(Math.floor(pre[c] * 255 / pre[3]), 255), "un-premultiplied channel " + c);
        }
        assertEq(plain[3], pre[3], "alpha unchanged");
        assertEq(pixel(got[2].data, 2, 1, 0).join(), plain.join(), "same colour both pixels");
        // The generated setPremultiply reaches the same flag, with the boolean rules.
        ctx.setPremultiply({});
        ctx.clearRect(0, 0, 2, 1);
        ctx.fillRect(0, 0, 1, 1);
        assertEq(pixel(got[3].data, 2, 0, 0).join(), pre.join(), "object counts as true");
        ctx.setPremultiply("");
        ctx.clearRect(0, 0, 2, 1);
        ctx.fillRect(0, 0, 1, 1);
        assertEq(pixel(got[4].data, 2, 0, 0).join(), plain.join(), "empty string counts as false");
    }

    // Non-functions remove the callback; wrong counts keep it.
    {
        const ctx = new jsb.CanvasRenderingContext2D(4, 4);
        const got = recorder(ctx);
        ctx.fillRect(0, 0, 1, 1);
        assertEq(got.length, 2, "delivering");
        assertEq(ctx._setCanvasBufferUpdatedCallback(), undefined, "no argument");
        assertEq(ctx._setCanvasBufferUpdatedCallback(null, null), undefined, "two arguments");
        ctx.fillRect(0, 0, 1, 1);
        assertEq(got.length, 3, "wrong counts keep the callback");
        [null, {}, 5, "f", undefined].forEach(function (value) {
            const before = got.length;
            const again = recorder(ctx);
            assertEq(ctx._setCanvasBufferUpdatedCallback(value), undefined, "returns undefined");
            ctx.fillRect(0, 0, 1, 1);
            assertEq(got.length + again.length, before, "removed by " + String(value));
        });
    }

    // A throwing callback: drawing completes, the exception reaches the drawing call, the next
    // drawing calls the function again.
    {
        const ctx = new jsb.CanvasRenderingContext2D(8, 8);
        ctx.fillStyle = "#000";
        ctx.fillRect(0, 0, 1, 1);
        let calls = 0;
        let last = null;
        ctx._setCanvasBufferUpdatedCallback(function (data) {
            ++calls;
            last = data;
            throw new Error("callback failed " + calls);
        });
        let caught = null;
        try {
            ctx.fillRect(0, 0, 8, 8);
        } catch (e) {
            caught = e;
        }
        assert(caught !== null && caught.message === "callback failed 1", "thrown from the drawing call");
        assertEq(last[8 * 8 * 4 - 1], 255, "delivered in full");
        try {
            ctx.fillRect(0, 0, 1, 1);
        } catch (e) {
            caught = e;
        }
        assertEq(calls, 2, "called again");
        assertEq(caught.message, "callback failed 2", "second exception");
    }

    // Collected contexts free their native side (ASan reports a double free or a leak).
    for (let i = 0; i < 50; ++i) {
        const ctx = new jsb.CanvasRenderingContext2D(16, 16);
        ctx._setCanvasBufferUpdatedCallback(function () { return ctx; });
        ctx.fillRect(0, 0, 1, 1);
    }
    __jsb_gc__();
})();
