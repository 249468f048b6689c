// The jsb user-interface functions in a real VM: argument checks and their reports, and what
// reaches the pasteboard, the URL opener, the frame driver and the input box.

#include "velamo/platform/ios/glview/ScriptFixture.h"

#include "shim/uikit/Pasteboard.h"
#include "shim/uikit/TextInput.h"
#include "shim/uikit/URLOpener.h"
#include "velamo/platform/ios/EditBox.h"
#include "velamo/scripting/js-bindings/manual/jsb_ui_functions.h"

#include <string>
#include <vector>

namespace {

// Adds two observers to the VM fixture: the frame-rate action appends each rate to `rates`, and
// run() keeps in `errors` what a script printed. The URL opener is a shared object that outlives a
// test, so it is reset before each one; otherwise the counts of opened URLs would include those of
// earlier tests.
class UiFunctionsTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        shim::URLOpener::shared().reset();
        jsb_set_frame_rate_action([this](int fps) { rates.push_back(fps); });
    }
    // The box is closed while the VM is still up, so a test that stops halfway leaves none open
    // for the next. The frame-rate action captures `this` and must be dropped before the fixture
    // object is destroyed.
    void TearDown() override {
        velamo::EditBox::hide();
        jsb_set_frame_rate_action(nullptr);
        ScriptFixture::TearDown();
    }

    // Runs `script`; returns its result and stores what it printed on standard error.
    std::string run(const std::string& script) {
        ::testing::internal::CaptureStderr();
        // The result is JSON text, so a script string comes back with its quotes. `errors` is
        // overwritten by each run, which means a check on it sees the output of the latest run
        // alone.
        const std::string result = eval(script);
        errors = ::testing::internal::GetCapturedStderr();
        return result;
    }

    std::vector<int> rates;
    std::string errors;
};

TEST_F(UiFunctionsTest, OpenURLIsRecordedWithTheTextOfAnyValue) {
    run("jsb.openURL('https://example.test/a?b=1; rm -rf /', 'ignored'); jsb.openURL(undefined); jsb.openURL(42)");
    EXPECT_EQ(shim::URLOpener::shared().openedURLs(),
              (std::vector<std::string>{"https://example.test/a?b=1; rm -rf /", "undefined", "42"}));
    // An explicit undefined counts as one argument and opens "undefined", whereas an empty
    // argument list is refused. "<undefined>" also shows that the evaluation itself succeeded, as
    // eval() answers "<failed>" otherwise.
    EXPECT_EQ(run("jsb.openURL()"), "<undefined>");
    EXPECT_NE(errors.find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
    EXPECT_NE(errors.find("JSB_openURL"), std::string::npos);
    EXPECT_EQ(shim::URLOpener::shared().openedURLs().size(), 3u);
}

TEST_F(UiFunctionsTest, ClipboardHoldsTheTextOfTheLastCopy) {
    // A number is written with 17 significant digits, so 0.1 does not come out as script code
    // would print it. The accented letter must arrive as the two UTF-8 bytes C3 A9.
    const std::pair<const char*, const char*> cases[] = {
        {"0.1", "0.10000000000000001"}, {"'h\u00e9llo'", "h\xC3\xA9llo"}, {"null", "null"}, {"true", "true"}};
    for (const auto& c : cases) {
        run(std::string("jsb.copyTextToClipboard(") + c.first + ")");
        EXPECT_EQ(shim::Pasteboard::general().string(), c.second) << c.first;
    }
    // The refused call must leave the pasteboard alone, so it still holds "true" from the last
    // case of the loop.
    run("jsb.copyTextToClipboard()");
    EXPECT_NE(errors.find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
    EXPECT_EQ(shim::Pasteboard::general().string(), "true");
}

// true counts as 1, 30.7 loses its fraction and becomes 30, and -5 is passed on without a range
// check. A string is refused even when it spells a number, and the action is then not called, so
// the count stays at 3.
TEST_F(UiFunctionsTest, FrameRateTakesIntegersAndBooleansOnly) {
    run("jsb.setPreferredFramesPerSecond(true); jsb.setPreferredFramesPerSecond(30.7);"
        "jsb.setPreferredFramesPerSecond(-5)");
    EXPECT_EQ(rates, (std::vector<int>{1, 30, -5}));
    run("jsb.setPreferredFramesPerSecond('30')");
    EXPECT_NE(errors.find("fps is invalid!"), std::string::npos);
    EXPECT_EQ(rates.size(), 3u);
}

// Each bad call fails with its report, raises no script exception and opens nothing.
TEST_F(UiFunctionsTest, BadInputBoxCallsReportAndShowNothing) {
    // Pairs of a call and a text its report must contain. In the field cases the other required
    // fields are valid, so the report can only concern the one under test. An optional field may
    // be left out, but once present it must have the right type: even undefined is refused for
    // confirmType. Unlike the frame rate, maxLength does not take true for 1.
    const std::pair<const char*, const char*> cases[] = {
        {"jsb.showInputBox()", "wrong number of arguments: 0, was expecting 1"},
        {"jsb.showInputBox({}, {})", "wrong number of arguments: 2, was expecting 1"},
        {"jsb.showInputBox('x')", "Function: JSB_showInputBox"},
        {"jsb.showInputBox({maxLength: 1, multiple: false})", "defaultValue is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: '10', multiple: false})", "maxLength is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: true, multiple: false})", "maxLength is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: 0})", "multiple is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: false, confirmHold: 1})",
         "confirmHold is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: false, confirmType: undefined})",
         "confirmType is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: false, inputType: 3})", "inputType is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: false, originX: '1'})", "originX is invalid!"},
        {"jsb.showInputBox({defaultValue: '', maxLength: 1, multiple: false, height: null})", "height is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, 3)", "wrong number of arguments: 3, was expecting 4"},
        {"jsb.updateInputBoxRect(1, 2, 3, true)", "height is invalid!"},
        {"jsb.updateInputBoxRect('1', 2, 3, 4)", "x is invalid!"},
        {"jsb.setDebugViewText(1)", "wrong number of arguments: 1, was expecting 2"},
        {"jsb.setDebugViewText('1', 'x')", "Convert arg0 index failed!"},
    };
    for (const auto& c : cases) {
        // The call is wrapped in a function whose catch turns a script exception into 'threw',
        // which keeps "reported and returned" apart from "raised".
        EXPECT_EQ(run(std::string("(function() { try { ") + c.first + "; return 'ok'; } catch (e) { return 'threw'; } })()"),
                  "\"ok\"")
            << c.first;
        EXPECT_NE(errors.find(c.second), std::string::npos) << c.first << " printed " << errors;
        EXPECT_FALSE(velamo::EditBox::isOpen()) << c.first;
    }
}

// Surplus arguments are ignored here, an object is accepted as debug text, and moving or hiding an
// input box that is not open does nothing and prints nothing.
TEST_F(UiFunctionsTest, QuietFunctionsSucceedWhateverTheArguments) {
    run("jsb.setDebugViewText(1, {}); jsb.openDebugView(1, 2); jsb.disableBatchGLCommandsToNative('x');"
        "jsb.hideInputBox(7); jsb.updateInputBoxRect(1, 2, 3, 4)");
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(velamo::EditBox::isOpen());
}

// The limit is observed by typing six characters. NaN becomes 0 and lets none through, and 2.9 is
// cut to 2 and leaves "ab". 1e20 and -1e20 both let the six through, so a hugely negative limit
// does not shorten the text.
TEST_F(UiFunctionsTest, MaxLengthUsesTheSaturatingIntegerConversion) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"NaN", u""}, {"1e20", u"abcdef"}, {"-1e20", u"abcdef"}, {"2.9", u"ab"}};
    for (const auto& c : cases) {
        run(std::string("jsb.showInputBox({defaultValue: '', maxLength: ") + c.first +
            ", multiple: false, extra: 'ignored'})");
        // Fatal on failure, because the next lines dereference the current input, which needs an
        // open box.
        ASSERT_TRUE(velamo::EditBox::isOpen()) << c.first;
        velamo::EditBox::currentInput()->type(u"abcdef");
        EXPECT_EQ(velamo::EditBox::currentInput()->text(), c.second) << c.first;
        run("jsb.hideInputBox()");
        EXPECT_FALSE(velamo::EditBox::isOpen());
    }
}

} // namespace
