// Window touches and keys routed through the key window's view tree before the game's view:
// which view a touch lands on, what lifting it there does, and where typed text goes.

#include "QVGAMESDK/Support/SuspendBall.h"
#include "ios/ViewInputRouter.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/TextInput.h"
#include "shim/uikit/Window.h"
#include "velamo/platform/ios/EditBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = shim::View::Kind;
using Phase = ViewInputRouter::Phase;
using Key = shim::WindowEventSource::EditKey;

// Drives a ViewInputRouter the way a window would and checks who ends up with each touch or key.
// The fixture builds a dialog holding a button and a text field on a 200 × 100 point screen, and
// tap() and drag() turn points into the screen fractions the router takes. routeTouches returns
// the touches left for the game, so an empty result means the view tree kept them. Key window,
// screen size and edit box are shared between tests, so they are put back afterwards.
class ViewInputRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        shim::Screen::setMainSize({200, 100});
        shim::Window::resetKeyWindow();
        dialog = shim::View::make(Kind::Plain, {{0, 0}, {200, 100}});
        button = shim::View::make(Kind::Button, {{10, 10}, {40, 20}});
        button->setAction([this] { ++taps; });
        field = shim::View::make(Kind::TextField, {{60, 10}, {100, 20}});
        dialog->addSubview(button);
        dialog->addSubview(field);
    }
    void TearDown() override {
        velamo::EditBox::hide();
        shim::Window::resetKeyWindow();
        shim::Screen::setMainSize({375, 667});
    }

    // A one-finger tap at (x, y) points; true when the game's view got none of it.
    bool tap(double x, double y, uintptr_t finger = 1) {
        // Positions are fractions of the screen size set in SetUp, so the divisors must follow it:
        // (20, 20) becomes (0.1, 0.2).
        const ViewInputRouter::Touch touch{finger, x / 200, y / 100};
        const bool began = router.routeTouches(Phase::Began, {touch}).empty();
        const bool ended = router.routeTouches(Phase::Ended, {touch}).empty();
        EXPECT_EQ(began, ended) << "a touch belongs to one side from beginning to end";
        return began && ended;
    }
    void show() { shim::Window::keyWindow()->addSubview(dialog); }
    // One finger put down at `from`, moved through `moves` and lifted (or cancelled) at the last
    // point, all in points; true when the game's view got none of it.
    bool drag(shim::Point from, const std::vector<shim::Point>& moves, Phase last = Phase::Ended) {
        auto at = [](const shim::Point& p) { return ViewInputRouter::Touch{3, p.x / 200, p.y / 100}; };
        bool treeTookIt = router.routeTouches(Phase::Began, {at(from)}).empty();
        for (const shim::Point& p : moves) {
            // The router call stands left of && so that it still runs after an earlier step
            // returned false; the other way round, the remaining moves would be skipped.
            treeTookIt = router.routeTouches(Phase::Moved, {at(p)}).empty() && treeTookIt;
        }
        return router.routeTouches(last, {at(moves.empty() ? from : moves.back())}).empty() && treeTookIt;
    }

    // Calling SetUp() again inside a test renews the views but not this router, so each case has
    // to end its touch before the next one starts.
    ViewInputRouter router;
    std::shared_ptr<shim::View> dialog, button, field;
    // SetUp() leaves this count alone; tests that loop over cases set it to 0 themselves.
    int taps = 0;
};

TEST_F(ViewInputRouterTest, TouchesLandOnTheTopmostViewThatTakesThemElseOnTheGame) {
    EXPECT_FALSE(tap(20, 20)) << "no dialog: the game gets the touch";
    show();
    EXPECT_TRUE(tap(20, 20));
    EXPECT_EQ(taps, 1);
    // (150, 80) misses the button (x 10 to 50, y 10 to 30) and the field (x 60 to 160, y 10 to
    // 30), so only the dialog is under it.
    EXPECT_TRUE(tap(150, 80)) << "the dialog's backdrop takes touches off the game";
    EXPECT_EQ(taps, 1);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool gameGetsIt;
        int taps;
    };
    // The lambdas capture the fixture rather than the views, so they change the dialog and button
    // that the latest SetUp() made.
    const Case cases[] = {
        {"hidden dialog", [this] { dialog->setHidden(true); }, true, 0},
        {"dialog at alpha 0", [this] { dialog->setAlpha(0.0); }, true, 0},
        {"hidden button: the backdrop takes it", [this] { button->setHidden(true); }, false, 0},
        {"a label over the button does not take touches", [this] {
             dialog->addSubview(shim::View::make(Kind::Label, {{10, 10}, {40, 20}}));
         }, false, 1},
        {"a plain view over the button does", [this] {
             dialog->addSubview(shim::View::make(Kind::Plain, {{10, 10}, {40, 20}}));
         }, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case; otherwise a dialog hidden by the first case would still be
        // hidden in the following ones.
        SetUp();
        show();
        taps = 0;
        c.change();
        EXPECT_EQ(!tap(20, 20), c.gameGetsIt) << c.name;
        EXPECT_EQ(taps, c.taps) << c.name;
    }
}

TEST_F(ViewInputRouterTest, AButtonActsOnlyWhenTheFingerIsLiftedInsideIt) {
    show();
    // Goes down on the button at (20, 20) and comes up at (120, 80) over the backdrop. The tree
    // keeps the touch throughout, although no view acts on it.
    const ViewInputRouter::Touch down{7, 20.0 / 200, 20.0 / 100};
    const ViewInputRouter::Touch away{7, 120.0 / 200, 80.0 / 100};
    EXPECT_TRUE(router.routeTouches(Phase::Began, {down}).empty());
    EXPECT_TRUE(router.routeTouches(Phase::Moved, {away}).empty());
    EXPECT_TRUE(router.routeTouches(Phase::Ended, {away}).empty());
    EXPECT_EQ(taps, 0);
    // A switch flips on a tap.
    auto box = shim::View::make(Kind::Switch, {{10, 50}, {51, 31}});
    // The switch covers x 10 to 61 and y 50 to 81, clear of the button and the field, so the tap
    // at (30, 60) can only reach it.
    dialog->addSubview(box);
    EXPECT_TRUE(tap(30, 60));
    EXPECT_TRUE(box->isOn());
}

struct DragCase {
    const char* name;
    // Window points after the touch at (20, 60); when empty, the finger is lifted where it went
    // down.
    std::vector<shim::Point> moves;
    Phase last;
    // The recogniser's calls, as "state@x,y" in the float view's superview.
    std::vector<std::string> pans;
    int taps;
};

TEST_F(ViewInputRouterTest, AMovingTouchDragsTheFloatViewAndAStillOneTapsItsButton) {
    const std::vector<DragCase> cases = {
        {"still finger taps", {}, Phase::Ended, {}, 1},
        {"a tremor within the slop still taps", {{26, 66}, {24, 64}}, Phase::Ended, {}, 1},
        {"a move past the slop drags and does not tap",
         {{26, 66}, {40, 70}, {90, 80}},
         Phase::Ended,
         {"began@30,50", "changed@80,60", "ended@80,60"},
         0},
        {"a cancelled drag ends cancelled", {{60, 60}}, Phase::Cancelled, {"began@50,40", "cancelled@50,40"}, 0},
    };
    // Indexed by the numeric value of PanState, so the order here must match that enum.
    const char* const names[] = {"began", "changed", "ended", "cancelled"};
    for (const DragCase& c : cases) {
        SetUp();
        // A float view in an offset container, its button under the finger: drags reach the
        // view with the recogniser, in its superview's space.
        auto container = shim::View::make(Kind::Plain, {{10, 20}, {180, 80}});
        // In the window this view covers x 10 to 50 and y 50 to 90, so the finger at (20, 60)
        // starts on its button. Pan points are window points less the container's origin (10, 20):
        // (40, 70) is reported as (30, 50). The earlier move to (26, 66) is within the slop and
        // reports nothing, so "began" carries the first point past it.
        auto floating = shim::View::make(Kind::Plain, {{0, 30}, {40, 40}});
        auto floatButton = shim::View::make(Kind::Button, {{0, 0}, {40, 40}});
        floatButton->setAction([this] { ++taps; });
        std::vector<std::string> pans;
        floating->setPanAction([&](shim::View::PanState state, const shim::Point& p) {
            pans.push_back(std::string(names[static_cast<int>(state)]) + "@" + std::to_string(int(p.x)) + "," +
                           std::to_string(int(p.y)));
        });
        floating->addSubview(floatButton);
        container->addSubview(floating);
        shim::Window::keyWindow()->addSubview(container);
        taps = 0;
        EXPECT_TRUE(drag({20, 60}, c.moves, c.last)) << c.name;
        EXPECT_EQ(pans, c.pans) << c.name;
        EXPECT_EQ(taps, c.taps) << c.name;
    }
}

TEST_F(ViewInputRouterTest, TheGameSdksBallSnapsWhereItIsDroppedAndATapOpensItsMenu) {
    // The ball is shared state that outlives a test, so it is cleared before and after.
    SuspendBall::resetShared();
    auto ball = SuspendBall::suspendBallWithFrame({{70, 20}, {60, 60}}, nullptr);
    shim::Window::keyWindow()->rootView()->addSubview(ball);
    ASSERT_FALSE(ball->showFunction);
    // (100, 50) is the centre of the 60 point ball at (70, 20), and a move of one point each way
    // stays within the slop.
    EXPECT_TRUE(drag({100, 50}, {{101, 51}}));
    EXPECT_TRUE(ball->showFunction) << "a still finger taps the ball open";
    EXPECT_NE(shim::Window::keyWindow()->findByIdentifier("SuspendBall.menu"), nullptr);
    // Dropped 20 points from the left edge and 50 from the top: to the edge, 64 down.
    EXPECT_TRUE(drag({100, 50}, {{80, 50}, {40, 50}, {20, 50}}));
    EXPECT_EQ(ball->frame().origin.x, 0);
    EXPECT_EQ(ball->frame().origin.y, 64);
    EXPECT_FALSE(ball->showFunction) << "the drag closed the menu";
    EXPECT_EQ(shim::Window::keyWindow()->findByIdentifier("SuspendBall.menu"), nullptr);
    SuspendBall::resetShared();
}

TEST_F(ViewInputRouterTest, ATappedFieldTakesTypingCompositionBackspaceAndReturnEndsEditing) {
    show();
    EXPECT_FALSE(router.insertText("x")) << "nothing is being edited yet";
    ASSERT_TRUE(tap(100, 20));
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(router.insertText("al"));
    EXPECT_TRUE(router.setComposition("ni"));
    EXPECT_EQ(field->text(), "al");
    EXPECT_EQ(field->markedText(), "ni");
    EXPECT_FALSE(router.pressKey(Key::Backspace)) << "the input method owns backspace while composing";
    // Committed text replaces the composition: "ni" vanishes and the character joins "al".
    EXPECT_TRUE(router.insertText("你"));
    EXPECT_EQ(field->text(), "al你");
    EXPECT_EQ(field->markedText(), "");
    // With nothing marked any more the field takes backspace, which removes the whole character
    // and not one of its three UTF-8 bytes.
    EXPECT_TRUE(router.pressKey(Key::Backspace));
    EXPECT_EQ(field->text(), "al");
    EXPECT_TRUE(router.pressKey(Key::Return));
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(router.insertText("x"));
    // A tap on the dialog itself also ends editing.
    ASSERT_TRUE(tap(100, 20));
    // (150, 80) lies below the field, on the dialog's own area. The text typed before stays when
    // editing ends this way.
    ASSERT_TRUE(tap(150, 80));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->text(), "al");
}

TEST_F(ViewInputRouterTest, TheOpenInputBoxTakesTheKeysAndReturnCompletesIt) {
    velamo::EditBox::ShowInfo info;
    info.maxLength = 100;
    info.confirmType = "done";
    velamo::EditBox::show(info);
    shim::TextInput* input = velamo::EditBox::currentInput();
    ASSERT_NE(input, nullptr);
    // No view is being edited here, so the keys can only go to the open box.
    EXPECT_TRUE(router.insertText("hi"));
    EXPECT_TRUE(router.setComposition("zh"));
    EXPECT_TRUE(router.insertText("中"));
    EXPECT_TRUE(router.pressKey(Key::Backspace));
    // Read before Return is pressed, because Return closes the box this pointer came from.
    EXPECT_EQ(input->text(), u"hi");
    EXPECT_TRUE(router.pressKey(Key::Return)) << "the single-line box completes on return";
    EXPECT_FALSE(velamo::EditBox::isOpen());
    EXPECT_FALSE(router.insertText("x"));
}

} // namespace
