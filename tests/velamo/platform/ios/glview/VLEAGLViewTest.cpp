/*
 * Drives the GL view with a headless context and checks its pixel storage, its touch handling and
 * the drawing of a render texture into its framebuffer. Touches enter in points under a native
 * finger handle, get a small id from the view, pass through the event dispatcher, and end up in
 * script handlers that log them as text in `ev`. Storage follows the frame when the view is laid
 * out, so the fixture does one layout before a test starts.
 */
#include "ScriptFixture.h"

#include "velamo/platform/ios/VLEAGLView.h"
#include "velamo/platform/ios/RenderTexture.h"

#include <GLES2/gl2ext.h>

#include <memory>

namespace {

using Touch = VLEAGLView::Touch;

// The view measures 375 by 667 points at a scale of 3, so the tests expect coordinates and sizes
// three times those they pass in. The script logs one string per event, such as "Move:0@900,1800
// 1@33,63": the kind, then id@x,y for each touch.
class VLEAGLViewTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        view = VLEAGLView::viewWithFrame(shim::Rect{{0, 0}, {375, 667}}, VLEAGLView::kEAGLColorFormatRGB565,
                                         GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0, 3.0);
        ASSERT_NE(view->getContext(), nullptr);
        view->layoutSubviews();
        eval("var ev = []; ['onTouchStart','onTouchMove','onTouchEnd','onTouchCancel'].forEach(function(n) {"
             " jsb[n] = function(a) { ev.push(n.slice(7) + ':' + Array.prototype.map.call(a, function(t) {"
             " return t.identifier + '@' + Math.round(t.clientX) + ',' + Math.round(t.clientY); }).join(' ')); }; })");
    }
    std::unique_ptr<VLEAGLView> view;
};

// Handles 1 and 2 become ids 0 and 1 and keep them until the finger ends or is cancelled. The far
// corner 375, 667 maps to 1125, 2001, the size of the storage.
TEST_F(VLEAGLViewTest, LayoutGivesPixelStorageAndTouchesReachScriptsInPixels) {
    EXPECT_TRUE(view->isReady());
    EXPECT_EQ(view->getContext()->width(), 1125);
    EXPECT_EQ(view->getContext()->height(), 2001);
    EXPECT_NE(view->getDefaultFramebuffer(), 0u);
    view->touchesBegan({{1, 375, 667}, {2, 10, 20}});
    view->touchesMoved({{1, 300, 600}, {2, 11, 21}});
    view->touchesEnded({{2, 12, 22}});
    view->touchesCancelled({{1, 0, 0}});
    EXPECT_EQ(eval("ev"), R"(["Start:0@1125,2001 1@30,60","Move:0@900,1800 1@33,63","End:1@36,66","Cancel:0@0,0"])");
}

// Handles 100 and 101 take ids 0 and 1; ending 100 frees 0, which 102 then takes. Of the ten
// fingers that follow, 200 to 207 get ids 2 to 9, while 208 and 209 get none and stay silent when
// they move or end. Once 200 lifts, its id 2 goes to 301.
TEST_F(VLEAGLViewTest, IdsAreReusedLowestFirstAndAnEleventhFingerIsNeverReported) {
    view->touchesBegan({{100, 1, 1}, {101, 1, 1}});
    view->touchesEnded({{100, 1, 1}});
    view->touchesBegan({{102, 2, 2}});
    std::vector<Touch> many;
    for (uintptr_t i = 0; i < 10; ++i) {
        many.push_back({200 + i, 3, 3});
    }
    view->touchesBegan(many); // ids 2..9 free: eight tracked, the rest dropped
    view->touchesMoved({{208, 4, 4}, {209, 4, 4}, {999, 4, 4}}); // untracked: no event at all
    view->touchesEnded({{208, 5, 5}, {209, 5, 5}});
    view->touchesBegan({{300, 1, 1}}); // all ten ids in use
    EXPECT_EQ(eval("ev.length + '|' + ev[2] + '|' + ev[3].split(' ').length + '|' + ev[3].split(' ')[7]"),
              R"("4|Start:0@6,6|8|9@9,9")");
    view->touchesEnded({{200, 1, 1}});
    view->touchesBegan({{301, 1, 1}});
    EXPECT_EQ(eval("ev.slice(4)"), R"(["End:2@3,3","Start:2@3,3"])");
}

// The handler runs once, for the first touch, and switches prevention off. That touch's end is not
// reported either, since its start was never tracked. The next finger gets id 0, so the swallowed
// one used up no id.
TEST_F(VLEAGLViewTest, PreventedTouchClosesTheEditBoxAndIsSwallowed) {
    int completed = 0;
    view->setPreventedTouchHandler([&]() {
        ++completed;
        view->setPreventTouchEvent(false);
    });
    view->setPreventTouchEvent(true);
    view->touchesBegan({{1, 1, 1}});
    view->touchesEnded({{1, 1, 1}});
    view->touchesBegan({{2, 1, 1}});
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(eval("ev"), R"(["Start:0@3,3"])");
}

// In the background a new frame leaves the storage at 1125 pixels wide. Nothing resizes it on
// return by itself here: the next layout does, to 100 × 3 by 50 × 3.
TEST_F(VLEAGLViewTest, LayoutInBackgroundKeepsOldStorage) {
    bool background = true;
    view->setBackgroundQuery([&]() { return background; });
    view->setFrame(shim::Rect{{0, 0}, {100, 50}});
    EXPECT_EQ(view->getContext()->width(), 1125);
    background = false;
    view->layoutSubviews();
    EXPECT_EQ(view->getContext()->width(), 300);
    EXPECT_EQ(view->getContext()->height(), 150);
}

TEST_F(VLEAGLViewTest, RenderTextureScalesItsFrameIntoTheMainFramebuffer) {
    view->setFrame(shim::Rect{{0, 0}, {8, 8}}); // 24 × 24 pixels
    velamo::RenderTexture renderTexture(24, 24);
    ASSERT_TRUE(renderTexture.setup(6, 6, view->getDefaultFramebuffer()));
    renderTexture.prepare();
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Scissoring is deliberately left on when draw() is called. Had the quad been clipped to this
    // 3 by 6 box, the sample at x = 21 would not turn red.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 3, 6); // left half green
    glClearColor(0.f, 1.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderTexture.draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLboolean scissor = GL_FALSE;
    glGetBooleanv(GL_SCISSOR_TEST, &scissor);
    EXPECT_EQ(scissor, GL_TRUE); // restored after the quad
    glDisable(GL_SCISSOR_TEST);
    const std::vector<uint8_t> pixels = view->getContext()->readPixels(); // top row first
    ASSERT_EQ(pixels.size(), 24u * 24u * 4u);
    auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * 24 + x) * 4]; };
    // The 6-pixel-wide image is stretched by 4, so the green half covers columns 0 to 11. Columns
    // 2 and 21 lie far from the seam at 12, where filtering could mix the colours.
    EXPECT_EQ(at(2, 12)[0], 0);
    EXPECT_EQ(at(2, 12)[1], 255);
    EXPECT_EQ(at(21, 12)[0], 255);
    EXPECT_EQ(at(21, 12)[1], 0);
}

} // namespace
