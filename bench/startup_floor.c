/* The least any program can do for the sample's first frame: open the same surfaceless EGL display,
 * make the same OpenGL ES 2 context, compile and link the sample's sprite shaders, draw its first
 * frame (the cleared screen, the bricks, the paddle, the ball and the label, one batch each) into
 * a screen-sized framebuffer and read the pixels back. host_bench times it beside the program.
 *
 * usage: startup_floor [WIDTH HEIGHT]   (pixels; default 750 1334, the program's default screen) */

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <stdio.h>
#include <stdlib.h>

/* Runs once from top to bottom and exits with 0 or 1, so that the whole process can be timed. main
   brings up EGL, binds an offscreen framebuffer, gets a program from makeProgram, hands it to
   drawFrame and then checks the pixels it reads back. No GL call works before eglMakeCurrent, and
   drawFrame draws into whatever framebuffer main left bound. putQuad, the attribute bindings in
   makeProgram and the pointers in drawFrame share one vertex layout and must change together. */
static const char* const kVertexShader =
    "attribute vec2 a_pos; attribute vec2 a_uv; attribute vec4 a_tint; uniform vec2 u_screen;"
    "varying vec2 v_uv; varying vec4 v_tint;"
    "void main() { v_uv = a_uv; v_tint = a_tint;"
    "  gl_Position = vec4(a_pos.x / u_screen.x * 2.0 - 1.0, 1.0 - a_pos.y / u_screen.y * 2.0, 0.0, 1.0); }";
static const char* const kFragmentShader =
    "precision mediump float; uniform sampler2D u_texture; varying vec2 v_uv; varying vec4 v_tint;"
    "void main() { gl_FragColor = texture2D(u_texture, v_uv) * v_tint; }";

/* A vertex is position (2 floats), texture coordinate (2) and tint (4), 32 bytes in all.
   kMaxSprites must be at least the largest batch, here 40. */
enum { kFloatsPerVertex = 8, kMaxSprites = 64 };

/* Returns 1 so that main can report and exit in one statement. */
static int fail(const char* what) {
    fprintf(stderr, "startup_floor: %s\n", what);
    return 1;
}

/* Returns 0 on failure, a name GL never gives a shader. ok starts at 0, so a query that writes
   nothing also counts as failure. */
static GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    GLint ok = 0;
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

/* Writes the four corners of one sprite in the order top left, bottom left, top right, bottom
   right, which the index pattern in drawFrame relies on. Sprite 9 starts at float 9 * 4 * 8 = 288. */
static void putQuad(float* vertices, int sprite, float x, float y, float w, float h) {
    const float corners[4][4] = {{x, y, 0, 0}, {x, y + h, 0, 1}, {x + w, y, 1, 0}, {x + w, y + h, 1, 1}};
    for (int c = 0; c < 4; ++c) {
        float* v = vertices + (sprite * 4 + c) * kFloatsPerVertex;
        v[0] = corners[c][0];
        v[1] = corners[c][1];
        v[2] = corners[c][2];
        v[3] = corners[c][3];
        /* A tint of all ones leaves the texture's colour unchanged in the fragment shader. */
        v[4] = v[5] = v[6] = v[7] = 1.0f;
    }
}

static GLuint makeProgram(void) {
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    GLint linked = 0;
    if (vertex == 0 || fragment == 0) {
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    /* Locations take effect only at the next link, so they are bound before glLinkProgram.
       drawFrame uses 0, 1 and 2 without asking for them. */
    glBindAttribLocation(program, 0, "a_pos");
    glBindAttribLocation(program, 1, "a_uv");
    glBindAttribLocation(program, 2, "a_tint");
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

/* The frame: clear, then the sample's four batches, each with its own small texture. */
static void drawFrame(GLuint program, int width, int height) {
    static float vertices[kMaxSprites * 4 * kFloatsPerVertex];
    unsigned short indices[kMaxSprites * 6];
    const unsigned char texel[4] = {255, 255, 255, 255};
    GLuint buffers[2];
    GLuint textures[4];
    const int batches[4] = {40, 1, 1, 1};

    for (int i = 0; i < kMaxSprites; ++i) {
        const unsigned short base = (unsigned short)(i * 4);
        /* Two triangles sharing the edge between corners 1 and 2. Sprite 2 has base 8 and gives 8,
           9, 10 and 10, 9, 11. */
        const unsigned short quad[6] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
        for (int k = 0; k < 6; ++k) {
            indices[i * 6 + k] = quad[k];
        }
    }
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    /* NULL reserves the storage without filling it; each batch uploads its own vertices below. */
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, NULL, GL_DYNAMIC_DRAW);
    glGenTextures(4, textures);

    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.07f, 0.13f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    /* glUniform calls act on the program in use, so glUseProgram comes first. The vertex shader
       divides by this size and flips y: on a 750 by 1334 screen, pixel (0, 0) becomes (-1, 1), the
       top left. */
    glUniform2f(glGetUniformLocation(program, "u_screen"), (float)width, (float)height);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int b = 0; b < 4; ++b) {
        glBindTexture(GL_TEXTURE_2D, textures[b]);
        /* The default minifying filter reads mipmaps; this one samples level 0 alone. */
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        for (int s = 0; s < batches[b]; ++s) {
            /* Eight sprites to a row, 90 pixels apart, rows 40 apart and batches 200 apart. Sprite
               13 of batch 0 is in column 5 of row 1, at (450, 40). */
            putQuad(vertices, s, (float)(s % 8) * 90.0f, (float)(b * 200 + s / 8 * 40), 80.0f, 30.0f);
        }
        /* Every batch overwrites the start of the same buffer. GL keeps command order, so earlier
           draws still use the vertices they were issued with. 40 sprites take 5120 bytes. */
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(batches[b] * 4 * kFloatsPerVertex * sizeof(float)), vertices);
        for (GLuint a = 0; a < 3; ++a) {
            const GLint sizes[3] = {2, 2, 4};
            const int offsets[3] = {0, 8, 16};
            /* With a buffer bound to GL_ARRAY_BUFFER the last argument is a byte offset into it,
               not an address. */
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, kFloatsPerVertex * 4,
                                  (const void*)(size_t)offsets[a]);
            glEnableVertexAttribArray(a);
        }
        glDrawElements(GL_TRIANGLES, batches[b] * 6, GL_UNSIGNED_SHORT, 0);
    }
}

int main(int argc, char** argv) {
    /* The size is taken only when both numbers are given; a single argument is ignored. atoi gives
       0 for text that is no number, which the range check below rejects. */
    const int width = argc > 2 ? atoi(argv[1]) : 750;
    const int height = argc > 2 ? atoi(argv[2]) : 1334;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        return fail("usage: startup_floor [WIDTH HEIGHT]");
    }
    /* The program asks Mesa for a true ES 2 context; the floor does the same work. */
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);

    /* An extension function, so its address is looked up at run time. */
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == NULL) {
        return fail("eglGetPlatformDisplayEXT is missing");
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) {
        return fail("no surfaceless display");
    }
    const EGLint configAttributes[] = {EGL_RED_SIZE,        8, EGL_GREEN_SIZE,      8, EGL_BLUE_SIZE, 8,
                                       EGL_ALPHA_SIZE,      8, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                       EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, configAttributes, &config, 1, &configs) ||
        configs < 1) {
        return fail("no RGBA8888 configuration");
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    /* The context is made current with no surface, so there is no default framebuffer to draw into
       and one is built below. */
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        return fail("cannot make an OpenGL ES 2 context current");
    }

    /* The program's screen: RGBA8 colour with a packed depth and stencil buffer. */
    GLuint framebuffer, renderbuffers[2];
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    /* ES 2 has no combined attachment point, so the packed buffer is attached twice, once for
       depth and once for stencil. */
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return fail("incomplete framebuffer");
    }
    const GLuint program = makeProgram();
    if (program == 0) {
        return fail("the sprite shaders did not compile or link");
    }
    drawFrame(program, width, height);

    unsigned char* pixels = malloc((size_t)width * (size_t)height * 4);
    if (pixels == NULL) {
        return fail("out of memory");
    }
    /* Reading back waits for the queued drawing to finish, which brings that work into the
       process's running time. Rows of 4-byte pixels need no padding at the default pack alignment,
       so the buffer is exactly large enough. */
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    /* pixels[3] is the alpha of the bottom left pixel, 255 from the clear's 1.0. It is looked at
       only once GL reports no error, since malloc leaves the buffer unset. */
    const int drawn = glGetError() == GL_NO_ERROR && pixels[3] == 255;
    free(pixels);
    /* A context that is still current is not destroyed until it is released, so it is released
       first. */
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return drawn ? 0 : fail("the frame did not read back");
}
