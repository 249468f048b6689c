// What the shader, program, texture, renderbuffer and attachment queries answer.
oracleScene("program_queries", function (G, out) {
    // Every declared input is used, so no compiler may drop one from the active lists.
    var vs = oracleCompile(G, G.VERTEX_SHADER, "attribute vec2 a_pos; attribute vec4 a_tint; uniform vec2 u_size;" +
        "void main() { gl_Position = vec4(a_pos / u_size, 0.0, 1.0) + a_tint * 0.001; }");
    var fs = oracleCompile(G, G.FRAGMENT_SHADER,
        "precision mediump float; uniform vec4 u_color; uniform float u_fa[3]; uniform mat3 u_m3;" +
        "uniform bool u_b; uniform ivec3 u_i3;" +
        "void main() { gl_FragColor = u_color + vec4(u_fa[0] + u_fa[1] + u_fa[2] + u_m3[1][1] + float(u_b) + float(u_i3.y)); }");
    var program = G.createProgram();
    G.attachShader(program, vs);
    G.attachShader(program, fs);
    G.bindAttribLocation(program, 1, "a_pos");
    G.linkProgram(program);
    out.value("info log of a good shader", G.getShaderInfoLog(fs));
    out.value("delete status", G.getShaderParameter(vs, G.DELETE_STATUS));
    out.value("attached shaders", G.getAttachedShaders(program));
    var uniforms = [];
    for (var i = 0; i < G.getProgramParameter(program, G.ACTIVE_UNIFORMS); ++i) {
        uniforms.push(oracleNorm(G.getActiveUniform(program, i)));
    }
    uniforms.sort(function (a, b) { return a.name < b.name ? -1 : 1; });
    out.value("active uniforms", uniforms);
    var attributes = [];
    for (i = 0; i < G.getProgramParameter(program, G.ACTIVE_ATTRIBUTES); ++i) {
        attributes.push(oracleNorm(G.getActiveAttrib(program, i)));
    }
    attributes.sort(function (a, b) { return a.name < b.name ? -1 : 1; });
    out.value("active attributes", attributes);
    out.value("bound attribute", G.getAttribLocation(program, "a_pos"));
    out.value("unknown attribute", G.getAttribLocation(program, "a_nothing"));
    G.useProgram(program);
    G.uniform1fv(G.getUniformLocation(program, "u_fa"), [0.5, 0.25, 0.125]);
    G.uniform3iv(G.getUniformLocation(program, "u_i3"), [1, 2, 3]);
    G.uniformMatrix3fv(G.getUniformLocation(program, "u_m3"), false, [1, 2, 3, 4, 5, 6, 7, 8, 9]);
    out.value("float array uniform", G.getUniform(program, G.getUniformLocation(program, "u_fa")));
    out.value("float array first element", G.getUniform(program, G.getUniformLocation(program, "u_fa[0]")));
    out.value("ivec3 uniform", G.getUniform(program, G.getUniformLocation(program, "u_i3")));
    out.value("mat3 uniform", G.getUniform(program, G.getUniformLocation(program, "u_m3")));
    out.value("bool uniform", G.getUniform(program, G.getUniformLocation(program, "u_b")));

    var texture = oracleTexture(G);
    G.texParameteri(G.TEXTURE_2D, G.TEXTURE_WRAP_T, G.MIRRORED_REPEAT);
    out.value("min filter", G.getTexParameter(G.TEXTURE_2D, G.TEXTURE_MIN_FILTER));
    out.value("wrap t", G.getTexParameter(G.TEXTURE_2D, G.TEXTURE_WRAP_T));
    var fresh = G.createTexture();
    G.bindTexture(G.TEXTURE_2D, fresh);
    out.value("fresh wrap s", G.getTexParameter(G.TEXTURE_2D, G.TEXTURE_WRAP_S));
    G.texImage2D(G.TEXTURE_2D, 0, G.RGBA, 2, 2, 0, G.RGBA, G.UNSIGNED_BYTE, null);

    var renderbuffer = G.createRenderbuffer();
    G.bindRenderbuffer(G.RENDERBUFFER, renderbuffer);
    G.renderbufferStorage(G.RENDERBUFFER, G.DEPTH_COMPONENT16, 2, 2);
    out.value("renderbuffer height", G.getRenderbufferParameter(G.RENDERBUFFER, G.RENDERBUFFER_HEIGHT));
    out.value("renderbuffer format", G.getRenderbufferParameter(G.RENDERBUFFER, G.RENDERBUFFER_INTERNAL_FORMAT));
    var framebuffer = G.createFramebuffer();
    G.bindFramebuffer(G.FRAMEBUFFER, framebuffer);
    G.framebufferTexture2D(G.FRAMEBUFFER, G.COLOR_ATTACHMENT0, G.TEXTURE_2D, fresh, 0);
    G.framebufferRenderbuffer(G.FRAMEBUFFER, G.DEPTH_ATTACHMENT, G.RENDERBUFFER, renderbuffer);
    out.status("texture and depth complete");
    function attachment(point, pname) {
        return G.getFramebufferAttachmentParameter(G.FRAMEBUFFER, point, pname);
    }
    out.value("colour attachment", attachment(G.COLOR_ATTACHMENT0, G.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    out.value("colour level", attachment(G.COLOR_ATTACHMENT0, G.FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL));
    out.value("depth attachment", attachment(G.DEPTH_ATTACHMENT, G.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    out.value("depth type", attachment(G.DEPTH_ATTACHMENT, G.FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    out.value("stencil type", attachment(G.STENCIL_ATTACHMENT, G.FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    out.param("framebuffer in use", G.FRAMEBUFFER_BINDING);
    G.bindFramebuffer(G.FRAMEBUFFER, null);

    var buffer = G.createBuffer();
    G.bindBuffer(G.ARRAY_BUFFER, buffer);
    G.bufferData(G.ARRAY_BUFFER, new Float32Array(8), G.STREAM_DRAW);
    G.vertexAttribPointer(2, 4, G.UNSIGNED_BYTE, true, 4, 4);
    out.value("attribute buffer", G.getVertexAttrib(2, G.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
    out.value("attribute normalized", G.getVertexAttrib(2, G.VERTEX_ATTRIB_ARRAY_NORMALIZED));
    out.value("attribute type", G.getVertexAttrib(2, G.VERTEX_ATTRIB_ARRAY_TYPE));
    out.value("attribute size", G.getVertexAttrib(2, G.VERTEX_ATTRIB_ARRAY_SIZE));
    out.value("attribute offset", G.getVertexAttribOffset(2, G.VERTEX_ATTRIB_ARRAY_POINTER));
    out.value("buffer usage", G.getBufferParameter(G.ARRAY_BUFFER, G.BUFFER_USAGE));
    G.deleteBuffer(buffer);
    out.value("attribute buffer after delete", G.getVertexAttrib(2, G.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
    out.value("texture object", texture);
    out.error("no error");
});
