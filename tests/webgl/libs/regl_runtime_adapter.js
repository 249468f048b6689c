// The browser stand-in regl runs on in the runtime (loaded before regl).
// regl gets a stand-in canvas whose context is the oracle adapter over `__gl`; the stand-in only
// answers what regl asks of a canvas and a context (size, attributes, no extensions) and draws
// nothing itself.
function makeReglCanvas() {
    var G = makeRuntimeContext("direct").G;
    var canvas = {
        width: G.drawingBufferWidth,
        height: G.drawingBufferHeight,
        style: {},
        addEventListener: function () {},
        removeEventListener: function () {},
        getContext: function (kind) { return kind === "webgl" ? G : null; },
    };
    G.canvas = canvas;
    G.getExtension = function () { return null; };
    G.getSupportedExtensions = function () { return []; };
    G.getContextAttributes = function () {
        return { alpha: true, depth: true, stencil: true, antialias: false, premultipliedAlpha: false,
                 preserveDrawingBuffer: true };
    };
    G.isContextLost = function () { return false; };
    return canvas;
}

// regl takes its frame scheduler when it loads; the scenes never ask it for a frame.
if (typeof requestAnimationFrame !== "function") {
    var requestAnimationFrame = function () { return 0; };
    var cancelAnimationFrame = function () {};
}
