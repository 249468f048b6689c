#pragma once

#include "shim/foundation/RunLoop.h"
#include "shim/uikit/View.h"

#include <functional>
#include <memory>

// The float button shown while a player is signed in: dragged anywhere, it snaps to the nearer
// side edge and a second later tucks half behind it. A tap brings a tucked button out; a tap on
// a button that is out runs the click action and hides it. Main thread only.
class SorvikFloatView : public shim::View {
public:
    static constexpr int kTag = 1008611;

    static const std::shared_ptr<SorvikFloatView>& shareInstance();
    // Tests: drops the instance so the next shareInstance makes a fresh one.
    static void resetShared();

    std::function<void()> clickBlock;
    bool isShowAll = false;
    bool isLeft = false;
    bool isRight = false;

    double SV_width() const { return frame().size.width; }
    double SV_height() const { return frame().size.height; }
    const std::shared_ptr<shim::View>& mainBtn() const { return _mainBtn; }

    void mainBtnClick();
    // The drag recogniser's action, with the touch location in the key window.
    void SV_locationChange(PanState state, const shim::Point& location);
    void stateEndedStatus(const shim::Point& point);
    void SV_changeStatus();
    void showFloat() { setHidden(false); }
    void hideFloat() { setHidden(true); }

    explicit SorvikFloatView(const shim::Rect& frame) : shim::View(Kind::Plain, frame) {}
    ~SorvikFloatView() override;

private:
    void setupControls();
    void scheduleTuck();

    std::shared_ptr<shim::View> _mainBtn;
    shim::RunLoop::TimerId _tuck = 0;
};
