// Runs every scene on the page's WebGL context and reports { results } through __done. Created
// objects get the small ids the runtime adapter gives them, so answers compare as ids.
(function () {
    var G = __canvas.getContext("webgl", {
        antialias: false, preserveDrawingBuffer: true, premultipliedAlpha: false, stencil: true, depth: true,
    });
    if (!G) {
        __done({ error: "no WebGL context" });
        return;
    }
    var nextId = 1;
    ["createBuffer", "createFramebuffer", "createProgram", "createRenderbuffer", "createShader",
     "createTexture"].forEach(function (name) {
        var create = G[name].bind(G);
        G[name] = function () {
            var object = create.apply(null, arguments);
            if (object) {
                object.__oid = nextId++;
            }
            return object;
        };
    });
    var getUniformLocation = G.getUniformLocation.bind(G);
    G.getUniformLocation = function (program, name) {
        var location = getUniformLocation(program, name);
        if (location) {
            location.__lid = nextId++;
        }
        return location;
    };
    __done({ results: runAllScenes(G) });
})();
