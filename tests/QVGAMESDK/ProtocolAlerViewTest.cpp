/*
 * Checks the agreement dialog: how it is shown, placed and dismissed, which phrases of its text
 * become links, and how line spacing follows the screen width. The key window and screen size are
 * shared by the process, so the fixture resets both before and after each test. The link cases
 * come from a table and pass through setStrContent, whose result is read back from attributedText.
 */
#include "QVGAMESDK/Src/Tools/ProtocolAlerView.h"

#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ProtocolAlerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        shim::Window::resetKeyWindow();
        shim::Screen::setMainSize({375, 667});
    }
    void TearDown() override {
        shim::Window::resetKeyWindow();
        shim::Screen::setMainSize({375, 667});
    }
};

TEST_F(ProtocolAlerViewTest, ShowsAtOnceAndTheConfirmButtonRemovesItWithoutRunningAnyAction) {
    auto alert = ProtocolAlerView::create();
    EXPECT_EQ(alert->alpha(), 0);
    alert->setStrContent("请阅读《用户协议》");
    int calls = 0;
    auto count = [&] { ++calls; };
    // One counter serves all three hooks, so a run of any of them shows in `calls`.
    alert->showAlert(*shim::Window::keyWindow(), count, count, count);
    EXPECT_EQ(alert->alpha(), 1);
    const shim::Rect& panel = alert->contentView()->frame();
    // The 350 by 300 panel is centred: (375 - 350) / 2 = 12.5 and (667 - 300) / 2 = 183.5.
    EXPECT_EQ(panel.origin.x, (375 - 350) / 2.0);
    EXPECT_EQ(panel.origin.y, (667 - 300) / 2.0);
    const shim::Rect& button = alert->agreeBtn()->frame();
    EXPECT_EQ(button.origin.y + button.size.height, 284);
    EXPECT_EQ(alert->agreeBtn()->text(), "确定");
    EXPECT_EQ(alert->titleL()->text(), "Kestrun用户协议");
    ASSERT_TRUE(alert->agreeBtn()->tap());
    EXPECT_EQ(shim::Window::keyWindow()->findByIdentifier("ProtocolAlerView"), nullptr);
    EXPECT_EQ(calls, 0);
    // The hooks are kept for whoever answers the links.
    ASSERT_TRUE(alert->privateActionBlock);
    alert->privateActionBlock();
    EXPECT_EQ(calls, 1);
}

// Link positions and lengths count UTF-8 bytes. In "Both" the first phrase covers 6 to 23 and the
// joining character 24 to 26, so the second link starts at 27.
struct TextCase {
    const char* name;
    const char* text;
    std::vector<ProtocolAlerView::Link> links;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class AgreementText : public ProtocolAlerViewTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(AgreementText, LinksTheFirstOfEachPhraseAndStylesTheWholeText) {
    auto alert = ProtocolAlerView::create();
    alert->setStrContent(GetParam().text);
    const ProtocolAlerView::AttributedText& text = alert->attributedText();
    EXPECT_EQ(text.string, GetParam().text);
    EXPECT_EQ(alert->textView()->text(), GetParam().text);
    EXPECT_EQ(text.fontSize, 13);
    // Colour parts are fractions of 1, so they are scaled and rounded to avoid comparing
    // floating-point values exactly.
    EXPECT_EQ(std::lround(text.foreground.r * 255), 63);
    EXPECT_EQ(std::lround(text.foreground.g * 255), 70);
    EXPECT_EQ(std::lround(text.foreground.b * 255), 95);
    // The loop indexes both lists, so a difference in size has to end the test here.
    ASSERT_EQ(text.links.size(), GetParam().links.size());
    for (size_t i = 0; i < text.links.size(); ++i) {
        EXPECT_EQ(text.links[i].location, GetParam().links[i].location);
        EXPECT_EQ(text.links[i].length, GetParam().links[i].length);
        EXPECT_EQ(text.links[i].url, GetParam().links[i].url);
    }
    EXPECT_EQ(std::lround(alert->linkColor().g * 255), 190);
}

// Each phrase is 18 bytes of UTF-8; "阅读" is 6.
INSTANTIATE_TEST_SUITE_P(
    Texts, AgreementText,
    ::testing::Values(TextCase{"NoPhrase", "欢迎使用", {}}, TextCase{"Empty", "", {}},
                      TextCase{"Both", "阅读《隐私政策》和《用户协议》",
                               {{6, 18, "privacy://"}, {27, 18, "delegate://"}}},
                      TextCase{"AgreementTwice", "《用户协议》《用户协议》", {{0, 18, "delegate://"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolAlerViewTest, LineSpacingScalesWithTheScreenWidth) {
    auto alert = ProtocolAlerView::create();
    alert->setStrContent("x");
    EXPECT_DOUBLE_EQ(alert->attributedText().lineSpacing, 5);
    // The text is set again after the size changes so that the new width counts: 5 * 414 / 375 =
    // 5.52.
    shim::Screen::setMainSize({414, 896});
    alert->setStrContent("x");
    EXPECT_DOUBLE_EQ(alert->attributedText().lineSpacing, 5.52);
}

} // namespace
