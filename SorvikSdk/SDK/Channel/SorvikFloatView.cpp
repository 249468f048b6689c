/*
 * Keeps one small round button floating on the key window's root view and moves it between three
 * positions: following a drag, resting fully visible at a side edge, and tucked half outside the
 * screen. Set-up and the end of each drag start a one-second timer whose block does the tucking,
 * and the start of a drag stops it. The tap handler has no separate record of being tucked: it
 * compares the centre's x with exactly 0 or the screen width, the values the tuck step writes.
 */
#include "SorvikSdk/SDK/Channel/SorvikFloatView.h"

#include "shim/foundation/MainQueue.h"
#include "shim/uikit/DeviceConfiguration.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <algorithm>
#include <cmath>

namespace {

std::shared_ptr<SorvikFloatView>& sharedSlot() {
    static std::shared_ptr<SorvikFloatView> instance;
    return instance;
}

bool phoneWithBottomInset() {
    return shim::DeviceConfiguration::current().idiom == shim::DeviceConfiguration::Idiom::Phone &&
           shim::Window::keyWindow()->bottomSafeAreaInset() > 0;
}

} // namespace

// Construction takes two steps because setupControls calls shared_from_this, which needs a
// shared_ptr that already owns the view. The key window must exist by the first call, since set-up
// inserts the button into its root view.
const std::shared_ptr<SorvikFloatView>& SorvikFloatView::shareInstance() {
    auto& instance = sharedSlot();
    if (instance == nullptr) {
        shim::Size screen = shim::Screen::mainBounds().size;
        // On a phone with a bottom inset in landscape the button starts near the top; otherwise
        // its top is at half the height, so 390 by 844 gives 422.
        double y = (phoneWithBottomInset() && screen.width > screen.height) ? 20 : screen.height / 2;
        instance = std::make_shared<SorvikFloatView>(shim::Rect{{screen.width - 40, y}, {40, 40}});
        instance->setupControls();
    }
    return instance;
}

void SorvikFloatView::resetShared() {
    if (auto& instance = sharedSlot()) {
        instance->removeFromSuperview();
        instance.reset();
    }
}

SorvikFloatView::~SorvikFloatView() { shim::MainQueue::cancel(_tuck); }

void SorvikFloatView::setupControls() {
    setTag(kTag);
    setIdentifier("SorvikFloatView");
    shim::Window::keyWindow()->rootView()->insertSubview(shared_from_this(), kTag);
    _mainBtn = shim::View::make(Kind::Button, {{0, 0}, {40, 40}});
    _mainBtn->setText("切转\n账号");
    _mainBtn->setAlpha(0.8);
    _mainBtn->setTextColor({0, 0, 0, 1});
    _mainBtn->setFont(13);
    _mainBtn->setBackgroundColor({1, 1, 1, 1});
    _mainBtn->setCornerRadius(20);
    _mainBtn->setClipsToBounds(true);
    _mainBtn->setIdentifier("SorvikFloatView.mainBtn");
    // The view owns the button and the button owns its action, so a strong capture here would form
    // a cycle and keep the view alive.
    std::weak_ptr<SorvikFloatView> weak = std::static_pointer_cast<SorvikFloatView>(shared_from_this());
    _mainBtn->setAction([weak] {
        if (auto self = weak.lock()) {
            self->mainBtnClick();
        }
    });
    addSubview(_mainBtn);
    setPanAction([weak](PanState state, const shim::Point& location) {
        if (auto self = weak.lock()) {
            self->SV_locationChange(state, location);
        }
    });
    if (phoneWithBottomInset()) {
        int orientation = shim::DeviceStatus::current().orientation;
        isRight = orientation == shim::DeviceStatus::LandscapeLeft;
        isLeft = orientation == shim::DeviceStatus::LandscapeRight;
    }
    scheduleTuck();
}

// At most one tuck is pending: the old timer is cancelled before a new one starts, so another drag
// restarts the full second.
void SorvikFloatView::scheduleTuck() {
    shim::MainQueue::cancel(_tuck);
    std::weak_ptr<SorvikFloatView> weak = std::static_pointer_cast<SorvikFloatView>(shared_from_this());
    _tuck = shim::MainQueue::after(1.0, [weak] {
        if (auto self = weak.lock()) {
            self->_tuck = 0;
            self->SV_changeStatus();
        }
    });
}

void SorvikFloatView::mainBtnClick() {
    _mainBtn->setAlpha(1);
    double W = shim::Screen::mainBounds().size.width;
    shim::Point c = center();
    if (c.x == 0) {
        // With a width of 390 and a 40-wide button, a tap moves a centre of 0 to 20, and one of
        // 390 to 370.
        setCenter({SV_width() / 2, c.y});
        isShowAll = true;
    } else if (c.x == W) {
        setCenter({W - SV_width() / 2, c.y});
        isShowAll = true;
    } else if (isShowAll) {
        // The local copy keeps the callable alive even if it replaces clickBlock while running.
        if (std::function<void()> block = clickBlock) {
            block();
        }
        hideFloat();
    }
}

void SorvikFloatView::SV_locationChange(PanState state, const shim::Point& location) {
    switch (state) {
    case PanState::Began:
        shim::MainQueue::cancel(_tuck);
        _tuck = 0;
        _mainBtn->setAlpha(1);
        break;
    case PanState::Changed:
        setCenter(location);
        break;
    case PanState::Ended:
        // The tuck is started before the snap but runs a second later, so it works from the
        // snapped centre.
        scheduleTuck();
        stateEndedStatus(location);
        break;
    case PanState::Cancelled:
        break;
    }
}

// Picks the resting centre from the drop point. On a 390 by 844 screen with a 40 by 40 button, a
// drop at (100, 50) goes to the corner (20, 20), since 50 is within 60 of the top, while (100,
// 400) slides to (20, 400).
void SorvikFloatView::stateEndedStatus(const shim::Point& p) {
    shim::Size screen = shim::Screen::mainBounds().size;
    double W = screen.width, H = screen.height, w = SV_width(), h = SV_height();
    shim::Point c;
    if (p.x <= W / 2) {
        if (p.y <= h / 2 + 40 && p.x >= w / 2 + 20) {
            c = {w / 2, h / 2};
        } else if (p.y >= H - h / 2 - 40 && p.x >= w / 2 + 20) {
            c = {w / 2, H - h / 2};
        } else if (p.x < w / 2 + 20 && p.y > H - h / 2) {
            c = {w / 2, H - h / 2};
        } else {
            // The branches above have dealt with the bottom edge, so only the top needs a limit
            // here: a y of 5 becomes 20.
            c = {w / 2, std::max(p.y, h / 2)};
        }
    } else {
        if (p.y <= h / 2 + 40 && p.x < W - w / 2 - 20) {
            c = {W - w / 2, h / 2};
        } else if (p.y >= H - h / 2 - 40 && p.x < W - w / 2 - 20) {
            c = {W - w / 2, H - h / 2};
        } else if (p.x > W - w / 2 - 20 && p.y < h / 2) {
            c = {W - w / 2, h / 2};
        } else {
            c = {W - w / 2, std::min(p.y, H - h / 2)};
        }
    }
    setCenter(c);
}

void SorvikFloatView::SV_changeStatus() {
    isShowAll = false;
    _mainBtn->setAlpha(0.8);
    shim::Size screen = shim::Screen::mainBounds().size;
    double W = screen.width, H = screen.height, w = SV_width(), h = SV_height();
    shim::Point c = center();
    double x = c.x < w / 2 + 20 ? 0 : (c.x > W - 20 - w / 2 ? W : c.x);
    double y = c.y < h / 2 + 40 ? 0 : (c.y > H - 40 - h / 2 ? H : c.y);
    bool inset = phoneWithBottomInset();
    // Tucking in both directions would leave just a quarter of the button in view, so at a corner
    // only x stays tucked. From (20, 20) the result is (0, 20), or (0, 40) on a phone with a
    // bottom inset.
    if ((x == 0 || x == W) && (y == 0 || y == H)) {
        y = c.y;
        if (inset) {
            y = c.y <= h / 2 + 40 ? 40 : H - 40;
        }
    }
    if (inset) {
        // The band is the middle 200 points of the height, ends excluded: a height of 390 gives 95
        // to 295. Inside it, on the flagged side, the button stays on screen instead of tucking.
        double bandTop = (H - 200) / 2;
        bool inBand = y > bandTop && y < bandTop + 200;
        if (isLeft && x < W / 2 && inBand) {
            x = 30;
        } else if (isRight && x > W / 2 && inBand) {
            x = W - 37;
        }
    }
    setCenter({x, std::fabs(y)});
}
