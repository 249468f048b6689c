// The input box as scripts drive it through jsb.showInputBox and hear it through jsb.onTextInput,
// with the user typing, composing, confirming and touching the game through the headless views.

#include "velamo/platform/ios/glview/ScriptFixture.h"

#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Keyboard.h"
#include "shim/uikit/TextInput.h"
#include "velamo/platform/ios/VLEAGLView.h"
#include "velamo/platform/ios/EditBox.h"

#include <GLES2/gl2ext.h>

#include <memory>
#include <string>
#include <ostream>

namespace {

using shim::TextInput;

class EditBoxTest : public ScriptFixture {
protected:
    // The base class goes first because eval needs its script engine. The view has to exist before
    // it is attached, and the queue is redirected before a box opens, so that work the box posts
    // waits in runLoop until a test calls runPending.
    void SetUp() override {
        ScriptFixture::SetUp();
        shim::DeviceStatus::reset();
        // Frames checked in the tests follow from this 375 x 667 view.
        view = VLEAGLView::viewWithFrame(shim::Rect{{0, 0}, {375, 667}}, VLEAGLView::kEAGLColorFormatRGB565,
                                         GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0, 1.0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        velamo::EditBox::attachView(view.get());
        velamo::EditBox::setMainQueue([this](std::function<void()> work) { runLoop.post(std::move(work)); });
        // Text events and touches go into the same array, so a test sees their order as well as
        // their content.
        eval("var ev = []; jsb.onTextInput = function(e, t) { ev.push(e + ':' + t); };"
             "jsb.onTouchStart = function() { ev.push('touch'); }");
    }
    // Closes the box while the view and the engine are still there, then removes the pointers to
    // both this view and this fixture's run loop, which are about to be destroyed. The keyboard is
    // shared between tests, so one left up is lowered here.
    void TearDown() override {
        velamo::EditBox::hide();
        velamo::EditBox::attachView(nullptr);
        velamo::EditBox::setMainQueue(nullptr);
        if (shim::Keyboard::shared().isVisible()) {
            shim::Keyboard::shared().hide();
        }
        ScriptFixture::TearDown();
    }

    // Opens the box from script with `extra` options added to the required ones.
    void showBox(int maxLength, bool multiple, const std::string& extra = "") {
        // The extra options come last, so a repeated key such as defaultValue replaces the one
        // given first, as in any JavaScript object literal.
        eval("jsb.showInputBox({defaultValue: '', maxLength: " + std::to_string(maxLength) +
             ", multiple: " + (multiple ? "true" : "false") + extra + "})");
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(velamo::EditBox::isOpen());
    }
    // Needs a box to have been shown, since the pointer is not checked. It can still be read after
    // a confirm has closed the box.
    TextInput& input() { return *velamo::EditBox::currentInput(); }
    // splice(0) empties the array as it returns it, so each call gives just the events since the
    // last one, as JSON text such as ["input:a"].
    std::string events() { return eval("ev.splice(0)"); }

    shim::RunLoop runLoop{std::make_shared<shim::ManualClock>()};
    std::unique_ptr<VLEAGLView> view;
};

TEST_F(EditBoxTest, MinimalOptionsOpenASingleLineFieldOverTheBottomThatFollowsTheKeyboard) {
    showBox(10, false);
    EXPECT_EQ(input().kind(), TextInput::Kind::SingleLine);
    EXPECT_TRUE(input().isInSuperview());
    EXPECT_TRUE(input().isFirstResponder());
    // The field is 40 high and sits on the bottom edge, at y = 627; a keyboard of 300 lifts it to
    // 327.
    EXPECT_EQ(input().frame().origin.y, 667 - 40);
    EXPECT_EQ(input().frame().size.width, 375);
    EXPECT_EQ(input().returnKey(), TextInput::ReturnKey::Default);
    EXPECT_EQ(input().confirmButton().title(), "");

    shim::Keyboard::shared().show(300);
    EXPECT_EQ(input().frame().origin.y, 667 - 40 - 300);
    // Neither opening the box nor moving it sends the script an event.
    EXPECT_EQ(events(), "[]");
}

TEST_F(EditBoxTest, SafeAreaNarrowsTheInputOnTheNotchSide) {
    // Insets run top, left, bottom, right. In the starting orientation only the left 44 is taken
    // off, which leaves 331.
    shim::DeviceStatus::current().safeAreaInsets = {0, 44, 0, 30};
    showBox(10, false);
    EXPECT_EQ(input().frame().origin.x, 44);
    EXPECT_EQ(input().frame().size.width, 375 - 44);
    velamo::EditBox::hide();
    // Now only the right inset counts: x goes back to 0 and the width is 375 - 30 = 345. The
    // second box is multiline, hence the height of 120.
    shim::DeviceStatus::current().orientation = shim::DeviceStatus::LandscapeLeft;
    showBox(10, true);
    EXPECT_EQ(input().frame().origin.x, 0);
    EXPECT_EQ(input().frame().size.width, 375 - 30);
    EXPECT_EQ(input().frame().size.height, 120);
}

// Typed text past maxLength: "input" carries what was typed, the posted cut leaves at most
// maxLength UTF-16 units and never splits a character, and "complete" carries the cut text.
struct CutCase {
    const char* name;
    bool multiple;
    int maxLength;
    std::u16string typed;
    // This and the kept text are UTF-8, although the limit counts UTF-16 units. Some literals are
    // split after an escape because a following letter such as "e" or "c" would be read as another
    // hex digit.
    const char* inputEvent;
    const char* kept;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in googletest's Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EditBoxCutTest : public EditBoxTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(EditBoxCutTest, KeepsWholeCharactersWithinTheLimit) {
    const CutCase& c = GetParam();
    showBox(c.maxLength, c.multiple);
    input().type(c.typed);
    EXPECT_EQ(events(), std::string("[\"input:") + c.inputEvent + "\"]");
    // The cut runs here and not during type(), so the check above sees the full text and
    // complete() the shortened one.
    runLoop.runPending();
    velamo::EditBox::complete();
    EXPECT_EQ(events(), std::string("[\"complete:") + c.kept + "\"]");
}

// In "ab" plus an emoji the emoji takes units 3 and 4, so a limit of 3 falls inside it and it goes
// entirely. An emoji with a skin tone is 2 + 2 units but one character, so the field drops both
// and keeps "a". An accented letter of two units fits a limit of 2. The multiline view is less
// strict: a limit of 1 parts the accent from its letter, yet a surrogate pair stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditBoxCutTest,
    ::testing::Values(CutCase{"FieldUnderLimit", false, 5, u"abc", "abc", "abc"},
                      CutCase{"FieldZeroEmpties", false, 0, u"xyz", "xyz", ""},
                      CutCase{"FieldNegativeNeverCuts", false, -1, u"abcdefgh", "abcdefgh", "abcdefgh"},
                      CutCase{"FieldDropsStraddlingEmoji", false, 3, u"ab\U0001F600", "ab\xF0\x9F\x98\x80", "ab"},
                      CutCase{"FieldDropsEmojiWithSkinTone", false, 3, u"a\U0001F44D\U0001F3FD",
                              "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "a"},
                      CutCase{"FieldKeepsAccentWithItsLetter", false, 2, u"e\u0301e", "e\xCC\x81" "e", "e\xCC\x81"},
                      CutCase{"ViewCutsAtTheLimit", true, 1, u"e\u0301e", "e\xCC\x81" "e", "e"},
                      CutCase{"ViewNeverSplitsASurrogatePair", true, 3, u"ab\U0001F600", "ab\xF0\x9F\x98\x80", "ab"},
                      CutCase{"ViewKeepsWholePairBeforeLimit", true, 4, u"ab\U0001F600c",
                              "ab\xF0\x9F\x98\x80" "c", "ab\xF0\x9F\x98\x80"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(EditBoxTest, CompositionInProgressSendsNothingAndIsNotCut) {
    showBox(2, false);
    input().setMarkedText(u"nihao");
    // Marked text replaces the earlier marked text. These three characters exceed the limit of 2,
    // but nothing is reported or queued while the composition is open.
    input().setMarkedText(u"\u4F60\u597D\u554A");
    EXPECT_EQ(events(), "[]");
    EXPECT_EQ(runLoop.runPending(), 0u);
    // Committing reports all three characters at once; the cut it posts then leaves the first two.
    input().unmarkText();
    EXPECT_EQ(events(), "[\"input:\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x95\x8A\"]");
    runLoop.runPending();
    EXPECT_EQ(input().text(), u"\u4F60\u597D");
}

// Escape in an input method clears the composition: the text is as before, so no "input" is sent;
// the next composition that commits is reported as usual.
TEST_F(EditBoxTest, CancelledCompositionSendsNothing) {
    showBox(10, false);
    input().type(u"ab");
    input().setMarkedText(u"ni");
    input().setMarkedText(u"");
    // The one event comes from typing "ab"; neither the composition nor its clearing added
    // another.
    EXPECT_EQ(events(), "[\"input:ab\"]");
    input().setMarkedText(u"hao");
    // The inserted character takes the place of the marked "hao", so the text becomes "ab" plus
    // that character.
    input().insertText(u"\u597D");
    EXPECT_EQ(events(), "[\"input:ab\xE5\xA5\xBD\"]");
}

TEST_F(EditBoxTest, ConfirmHoldKeepsTheBoxOpenOtherwiseConfirmCompletes) {
    showBox(10, false, ", confirmHold: true, confirmType: 'done', defaultValue: 'hi'");
    EXPECT_EQ(input().confirmButton().title(), "done");
    input().confirmButton().tap();
    EXPECT_EQ(events(), R"(["confirm:hi"])");
    EXPECT_TRUE(velamo::EditBox::isOpen());

    // Opens a new box while the held one is still up; the event list below shows that this sends
    // no "complete" for the old one.
    showBox(10, true, ", confirmHold: false");
    input().type(u"yo");
    input().confirmButton().tap();
    // The order matters to scripts: "confirm" arrives first, then the "complete" that goes with
    // closing.
    EXPECT_EQ(events(), R"(["input:yo","confirm:yo","complete:yo"])");
    EXPECT_FALSE(velamo::EditBox::isOpen());
    EXPECT_FALSE(input().isInSuperview());
}

TEST_F(EditBoxTest, ReturnCompletesTheFieldOnceButTypesANewlineInTheView) {
    showBox(10, false);
    // The keyboard has to be up so that closing the box really lowers it, which is a second
    // possible source of "complete".
    shim::Keyboard::shared().show(250);
    input().type(u"ok");
    input().pressReturn();
    // The keyboard lowering after the close adds no second "complete".
    EXPECT_FALSE(shim::Keyboard::shared().isVisible());
    EXPECT_EQ(events(), R"(["input:ok","complete:ok"])");
    EXPECT_FALSE(velamo::EditBox::isOpen());

    showBox(10, true);
    input().type(u"a");
    input().pressReturn();
    // In the raw string \n is a backslash and an n, the way JSON text writes the newline that
    // Return typed.
    EXPECT_EQ(events(), R"(["input:a","input:a\n"])");
    EXPECT_TRUE(velamo::EditBox::isOpen());
}

TEST_F(EditBoxTest, TouchOnTheGameClosesTheBoxAndIsNotDelivered) {
    showBox(10, false, ", defaultValue: 'x'");
    // The touch is used up by closing the box: "complete" is sent and no "touch" with it.
    view->touchesBegan({{1, 10, 10}});
    EXPECT_EQ(events(), R"(["complete:x"])");
    EXPECT_FALSE(velamo::EditBox::isOpen());
    view->touchesEnded({{1, 10, 10}});
    // A new touch after the first has ended reaches the game again, now that no box is open.
    view->touchesBegan({{2, 10, 10}});
    EXPECT_EQ(events(), R"(["touch"])");
}

TEST_F(EditBoxTest, SystemLoweringTheKeyboardCompletesOnce) {
    showBox(10, false, ", defaultValue: 'k'");
    shim::Keyboard::shared().show(200);
    // Lowered from outside the box, as the system does it, which has to close the box too.
    shim::Keyboard::shared().hide();
    EXPECT_EQ(events(), R"(["complete:k"])");
    EXPECT_FALSE(velamo::EditBox::isOpen());
    // The closed box must no longer listen to the shared keyboard, or later keyboard changes would
    // still reach it.
    EXPECT_EQ(shim::Keyboard::shared().observerCount(), 0u);
}

TEST_F(EditBoxTest, ReturnKeyAndKeyboardTablesKeepThePreviousSettingForUnknownNames) {
    showBox(10, false, ", confirmType: 'search', inputType: 'password'");
    EXPECT_EQ(input().returnKey(), TextInput::ReturnKey::Search);
    EXPECT_TRUE(input().isSecureTextEntry());
    // 'weird' is not in the table, so Search stays from the previous box, while 'email' is known
    // and also turns secure entry off. The settings therefore outlast the box they were set for.
    showBox(10, false, ", confirmType: 'weird', inputType: 'email'");
    EXPECT_EQ(input().returnKey(), TextInput::ReturnKey::Search);
    EXPECT_EQ(input().keyboardType(), TextInput::KeyboardType::EmailAddress);
    EXPECT_FALSE(input().isSecureTextEntry());
    showBox(10, false, ", inputType: 'other'");
    EXPECT_EQ(input().keyboardType(), TextInput::KeyboardType::EmailAddress);
}

TEST_F(EditBoxTest, CallbackIsLookedUpOncePerVM) {
    showBox(10, false);
    input().type(u"a");
    // Replacing the function after the first event has no effect: "input:ab" below still comes
    // from the old one.
    eval("jsb.onTextInput = function(e, t) { ev.push('new ' + e); }");
    input().type(u"b");
    EXPECT_EQ(events(), R"(["input:a","input:ab"])");
    velamo::EditBox::hide();

    restartVM();
    // The new engine has none of the old globals, so both the array and the callback are set
    // again, and the new callback is picked up.
    eval("var ev = []; jsb.onTextInput = function(e, t) { ev.push('again ' + t); }");
    showBox(10, false);
    input().type(u"c");
    EXPECT_EQ(events(), R"(["again c"])");
}

TEST_F(EditBoxTest, MissingCallbackDropsEventsAndThrowingOneLeavesTheBoxAlone) {
    eval("delete jsb.onTextInput");
    showBox(10, false);
    input().type(u"a");
    eval("jsb.onTextInput = function() { throw new Error('boom'); }");
    input().type(u"b");
    // With no events to look at, the test checks the box itself: both letters are in the text and
    // it is still open.
    EXPECT_EQ(input().text(), u"ab");
    EXPECT_TRUE(velamo::EditBox::isOpen());
}

} // namespace
