/*
 * Wraps a GL surface as the game's view: it sizes the surface to the frame in pixels, presents
 * frames and turns platform touches into engine touch events. viewWithFrame sets up the context
 * and surface first, because the discard lookup after it queries the current context.
 * layoutSubviews then gives the surface its real size and marks the view ready. A touch claims a
 * slot from 0 to 9 when it begins, is found again by identity in later phases and gives the slot
 * back when it ends or is cancelled. The bit mask, the identity array and the used flags describe
 * the same slots and must change together.
 */
#include "velamo/platform/ios/VLEAGLView.h"

#include "base/VLLog.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstdio>
#include <cstring>

const char* const VLEAGLView::kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";
const char* const VLEAGLView::kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

namespace {

// glGetError hands back one recorded error and clears it, so a printed error may stem from any GL
// call since the previous check.
void checkGLError(const char* method, int line) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("OpenGL error 0x%04X in %s %d\n", error, method, line);
    }
}

// A macro, so that __LINE__ is the line of the check and not a line inside checkGLError.
#define CHECK_GL_ERROR(method) checkGLError(method, __LINE__)

// Compares by content; any string other than the RGB565 one falls back to RGBA8.
GLenum pixelformat2glenum(const std::string& str) {
    return str == VLEAGLView::kEAGLColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
}

bool hasGLExtension(const char* name) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    // Matches whole words only. Looking for "GL_EXT_a" in "GL_EXT_ab GL_EXT_a" first hits the
    // longer name, where p[length] is 'b', so the search goes on and finds the second word. p[-1]
    // is read only when p is past the start of the list.
    for (const char* p = std::strstr(extensions, name); p != nullptr; p = std::strstr(p + length, name)) {
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == '\0' || p[length] == ' ';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

// Claims the lowest clear bit: a mask of binary 101 returns 1 and becomes 111. Ids are therefore
// reused as soon as they are freed. With all ten taken it returns -1 and leaves the mask alone.
int getUnusedID(uint32_t& touchIDs) {
    for (int i = 0; i < VLEAGLView::kMaxTouches; ++i) {
        if ((touchIDs & (1u << i)) == 0) {
            touchIDs |= 1u << i;
            return i;
        }
    }
    return -1;
}

void resetTouchID(uint32_t& touchIDs, int touchID) { touchIDs &= ~(1u << touchID); }

// Points become pixels and are then divided by the device pixel ratio: x = 100 at scale 2 and
// ratio 1 gives 200. The ratio's setter turns 0 into 1, so the division holds.
velamo::TouchInfo createTouchInfo(int touchID, const VLEAGLView::Touch& touch, double scaleFactor,
                                  uint8_t devicePixelRatio) {
    velamo::TouchInfo info;
    info.index = touchID;
    info.x = static_cast<float>(touch.x * scaleFactor / devicePixelRatio);
    info.y = static_cast<float>(touch.y * scaleFactor / devicePixelRatio);
    return info;
}

} // namespace

std::unique_ptr<VLEAGLView> VLEAGLView::viewWithFrame(const shim::Rect& frame, const std::string& pixelFormat,
                                                      GLuint depthFormat, bool preserveBackbuffer,
                                                      std::unique_ptr<shim::GLContext> context, bool multiSampling,
                                                      unsigned numberOfSamples, double contentScaleFactor) {
    auto view = std::make_unique<VLEAGLView>(Key{}, frame, contentScaleFactor);
    view->_pixelformatString = pixelFormat;
    view->_pixelformat = pixelformat2glenum(pixelFormat);
    view->_depthFormat = depthFormat;
    view->_preserveBackbuffer = preserveBackbuffer;
    view->_requestedSamples = static_cast<int>(numberOfSamples);
    // When this fails the view is still returned, with a null _surface and no discard lookup, so
    // code that uses _surface has to check it first.
    if (view->setupGLContext(std::move(context))) {
        view->setupDiscard();
        if (multiSampling) {
            view->setupMultisampling(numberOfSamples);
        }
    }
    return view;
}

// The test also turns a NaN scale into 1.0, since NaN > 0 is false.
VLEAGLView::VLEAGLView(Key, const shim::Rect& frame, double contentScaleFactor)
    : _frame(frame), _contentScaleFactor(contentScaleFactor > 0 ? contentScaleFactor : 1.0) {}

VLEAGLView::~VLEAGLView() {
    // The surface frees its GL names with its context current, then the context.
    if (_surface) {
        _surface->makeCurrent();
    }
    _surface.reset();
}

// Rounds to the nearest pixel, halves away from zero: 10.25 points at scale 2 is 20.5 and gives
// 21.
int VLEAGLView::pixelWidth() const { return static_cast<int>(std::lround(_frame.size.width * _contentScaleFactor)); }

int VLEAGLView::pixelHeight() const {
    return static_cast<int>(std::lround(_frame.size.height * _contentScaleFactor));
}

bool VLEAGLView::setupGLContext(std::unique_ptr<shim::GLContext> context) {
    std::string error;
    if (!context) {
        shim::GLContext::requestTrueES2();
        context = shim::HeadlessGLContext::create(&error);
    }
    if (!context || !context->makeCurrent()) {
        velamo::log("Can not crate GL context.");
        return false;
    }
    // The surface needs some storage to be complete; layout gives it the real size.
    const int width = pixelWidth() > 0 ? pixelWidth() : 1;
    // Each side falls back to 1 on its own, so a frame of 0 by 480 pixels starts as 1 by 480.
    const int height = pixelHeight() > 0 ? pixelHeight() : 1;
    _surface = shim::GLSurface::create(std::move(context), width, height, &error);
    if (!_surface) {
        velamo::log("Can not create default frame buffer. %s", error.c_str());
        return false;
    }
    CHECK_GL_ERROR("-[VLEAGLView setupGLContext]");
    return true;
}

void VLEAGLView::setupDiscard() {
    // The extension list is checked first because eglGetProcAddress may return a non-null pointer
    // for a function the context does not support.
    if (hasGLExtension("GL_EXT_discard_framebuffer")) {
        _discardFramebuffer =
            reinterpret_cast<void (*)(GLenum, GLsizei, const GLenum*)>(eglGetProcAddress("glDiscardFramebufferEXT"));
    }
    _discardFramebufferSupported = _discardFramebuffer != nullptr;
}

void VLEAGLView::setupMultisampling(unsigned /*numberOfSamples*/) {
    // ES 2.0 has no multisample renderbuffers; the resolve path needs the vendor extension, which
    // Mesa does not offer, so the view draws straight into the main framebuffer.
    velamo::log("Can not create multi sampling frame buffer");
    _multisampling = false;
}

void VLEAGLView::setFrame(const shim::Rect& frame) {
    _frame = frame;
    layoutSubviews();
}

// In the background this returns before touching GL or _isReady; with no query set the view counts
// as being in the foreground.
void VLEAGLView::layoutSubviews() {
    if (_isInBackground && _isInBackground()) {
        return;
    }
    if (_surface) {
        // A false result covers two cases, told apart by the surface's size. If it differs from
        // the wanted size, the resize was refused and the ready flag is not set; if it matches,
        // the storage is in place and layout carries on.
        if (!_surface->resize(pixelWidth(), pixelHeight())) {
            // Refused sizes keep the old storage; an incomplete framebuffer is only reported.
            if (_surface->width() != pixelWidth() || _surface->height() != pixelHeight()) {
                velamo::log("failed to call context");
                return;
            }
            velamo::log("Failed to make complete framebuffer object 0x%X", glCheckFramebufferStatus(GL_FRAMEBUFFER));
        }
        CHECK_GL_ERROR("-[VLEAGLView layoutSubviews]");
    }
    _isReady = true;
}

void VLEAGLView::swapBuffers() {
    if (!_surface) {
        return;
    }
    if (_discardFramebufferSupported && _depthFormat != 0) {
        const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
        // The discard acts on the bound framebuffer, so the surface's own is bound for the call
        // and the caller's binding is put back afterwards. Depth is not needed once the frame is
        // drawn, and dropping it can spare the GPU a write to memory.
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, _surface->framebuffer());
        _discardFramebuffer(GL_FRAMEBUFFER, 1, attachments);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        CHECK_GL_ERROR("-[VLEAGLView swapBuffers]");
    }
    if (!_surface->present()) {
        std::printf("velamo: Failed to swap renderbuffer in %s\n", "-[VLEAGLView swapBuffers]");
    }
    CHECK_GL_ERROR("-[VLEAGLView swapBuffers]");
}

void VLEAGLView::touchesBegan(const std::vector<Touch>& touches) {
    // No slot is claimed here, so later phases of a finger that first lands now match nothing and
    // send no event.
    if (_needToPreventTouch) {
        if (_preventedTouchHandler) {
            _preventedTouchHandler();
        }
        return;
    }
    velamo::TouchEvent event;
    event.type = velamo::TouchEvent::Type::BEGAN;
    for (const Touch& touch : touches) {
        const int touchID = getUnusedID(_touchIds);
        // Stops instead of skipping, as no slot can come free within this loop. Touches already
        // collected are still sent.
        if (touchID == -1) {
            break;
        }
        _touches[touchID] = touch.identity;
        _touchSlotUsed[touchID] = true;
        event.touches.push_back(createTouchInfo(touchID, touch, _contentScaleFactor, _devicePixelRatio));
    }
    if (!event.touches.empty()) {
        velamo::EventDispatcher::dispatchTouchEvent(event);
    }
}

// Sends the slot index as the touch id, so a finger keeps its id through all phases; touches
// without a slot are dropped. The used flag is tested before the identity because a freed slot
// holds 0, which alone could match a touch whose identity is 0. Slots are released before the
// dispatch, so their ids are already free while handlers run.
void VLEAGLView::deliverTouch(velamo::TouchEvent& event, const std::vector<Touch>& touches, bool release) {
    for (const Touch& touch : touches) {
        for (int i = 0; i < kMaxTouches; ++i) {
            if (!_touchSlotUsed[i] || _touches[i] != touch.identity) {
                continue;
            }
            if (release) {
                _touchSlotUsed[i] = false;
                _touches[i] = 0;
                resetTouchID(_touchIds, i);
            }
            event.touches.push_back(createTouchInfo(i, touch, _contentScaleFactor, _devicePixelRatio));
        }
    }
    if (!event.touches.empty()) {
        velamo::EventDispatcher::dispatchTouchEvent(event);
    }
}

// Not held back by _needToPreventTouch: a finger that was down before prevention began goes on
// reporting until it lifts.
void VLEAGLView::touchesMoved(const std::vector<Touch>& touches) {
    velamo::TouchEvent event;
    event.type = velamo::TouchEvent::Type::MOVED;
    deliverTouch(event, touches, false);
}

void VLEAGLView::touchesEnded(const std::vector<Touch>& touches) {
    velamo::TouchEvent event;
    event.type = velamo::TouchEvent::Type::ENDED;
    deliverTouch(event, touches, true);
}

void VLEAGLView::touchesCancelled(const std::vector<Touch>& touches) {
    velamo::TouchEvent event;
    event.type = velamo::TouchEvent::Type::CANCELLED;
    deliverTouch(event, touches, true);
}
