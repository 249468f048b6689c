// With a window, a web page shows inside the game's window where its view's frame says.

#include "shim/window/WindowCapture.h"

#include "shim/eagl/GLSurface.h"
#include "shim/eagl/WindowGLContext.h"
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/SteadyClock.h"
#include "shim/uikit/Window.h"
#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebView.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
// Last: it brings Xlib's macros, which clash with GoogleTest's headers.
#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// The capture finds the window by this title, so creating and capturing must use the same one.
const char* const kTitle = "velamo-web-view-window-test";
constexpr int kWidth = 200;
constexpr int kHeight = 300;

// Lets every navigation through and notes when one has finished; the test doesn't look at the
// window before that.
class FinishDelegate : public shim::WebViewNavigationDelegate {
public:
    bool decidePolicyForNavigation(const std::string&) override { return true; }
    void didFinishNavigation(const std::string&) override { finished = true; }
    bool finished = false;
};

TEST(WebViewWindow, PageShowsInItsViewsFrameOverTheGame) {
    if (!window_test::hasDisplay()) {
        GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
    }
    std::string error;
    auto context = shim::WindowGLContext::create(kTitle, kWidth, kHeight, &error);
    ASSERT_TRUE(context) << error;
    SDL_SysWMinfo info;
    // SDL reads the version from the struct to learn its layout, so it has to be filled in before
    // the call below.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(context->window(), &info));
    // Read now, because the context is moved into the surface on the next line.
    const unsigned long hostWindow = info.info.x11.window;
    auto surface = shim::GLSurface::create(std::move(context), kWidth, kHeight, &error);
    ASSERT_TRUE(surface) << error;
    // Blue stands for the game's picture, so a pixel shows whether the page, which is green,
    // covers it.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface->present());

    shim::RunLoop loop(std::make_shared<shim::SteadyClock>());
    shim::WebEngine::shared().enable(loop, hostWindow, 1);
    auto window = std::make_shared<shim::Window>(shim::Rect{{0, 0}, {kWidth, kHeight}});
    // The frames nest: the panel at 20,40 plus the web view at 10,20 puts the page at 30,60 in the
    // window, and its size of 100 by 80 takes it to 130,140.
    auto panel = shim::View::make(shim::View::Kind::Plain, {{20, 40}, {150, 200}});
    auto web = std::make_shared<shim::WebView>(shim::Rect{{10, 20}, {100, 80}});
    window->addSubview(panel);
    panel->addSubview(web);
    auto delegate = std::make_shared<FinishDelegate>();
    web->setNavigationDelegate(delegate);
    web->loadRequest({"data:text/html,<body style='background:rgb(0,255,0)'></body>", {}, 60});
    // The page in the window from its view's frame through the panel: 30..130 by 60..140.
    auto pixel = [](const std::vector<uint8_t>& rgb, int x, int y) {
        // Three bytes a pixel, row after row: 80,100 is at (100 * 200 + 80) * 3 = 60240. Nothing
        // here checks the range, so callers compare the capture's size first.
        size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
        return std::to_string(rgb[at]) + "," + std::to_string(rgb[at + 1]) + "," + std::to_string(rgb[at + 2]);
    };
    std::vector<uint8_t> shown;
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < limit;) {
        loop.runPending();
        shim::WebEngine::shared().pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!delegate->finished) {
            continue;
        }
        shown = window_test::capture(kTitle);
        // A finished navigation need not be on the screen yet, so captures go on until the middle
        // of the page is green. If the 30 seconds run out, the checks below judge the last
        // capture.
        if (shown.size() == static_cast<size_t>(kWidth * kHeight * 3) && pixel(shown, 80, 100) == "0,255,0") {
            break;
        }
    }
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight * 3));
    // Two points just inside opposite corners, then two just outside: 28 is left of the edge at
    // 30, and 142 is below the one at 140.
    EXPECT_EQ(pixel(shown, 31, 61), "0,255,0");
    EXPECT_EQ(pixel(shown, 128, 138), "0,255,0");
    EXPECT_EQ(pixel(shown, 28, 100), "0,0,255");
    EXPECT_EQ(pixel(shown, 80, 142), "0,0,255");
    // Hidden with its view.
    panel->setHidden(true);
    shim::WebEngine::shared().pump();
    // Gives the engine at least 250 ms (50 times 5 ms) to take the page off the window. The panel
    // was hidden, not the web view, so this also shows that hiding a parent reaches the page.
    for (int i = 0; i < 50; ++i) {
        shim::WebEngine::shared().pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The game draws its frame again, so the place the page covered turns blue unless something
    // still lies over it.
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface->present());
    shown = window_test::capture(kTitle);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight * 3));
    EXPECT_EQ(pixel(shown, 80, 100), "0,0,255");
    web.reset();
    shim::WebEngine::shared().disable();
}

} // namespace
