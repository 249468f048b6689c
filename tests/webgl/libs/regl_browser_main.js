// Runs the regl scenes on the page's canvas and reports { results } through __done.
(function () {
    var attributes = { antialias: false, preserveDrawingBuffer: true, premultipliedAlpha: false };
    __done({ results: runReglScenes(function () {
        return createREGL({ canvas: __canvas, attributes: attributes });
    }) });
})();
