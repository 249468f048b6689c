// The view tree drawn with Cairo into the window's overlay picture: where each view lands, in
// which colour, what is left transparent for the game, and when the picture is drawn again.

#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKRealNameView.h"
#include "QVGAMESDK/Src/Tools/ProtocolAlerView.h"
#include "QVGAMESDK/Support/SuspendBall.h"
#include "SorvikSdk/SDK/config/SorvikMsg.h"
#include "ios/ViewTreeRenderer.h"
#include "shim/foundation/Bundle.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/TextInput.h"
#include "shim/uikit/Window.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Kind = shim::View::Kind;
using Pixel = std::array<int, 4>;

// Builds small view trees, renders them into a pixel buffer and compares single pixels with
// colours worked out by hand. The first fixture uses a 200 × 100 point window at two pixels per
// point; its scene() describes the picture and at() reads the last one rendered. The later suites
// send the game SDK's form, alert and ball, and then toasts, through the same renderer. Pixels may
// be read only after a render that returned true, since a failed one can leave the buffer empty.
class ViewTreeRendererTest : public ::testing::Test {
protected:
    // A 200 × 100 point window drawn at 2 pixels per point.
    std::shared_ptr<shim::Window> window = std::make_shared<shim::Window>(shim::Rect{{0, 0}, {200, 100}});
    // Kept for the whole test, because it remembers the last picture and decides from it whether
    // to draw again.
    ViewTreeRenderer renderer;

    // The root view goes in first, so dialogs added to the window later lie above it.
    void SetUp() override { window->addSubview(window->rootView()); }

    // The scene holds plain pointers to the window and the input box, so both must outlive the
    // render call. A null input box means none is open.
    ViewTreeRenderer::Scene scene(const shim::TextInput* inputBox = nullptr) const {
        ViewTreeRenderer::Scene s;
        s.window = window.get();
        s.inputBox = inputBox;
        s.glViewSize = {200, 100};
        s.width = 400;
        s.height = 200;
        return s;
    }

    // The pixel at (x, y) points, top left origin, as premultiplied RGBA.
    Pixel at(double x, double y) const {
        const int px = static_cast<int>(x * 2);
        // Rows are stored bottom up, so y is flipped: at (10, 10) the column is 20 and the row 200
        // - 1 - 20 = 179. The row length of 400 is fixed here, so this reads only pictures of the
        // size scene() asks for.
        const int py = 200 - 1 - static_cast<int>(y * 2);
        const uint8_t* p = &renderer.pixels()[(static_cast<size_t>(py) * 400 + static_cast<size_t>(px)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // For tests that only care whether there is anything to lay over the game; the changed flag is
    // dropped.
    bool render(const ViewTreeRenderer::Scene& s) {
        bool changed = false;
        return renderer.render(s, &changed);
    }
};

void expectNear(const Pixel& actual, const Pixel& expected, const char* where) {
    for (int i = 0; i < 4; ++i) {
        // Two steps of slack absorb rounding: half of 255 is 127.5 and may come out as 127 or 128.
        EXPECT_NEAR(actual[i], expected[i], 2) << where << " channel " << i;
    }
}

TEST_F(ViewTreeRendererTest, DialogBackdropPanelAndButtonLandWhereTheTreeSaysInTheirColours) {
    auto dialog = shim::View::make(Kind::Plain, {{0, 0}, {200, 100}});
    // Black at alpha 0.2 gives 0.2 × 255 = 51 in the alpha channel and, being premultiplied black,
    // 0 in the colours.
    dialog->setBackgroundColor({0, 0, 0, 0.2});
    auto panel = shim::View::make(Kind::Plain, {{50, 20}, {100, 60}});
    panel->setBackgroundColor({1, 1, 1, 1});
    panel->setCornerRadius(5);
    panel->setClipsToBounds(true);
    // Frames are relative to the parent: with the panel at (50, 20) this button covers x 60 to 100
    // and y 50 to 70 of the window.
    auto button = shim::View::make(Kind::Button, {{10, 30}, {40, 20}});
    button->setBackgroundColor({0, 0, 1, 1});
    // A child reaching past the panel's edge is cut there.
    auto overflowing = shim::View::make(Kind::Plain, {{90, 0}, {40, 10}});
    overflowing->setBackgroundColor({1, 0, 0, 1});
    // The overflowing child runs from x 140 to 180 in the window while the panel ends at 150, so
    // (145, 25) is red and (155, 25) shows the backdrop.
    panel->addSubview(button);
    panel->addSubview(overflowing);
    dialog->addSubview(panel);
    window->addSubview(dialog);

    ASSERT_TRUE(render(scene()));
    expectNear(at(10, 10), {0, 0, 0, 51}, "backdrop");
    expectNear(at(100, 70), {255, 255, 255, 255}, "panel");
    expectNear(at(50.5, 50), {255, 255, 255, 255}, "panel's left edge away from corners");
    expectNear(at(49.5, 50), {0, 0, 0, 51}, "just left of the panel");
    // This pixel is about 6.7 points from the corner's centre at (55, 25), beyond the radius of 5,
    // so the panel must not cover it.
    expectNear(at(50.2, 20.2), {0, 0, 0, 51}, "rounded corner");
    expectNear(at(61, 51), {0, 0, 255, 255}, "button");
    expectNear(at(145, 25), {255, 0, 0, 255}, "overflowing child inside the panel");
    expectNear(at(155, 25), {0, 0, 0, 51}, "overflowing child cut at the panel's edge");
}

TEST_F(ViewTreeRendererTest, HiddenTransparentAndWebViewsLeaveTheGameVisible) {
    auto hidden = shim::View::make(Kind::Plain, {{0, 0}, {50, 50}});
    hidden->setBackgroundColor({1, 0, 0, 1});
    hidden->setHidden(true);
    auto faded = shim::View::make(Kind::Plain, {{50, 0}, {50, 50}});
    faded->setBackgroundColor({1, 0, 0, 1});
    // Premultiplied, red at half alpha is 128 in both the red and the alpha channel, not 255 and
    // 128.
    faded->setAlpha(0.5);
    // A web view inside a white panel: its frame is cut out of the panel.
    auto panel = shim::View::make(Kind::Plain, {{100, 0}, {100, 100}});
    panel->setBackgroundColor({1, 1, 1, 1});
    auto web = shim::View::make(Kind::WebView, {{0, 0}, {50, 50}});
    // Given a background of its own on purpose: the area must come out transparent although both
    // the web view and the panel behind it are white.
    web->setBackgroundColor({1, 1, 1, 1});
    panel->addSubview(web);
    // The three views stand side by side without overlapping, so each point checked depends on one
    // of them.
    for (const auto& view : {hidden, faded, panel}) {
        window->addSubview(view);
    }
    ASSERT_TRUE(render(scene()));
    expectNear(at(25, 25), {0, 0, 0, 0}, "hidden view");
    expectNear(at(75, 25), {128, 0, 0, 128}, "view at alpha 0.5");
    expectNear(at(125, 25), {0, 0, 0, 0}, "web view");
    expectNear(at(175, 75), {255, 255, 255, 255}, "panel beside the web view");
}

TEST_F(ViewTreeRendererTest, DrawsAgainOnlyWhenTheTreeTheInputBoxOrTheSizeChanged) {
    // This call is not counted as a drawing: renderCount() is still 1 after the first real picture
    // below.
    EXPECT_FALSE(render(scene())) << "an empty root view shows nothing";
    auto dialog = shim::View::make(Kind::Plain, {{0, 0}, {200, 100}});
    dialog->setBackgroundColor({0, 0, 0, 0.2});
    auto label = shim::View::make(Kind::Label, {{0, 0}, {100, 20}});
    dialog->addSubview(label);
    window->addSubview(dialog);
    bool changed = false;
    ASSERT_TRUE(renderer.render(scene(), &changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(renderer.render(scene(), &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(renderer.renderCount(), 1);

    label->setText("deep change"); // two levels below the window
    renderer.render(scene(), &changed);
    EXPECT_TRUE(changed);
    label->removeFromSuperview();
    renderer.render(scene(), &changed);
    EXPECT_TRUE(changed);
    // Only the width differs from the last picture, which is enough to draw again.
    ViewTreeRenderer::Scene bigger = scene();
    bigger.width = 600;
    renderer.render(bigger, &changed);
    EXPECT_TRUE(changed);
    shim::TextInput input(shim::TextInput::Kind::SingleLine);
    input.setFrame({{0, 60}, {200, 40}});
    // Goes back to the 400 pixel width and adds the input box in one step, so it adds one to the
    // count.
    renderer.render(scene(&input), &changed);
    EXPECT_TRUE(changed);
    input.type(u"a");
    renderer.render(scene(&input), &changed);
    EXPECT_TRUE(changed);
    // One first picture plus five changes: label text, label removed, wider picture, input box
    // added, letter typed. The repeated identical scene adds nothing.
    EXPECT_EQ(renderer.renderCount(), 6);

    dialog->removeFromSuperview();
    EXPECT_FALSE(render(scene())) << "nothing left to lay over the game";
}

TEST_F(ViewTreeRendererTest, AWindowTooLargeForAPictureLaysNothingOver) {
    auto dialog = shim::View::make(Kind::Plain, {{0, 0}, {200, 100}});
    dialog->setBackgroundColor({0, 0, 0, 0.2});
    window->addSubview(dialog);
    ViewTreeRenderer::Scene huge = scene();
    huge.width = 40000; // past Cairo's largest image
    EXPECT_FALSE(render(huge));
    // The buffer is emptied on failure, so no earlier picture can be taken for the current one.
    EXPECT_TRUE(renderer.pixels().empty());
    // The failure does not stick: the same renderer draws again once the size is reasonable.
    EXPECT_TRUE(render(scene()));
}

TEST_F(ViewTreeRendererTest, InputBoxLiesOverTheGameViewAndUnderDialogs) {
    // The red view, the input box and the green dialog share the band from y 60 to 100, so the
    // colours seen there give the stacking order.
    auto gameChild = shim::View::make(Kind::Plain, {{0, 60}, {100, 40}});
    gameChild->setBackgroundColor({1, 0, 0, 1});
    window->rootView()->addSubview(gameChild);
    auto dialog = shim::View::make(Kind::Plain, {{150, 0}, {50, 100}});
    dialog->setBackgroundColor({0, 1, 0, 1});
    window->addSubview(dialog);
    shim::TextInput input(shim::TextInput::Kind::SingleLine);
    input.setFrame({{0, 60}, {200, 40}});
    input.confirmButton().setFrame({{0, 0}, {60, 38}});
    ASSERT_TRUE(render(scene(&input)));
    expectNear(at(20, 62), {255, 255, 255, 255}, "input box over the game's subview");
    expectNear(at(175, 62), {0, 255, 0, 255}, "dialog over the input box");
    // The confirm button: dark green at alpha 0.8, the field's right view.
    expectNear(at(142, 62), {76, 179, 67, 255}, "confirm button over the white field");
}

// The game SDK's own views on a 375 × 668 point screen drawn at one pixel per point: the colours
// their looks give them land where the tree puts them. The bundle has no SDK images but the
// ball's logo, so icons fall back to accent discs.
struct GameSdkPixel {
    const char* what;
    // Selects the branch in show(); a name it does not know is treated as the ball.
    const char* view;
    // Points and also pixels, since these pictures have one pixel per point.
    int x, y;
    Pixel colour;
};

// GoogleTest finds this by name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const GameSdkPixel& c, std::ostream* os) { *os << c.what; }

class GameSdkViewPicture : public ::testing::TestWithParam<GameSdkPixel> {
protected:
    // An even height puts the 300 point alert panel on a whole pixel row: (668 - 300) / 2 = 184.
    static constexpr int W = 375, H = 668;
    void SetUp() override {
        shim::Screen::setMainSize({W, H});
        shim::Window::resetKeyWindow();
        SuspendBall::resetShared();
        bundle.write("Info.plist", "");
        // Needs ImageMagick's convert. Solid blue occurs in no other expected colour, so it can
        // only come from this file.
        ASSERT_EQ(std::system(("convert -size 4x4 xc:'#0000ff' " + bundle.path() + "/logo.png").c_str()), 0);
        // Creates the bundle folder, which has to exist before the rename below because rename()
        // makes no directories.
        bundle.write("QVGAMESDK.bundle/.keep", "");
        std::rename((bundle.path() + "/logo.png").c_str(),
                    (bundle.path() + "/QVGAMESDK.bundle/sdk_floatpoint_logo.png").c_str());
        shim::Bundle::setMainBundlePath(bundle.path() + "/");
    }
    void TearDown() override {
        SuspendBall::resetShared();
        shim::Window::resetKeyWindow();
        shim::Bundle::setMainBundlePath("");
        shim::Screen::setMainSize({375, 667});
    }

    // Puts the named view on the key window, as the SDK shows it.
    static void show(const std::string& name) {
        const std::shared_ptr<shim::Window>& window = shim::Window::keyWindow();
        if (name == "real-name form") {
            // The handles made in this function are gone when it returns, so what gets drawn is
            // what the window itself keeps.
            QVGameSDKRealNameView::create()->initWithView(window);
        } else if (name == "agreement alert") {
            auto alert = ProtocolAlerView::create();
            alert->setStrContent("《用户协议》");
            alert->showAlert(*window, nullptr, nullptr, nullptr);
        } else {
            auto ball = SuspendBall::createBall();
            window->rootView()->addSubview(ball);
            ball->suspendBallShow(); // opens the menu
        }
    }

    velamo_test::TempDir bundle{"velamo-sdk-bundle"};
};

TEST_P(GameSdkViewPicture, ViewColoursLandWhereTheTreePutsThem) {
    const GameSdkPixel& c = GetParam();
    show(c.view);
    ViewTreeRenderer renderer;
    ViewTreeRenderer::Scene scene;
    scene.window = shim::Window::keyWindow().get();
    scene.glViewSize = {W, H};
    scene.width = W;
    scene.height = H;
    bool changed = false;
    ASSERT_TRUE(renderer.render(scene, &changed));
    // Same bottom-up layout as in the first fixture: the logo's (30, 180) is in row 668 - 1 - 180
    // = 487.
    const uint8_t* p = &renderer.pixels()[(static_cast<size_t>(H - 1 - c.y) * W + static_cast<size_t>(c.x)) * 4];
    expectNear({p[0], p[1], p[2], p[3]}, c.colour, c.what);
}

// Overlays are white 0.3 at alpha 0.5; the accent is RGB (238, 111, 45). The form's card of 340
// sits at (20, 144), 335 wide; the alert's 350 × 300 panel at (12.5, 184).
constexpr Pixel kOverlay{38, 38, 38, 128};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kAccent{238, 111, 45, 255};
constexpr Pixel kGrey248{248, 248, 248, 255};

INSTANTIATE_TEST_SUITE_P(
    Looks, GameSdkViewPicture,
    ::testing::Values(GameSdkPixel{"FormOverlay", "real-name form", 5, 5, kOverlay},
                      GameSdkPixel{"FormCardRoundedCorner", "real-name form", 20, 144, kOverlay},
                      GameSdkPixel{"FormCard", "real-name form", 30, 160, kWhite},
                      GameSdkPixel{"FormInfoPanel", "real-name form", 325, 236, kGrey248},
                      GameSdkPixel{"FormNameIconDisc", "real-name form", 70, 309, kAccent},
                      GameSdkPixel{"FormNameUnderline", "real-name form", 200, 343, kAccent},
                      GameSdkPixel{"FormAboveUnderline", "real-name form", 200, 341, kWhite},
                      GameSdkPixel{"FormConfirmButton", "real-name form", 50, 419, kAccent},
                      GameSdkPixel{"AlertOverlay", "agreement alert", 5, 5, kOverlay},
                      GameSdkPixel{"AlertPanelRoundedCorner", "agreement alert", 12, 184, kOverlay},
                      GameSdkPixel{"AlertPanel", "agreement alert", 20, 190, kWhite},
                      GameSdkPixel{"AlertTextView", "agreement alert", 312, 404, kGrey248},
                      GameSdkPixel{"AlertConfirmButton", "agreement alert", 52, 434, kAccent},
                      GameSdkPixel{"BallLogoFromTheBundle", "ball", 30, 180, {0, 0, 255, 255}},
                      GameSdkPixel{"MenuIconDisc", "ball", 90, 170, kAccent},
                      GameSdkPixel{"MenuIconDiscIsRound", "ball", 71, 151, {0, 0, 0, 0}},
                      GameSdkPixel{"MenuTitleDarkGreyAtHalfOfPointSix", "ball", 72, 201, {26, 26, 26, 77}}),
    [](const auto& info) { return std::string(info.param.what); });

// A toast's text as drawn: all of it inside its box. Its ink (the white text's red channel, the box
// being black) must equal that of the same label drawn with room to spare below it.
struct ToastText {
    const char* name;
    const char* text;
};

void PrintTo(const ToastText& t, std::ostream* os) { *os << t.name; }

class ToastPicture : public ::testing::TestWithParam<ToastText> {
protected:
    static constexpr int W = 375, H = 667;

    // The red channel summed over a picture of `window` at 2 pixels per point.
    static double ink(const shim::Window& window) {
        ViewTreeRenderer renderer;
        ViewTreeRenderer::Scene scene;
        scene.window = &window;
        scene.glViewSize = {W, H};
        scene.width = W * 2;
        scene.height = H * 2;
        bool changed = false;
        EXPECT_TRUE(renderer.render(scene, &changed));
        double sum = 0;
        // Steps over whole pixels and adds the red byte. Premultiplied black has no red at any
        // alpha, so neither the toast's box nor the black reference backing counts, only the text.
        for (size_t i = 0; i < renderer.pixels().size(); i += 4) {
            sum += renderer.pixels()[i];
        }
        return sum;
    }
};

TEST_P(ToastPicture, DrawnTextFitsInsideTheBox) {
    auto toastWindow = std::make_shared<shim::Window>(shim::Rect{{0, 0}, {W, H}});
    SorvikMsg::showMessage(std::string(GetParam().text), toastWindow);
    shim::View* box = toastWindow->findByIdentifier(SorvikMsg::kIdentifier);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->subviews().size(), 1u);
    const shim::View& label = *box->subviews().front();
    EXPECT_GE(box->frame().origin.x, 10) << "the box stays 10 points inside each side of the window";

    auto referenceWindow = std::make_shared<shim::Window>(shim::Rect{{0, 0}, {W, H}});
    auto black = shim::View::make(Kind::Plain, {{0, 0}, {W, H}});
    black->setBackgroundColor({0, 0, 0, 1});
    // The same width makes the lines break in the same places; the 400 point height leaves room
    // for all of them.
    auto roomy = shim::View::make(Kind::Label, {{10, 10}, {label.frame().size.width, 400}});
    roomy->setText(label.text());
    roomy->setFont(label.fontSize(), label.fontWeight());
    roomy->setTextColor(label.textColor());
    roomy->setTextAlignment(label.textAlignment());
    black->addSubview(roomy);
    referenceWindow->addSubview(black);

    const double shown = ink(*toastWindow);
    const double whole = ink(*referenceWindow);
    // Guards the division, and also the case where no glyph is drawn at all and both pictures
    // would agree at zero.
    ASSERT_GT(whole, 0);
    // A cut-off line shows up as missing ink: with one of two similar lines lost the ratio would
    // be near 0.5. The 3 percent covers edge smoothing at different positions.
    EXPECT_NEAR(shown / whole, 1.0, 0.03) << "the toast shows " << shown << " of " << whole;
}

// The texts vary script and length, since a box measured too small for one font or for wrapped
// lines would cut only some of them.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToastPicture,
    ::testing::Values(ToastText{"Chinese", "请先实名认证"}, ToastText{"ChineseAndDigit", "数字1"},
                      ToastText{"Latin", "Account locked, try again later"},
                      ToastText{"Mixed", "账号 alice 已锁定，请 10 分钟后再试"},
                      ToastText{"LongOverSeveralLines", "网络连接失败，请检查网络设置后重试。Network connection failed: "
                                                        "check your settings and try again in a few minutes."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
