/*
 * Runs a floating button that opens a menu of web pages and slides partly off the screen edge when
 * idle. Taps, drags and changes of superview all go through suspendBallShow, which untucks the
 * ball, closes the menu or opens it. The flag showFunction is true while the menu counts as open
 * and blocks the tuck timer. A drop records its place in _endX and _endY, which timerAction and
 * the rotation handler read later. The ball must be owned by a shared_ptr before setup, because
 * its callbacks hold weak references to it.
 */
#include "QVGAMESDK/Support/SuspendBall.h"

#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "QVGAMESDK/Support/Tools.h"

#include "shim/foundation/MainQueue.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/objc/PlatformLog.h"
#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <mutex>

namespace {

struct Entry {
    const char* icon;
    const char* title;
};

constexpr Entry kEntries[] = {{"sdk_floatpoint_icon_user", "用户"},
                              {"sdk_floatpoint_icon_gift", "礼包"},
                              {"sdk_floatpoint_icon_service", "客服"},
                              {"sdk_floatpoint_icon_forum", "论坛"}};
// Entry i gets tag 60 + i, and pageFor maps the tag back by position, so the entries above and the
// pages there must keep the same order.
constexpr int kFirstTag = 60;

// The shared ball lives for the rest of the process, past the statics it observes.
std::shared_ptr<SuspendBall>& sharedSlot() {
    static auto* slot = new std::shared_ptr<SuspendBall>();
    return *slot;
}

std::mutex& creationLock() {
    static std::mutex lock;
    return lock;
}

// A missing key gives the text "(null)", not an empty string.
std::string defaultsText(const std::string& key) {
    shim::objc::Id value = shim::UserDefaults::standard().objectForKey(key);
    return value ? shim::objc::describe(value) : "(null)";
}

} // namespace

std::shared_ptr<SuspendBall> SuspendBall::createBall() { return suspendBallWithFrame({{0, 150}, {60, 60}}, nullptr); }

std::shared_ptr<SuspendBall> SuspendBall::suspendBallWithFrame(const shim::Rect& frame,
                                                               const std::shared_ptr<SuspendBallDelegte>& delegate) {
    // The mutex is not recursive: code run while it is held must not call shared() or this method
    // again.
    std::lock_guard<std::mutex> guard(creationLock());
    std::shared_ptr<SuspendBall>& ball = sharedSlot();
    if (ball) {
        return ball;
    }
    auto made = std::make_shared<SuspendBall>();
    made->initWithFrame();
    made->setFrame(frame);
    // The setup above left the flag false. Raising it makes the toggle that runs when the ball
    // enters a view take the closing branch, so the ball appears with its menu closed and its rest
    // timer running.
    made->showFunction = true;
    made->delegate = delegate;
    bool forum = defaultsText("bbsSwitch") == "1";
    std::vector<std::string> images, titles;
    // The forum entry is last in the table, so leaving it out does not shift the tags of the other
    // three.
    for (size_t i = 0; i < (forum ? 4u : 3u); ++i) {
        images.push_back(getImage(kEntries[i].icon));
        titles.push_back(kEntries[i].title);
    }
    made->setImageNameGroup(std::move(images));
    made->setTitleArr(std::move(titles));
    ball = made;
    return ball;
}

std::shared_ptr<SuspendBall> SuspendBall::shared() {
    std::lock_guard<std::mutex> guard(creationLock());
    return sharedSlot();
}

void SuspendBall::resetShared() {
    // shared() takes and releases the lock itself; taking the lock before this call would
    // deadlock.
    std::shared_ptr<SuspendBall> ball = shared();
    if (ball) {
        // The blocks belong to the test that set them.
        ball->show = nullptr;
        ball->close = nullptr;
        // Leaving the superview runs suspendBallShow, which could call a block, so both are
        // cleared before this.
        ball->removeFromSuperview();
        if (ball->_menu) {
            ball->_menu->removeFromSuperview();
        }
        std::lock_guard<std::mutex> guard(creationLock());
        sharedSlot().reset();
    }
}

std::string SuspendBall::getImage(const std::string& name) {
    return Tools::imagesNamedFromCustomBundle(name, "QVGAMESDK").value_or("");
}

SuspendBall::SuspendBall() : shim::View(Kind::Button, {}) {}

SuspendBall::~SuspendBall() {
    stopTimer();
    if (_orientationObserver != 0) {
        shim::NotificationCenter::defaultCenter().removeObserver(_orientationObserver);
    }
}

// Cannot be part of the constructor, because shared_from_this() works only once a shared_ptr owns
// the object.
void SuspendBall::initWithFrame() {
    showFunction = true;
    stickToScreen = true;
    setIdentifier("SuspendBall");
    std::weak_ptr<SuspendBall> weak = std::static_pointer_cast<SuspendBall>(shared_from_this());
    _orientationObserver = shim::NotificationCenter::defaultCenter().addObserver(
        shim::kDeviceOrientationDidChangeNotification, [weak](const auto&) {
            if (auto self = weak.lock()) {
                self->handleDeviceOrientationDidChange();
            }
        });
    Tools::showImage(*this, getImage("sdk_floatpoint_logo"), Tools::kAccent);
    // Must follow showImage: the frame is still empty here, so its fallback would set a radius of
    // 0. 30 is half of the 60 point ball.
    setCornerRadius(30);
    setPanAction([weak](PanState state, const shim::Point& location) {
        if (auto self = weak.lock()) {
            self->moveSuspend(state, location);
        }
    });
    setAction([weak] {
        if (auto self = weak.lock()) {
            self->suspendBallShow();
        }
    });
    suspendBallShow();
    timerEnd();
}

// Titles are read only while the menu is being built, so new titles for a built menu show up once
// the images are set again.
void SuspendBall::setImageNameGroup(std::vector<std::string> images) {
    _images = std::move(images);
    if (_menu) {
        _menu->removeFromSuperview();
    }
    _menu.reset();
}

const std::shared_ptr<shim::View>& SuspendBall::functionMenu() {
    if (_menu) {
        return _menu;
    }
    _menu = shim::View::make(Kind::Plain, {});
    _menu->setIdentifier("SuspendBall.menu");
    std::weak_ptr<SuspendBall> weak = std::static_pointer_cast<SuspendBall>(shared_from_this());
    for (size_t i = 0; i < _images.size(); ++i) {
        auto entry = shim::View::make(Kind::Button, {{50.0 * i, 0}, {45, 60}});
        entry->setTag(kFirstTag + static_cast<int>(i));
        auto icon = shim::View::make(Kind::Plain, {{5, 0}, {40, 40}});
        icon->setUserInteractionEnabled(false);
        Tools::showImage(*icon, _images[i], Tools::kAccent);
        entry->addSubview(icon);
        auto title = shim::View::make(Kind::Label, {{5, 42}, {40, 18}});
        title->setText(i < _titles.size() ? _titles[i] : "");
        title->setAlpha(0.5);
        title->setCornerRadius(8);
        title->setClipsToBounds(true);
        title->setTextAlignment(TextAlignment::Center);
        title->setBackgroundColor({1 / 3.0, 1 / 3.0, 1 / 3.0, 0.6});
        title->setTextColor({1, 1, 1, 1});
        title->setFont(13);
        entry->addSubview(title);
        // The entry stores this action, so a strong reference to the entry would form a cycle and
        // keep it alive.
        std::weak_ptr<shim::View> weakEntry = entry;
        entry->setAction([weak, weakEntry] {
            auto self = weak.lock();
            auto tapped = weakEntry.lock();
            if (self && tapped) {
                self->menuBtnClicked(*tapped);
            }
        });
        _menu->addSubview(entry);
    }
    return _menu;
}

void SuspendBall::removeSuspendBall() {
    if (std::shared_ptr<SuspendBall> ball = shared()) {
        ball->removeFromSuperview();
    }
}

void SuspendBall::suspendBallShow() {
    double W = shim::Screen::mainBounds().size.width;
    double x = frame().origin.x;
    shim::Rect f = frame();
    // A tucked ball only comes back out, and the menu stays as it was. With a 375 point wide
    // screen, x = 350 becomes 315 and x = -25 becomes 0.
    if (x == -25 || x == W - 25) {
        f.origin.x = x == -25 ? 0 : W - 60;
        setFrame(f);
        timerEnd();
    } else if (showFunction) {
        showFunction = false;
        if (_menu) {
            _menu->removeFromSuperview();
        }
        // Calls a copy, so the block may replace or clear the member while it runs.
        if (std::function<void(bool)> block = close) {
            block(showFunction);
        }
        timerEnd();
    } else {
        // An open menu must not have a tuck pending; timerEnd also refuses to start one while the
        // flag is true.
        stopTimer();
        showFunction = true;
        functionMenuShow();
        if (std::function<void(bool)> block = show) {
            block(showFunction);
        }
    }
}

// Entering or leaving a view acts like a tap.
void SuspendBall::didMoveToSuperview() { suspendBallShow(); }

void SuspendBall::functionMenuShow() {
    shim::View* parent = superview();
    if (parent == nullptr) {
        return;
    }
    const std::shared_ptr<shim::View>& menu = functionMenu();
    double W = shim::Screen::mainBounds().size.width;
    double width = 41.0 * _images.size();
    const shim::Rect& ball = frame();
    // The menu goes on the side facing the middle of the screen. A 60 point ball at x = 0 puts it
    // at 65; a ball at 315 with three entries puts it at 315 - 20 - 123 = 172.
    double x = center().x < W / 2 ? ball.origin.x + ball.size.width + 5 : ball.origin.x - 20 - width;
    menu->setFrame({{x, center().y - 30}, {width, 60}});
    parent->addSubview(menu);
}

void SuspendBall::moveSuspend(PanState state, const shim::Point& location) {
    stopTimer();
    // Raising the flag first makes the toggle close the menu instead of opening it, on every
    // update of the drag. A tucked ball is untucked instead.
    showFunction = true;
    suspendBallShow();
    setCenter(location);
    if (state != PanState::Ended) {
        return;
    }
    // Only the drop is limited to the screen. The top limit leaves 64 points free: a drop at y =
    // 80 centres the ball with its top at 50, which becomes 64.
    shim::Size screen = shim::Screen::mainBounds().size;
    shim::Rect f = frame();
    if (location.x < 30) {
        f.origin.x = 0;
    }
    if (location.x > screen.width - 30) {
        f.origin.x = screen.width - 60;
    }
    if (location.y > screen.height - 30) {
        f.origin.y = screen.height - 60;
    }
    if (location.y < 94) {
        f.origin.y = 64;
    }
    setFrame(f);
    judgeLeftOrRight(location);
}

// Moves the ball to the side edge nearer the touch and records the resting place. A touch exactly
// on the middle line keeps the x it has.
void SuspendBall::judgeLeftOrRight(const shim::Point& location) {
    if (!stickToScreen) {
        return;
    }
    double W = shim::Screen::mainBounds().size.width;
    shim::Rect f = frame();
    if (location.x < W / 2) {
        f.origin.x = 0;
    } else if (location.x > W / 2) {
        f.origin.x = W - 60;
    }
    setFrame(f);
    _endX = f.origin.x;
    _endY = f.origin.y;
    if (_endX == 0 || _endX == W - 60) {
        timerEnd();
    }
}

void SuspendBall::timerEnd() {
    if (showFunction) {
        return;
    }
    // One pending tuck: a newer rest period replaces the older one.
    stopTimer();
    std::weak_ptr<SuspendBall> weak = std::static_pointer_cast<SuspendBall>(shared_from_this());
    _timer = shim::MainQueue::after(kTuckDelay, [weak] {
        if (auto self = weak.lock()) {
            // The timer has already fired, so its id is cleared before timerAction reaches
            // stopTimer, which would otherwise cancel it.
            self->_timer = 0;
            self->timerAction();
        }
    });
}

// The side comes from the recorded _endX, not from the current frame. It starts at 0, so a ball
// that was never dragged tucks to the left, leaving 35 of its 60 points visible.
void SuspendBall::timerAction() {
    if (showFunction) {
        return;
    }
    double W = shim::Screen::mainBounds().size.width;
    shim::Rect f = frame();
    if (_endX == 0) {
        f.origin.x = -25;
    } else if (_endX > 0) {
        f.origin.x = W - 25;
    }
    setFrame(f);
    stopTimer();
}

void SuspendBall::stopTimer() {
    if (_timer != 0) {
        shim::MainQueue::cancel(_timer);
        _timer = 0;
    }
}

// Places the ball by its last recorded drop, measured against the new screen size; the record
// itself is not updated here. With W = 375 and H = 667 in portrait, _endX = 315 exceeds 87.5, so
// the ball goes to x = 325, y = 233.5. Orientations other than the three handled leave the frame
// alone and just restart the rest timer.
void SuspendBall::handleDeviceOrientationDidChange() {
    stopTimer();
    shim::Size screen = shim::Screen::mainBounds().size;
    double W = screen.width, H = screen.height;
    shim::Rect f = frame();
    int orientation = shim::DeviceStatus::current().orientation;
    if (orientation == shim::DeviceStatus::Portrait) {
        if (_endX > W / 2 - 100) {
            f.origin = {W - 50, H / 2 - 100};
        }
        if (_endY > H / 2) {
            f.origin.y = H / 2;
        }
    } else if (orientation == shim::DeviceStatus::LandscapeLeft || orientation == shim::DeviceStatus::LandscapeRight) {
        if (_endY > H) {
            f.origin.y = H / 2;
        }
        if (_endX > W / 2 - 100) {
            f.origin.x = W - 50;
        }
    }
    setFrame(f);
    timerEnd();
}

// Every address returned ends in "?", so the caller can append its query directly. An unknown tag
// or a missing root gives "".
std::string SuspendBall::pageFor(int tag) const {
    static const char* const pages[] = {"/view/html/userCenter.html?", "/view/html/giftCenter.html?",
                                        "/view/html/serviceCenter.html?"};
    if (tag >= kFirstTag && tag < kFirstTag + 3) {
        std::string root = QVSettings::serverRoot();
        return root.empty() ? "" : root + pages[tag - kFirstTag];
    }
    if (tag == kFirstTag + 3) {
        std::string root = QVSettings::forumRoot();
        return root.empty() ? "" : root + "?";
    }
    return "";
}

void SuspendBall::menuBtnClicked(shim::View& entry) {
    int tag = entry.tag();
    // The delegate hears of the tap before the page is looked up, so it is told even when no page
    // opens.
    if (std::shared_ptr<SuspendBallDelegte> target = delegate.lock()) {
        target->suspendBall(entry, tag);
    }
    std::string appInfo = defaultsText("QVGAMEappId") + "_654_1";
    std::string page = pageFor(tag);
    if (page.empty()) {
        if (tag >= kFirstTag && tag <= kFirstTag + 3) {
            shim::objc::platformLog("QVGameSDK: no root configured for the menu page %d", tag);
        }
        return;
    }
    auto web = QVGameSDKWebView::create();
    web->delegate = QVDelegate;
    web->initWithUrl(page + "appType=ios&token=" + defaultsText("token") + "&appInfo=" + appInfo);
    web->setFrame(shim::Screen::mainBounds());
    shim::Window::keyWindow()->addSubview(web);
}
