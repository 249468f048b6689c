#pragma once

#include "QVGAMESDK/Src/Controller/QVGameSDKDelegate.h"

#include "shim/coregraphics/Geometry.h"
#include "shim/foundation/NotificationCenter.h"
#include "shim/foundation/RunLoop.h"
#include "shim/uikit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SuspendBall;

// Told of taps on the ball's menu entries.
class SuspendBallDelegte {
public:
    virtual ~SuspendBallDelegte() = default;
    virtual void suspendBall(shim::View& entry, int tag) {
        (void)entry;
        (void)tag;
    }
};

// The floating ball: dragged anywhere, it snaps to the nearer side edge and tucks half out of
// sight after 4 s of rest; a tap opens a row of menu entries beside it, each opening one of the
// maker's pages. One shared ball per process. Animations are not played: moves take their final
// frame at once. Main thread only (making the shared ball is locked).
class SuspendBall : public shim::View {
public:
    static constexpr double kTuckDelay = 4.0;

    static std::shared_ptr<SuspendBall> createBall();
    // The shared ball, made on the first call; later calls apply neither frame nor delegate.
    static std::shared_ptr<SuspendBall> suspendBallWithFrame(const shim::Rect& frame,
                                                             const std::shared_ptr<SuspendBallDelegte>& delegate);
    // The shared ball when one was made.
    static std::shared_ptr<SuspendBall> shared();
    // Tests: drops the shared ball so the next call makes a fresh one.
    static void resetShared();
    // The image file of an SDK icon ("" when the bundle has none).
    static std::string getImage(const std::string& name);

    SuspendBall();
    ~SuspendBall() override;

    bool showFunction = false;
    bool stickToScreen = false;
    std::function<void(bool)> show;
    std::function<void(bool)> close;
    std::weak_ptr<SuspendBallDelegte> delegate;
    std::weak_ptr<QVGameSDKDelegate> QVDelegate;

    // Icon files; setting them drops the built menu so the next opening builds it again.
    void setImageNameGroup(std::vector<std::string> images);
    const std::vector<std::string>& imageNameGroup() const { return _images; }
    void setTitleArr(std::vector<std::string> titles) { _titles = std::move(titles); }
    const std::vector<std::string>& titleArr() const { return _titles; }
    // The menu, built on first use.
    const std::shared_ptr<shim::View>& functionMenu();
    double endX() const { return _endX; }
    double endY() const { return _endY; }
    bool hasTimer() const { return _timer != 0; }

    void removeSuspendBall();
    void suspendBallShow();
    void functionMenuShow();
    // The drag recogniser's action, with the touch location in the superview.
    void moveSuspend(PanState state, const shim::Point& location);
    void judgeLeftOrRight(const shim::Point& location);
    void timerEnd();
    void timerAction();
    void stopTimer();
    void handleDeviceOrientationDidChange();
    void menuBtnClicked(shim::View& entry);

protected:
    void didMoveToSuperview() override;

private:
    void initWithFrame();
    std::string pageFor(int tag) const;

    double _endX = 0;
    double _endY = 0;
    std::vector<std::string> _images;
    std::vector<std::string> _titles;
    std::shared_ptr<shim::View> _menu;
    shim::RunLoop::TimerId _timer = 0;
    shim::NotificationCenter::ObserverId _orientationObserver = 0;
};
