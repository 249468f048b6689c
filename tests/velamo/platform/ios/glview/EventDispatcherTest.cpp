/*
 * Sends native events through the static dispatcher and checks what arrives in script functions
 * and in native listeners. The script tests define handlers on jsb, or a global gameTick, that log
 * into script variables; the test dispatches and then reads the log back as JSON. They also pin
 * down what the dispatcher keeps between events: the reused touch array and event objects, and the
 * cached tick function, which must be let go when the VM restarts. The listener tests at the end
 * use no VM, and they remove what they add because the listeners are not tied to one test.
 */
#include "ScriptFixture.h"

#include <vector>

namespace {

using velamo::CustomEvent;
using velamo::EventDispatcher;
using velamo::TouchEvent;
using velamo::TouchInfo;

// Positions follow from the index, so touch 4 lies at 40.5, 80.25 with identifier 4. The fractions
// are exact in binary, which lets the tests compare the JSON text without rounding.
TouchEvent makeTouches(TouchEvent::Type type, int count) {
    TouchEvent event;
    event.type = type;
    for (int i = 0; i < count; ++i) {
        event.touches.push_back(TouchInfo{10.f * i + 0.5f, 20.f * i + 0.25f, i});
    }
    return event;
}

class EventDispatcherTest : public ScriptFixture {};

// Five touches followed by three show both sides of the reuse: the same array and first touch
// object come back, and the array shrinks instead of keeping two stale entries. The last element
// is logged because its values prove that the objects were refilled.
TEST_F(EventDispatcherTest, TouchArrayAndObjectsAreReusedAndTruncated) {
    eval("var calls = []; var kept = null; jsb.onTouchMove = function(a) {"
         " if (!kept) { kept = a[0]; }"
         " calls.push({arr: a, n: a.length, same: a[0] === kept, id: a[a.length-1].identifier,"
         " x: a[a.length-1].clientX, px: a[a.length-1].pageX, y: a[a.length-1].pageY}); }");
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::MOVED, 5));
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::MOVED, 3));
    EXPECT_EQ(eval("calls.map(function(c){return [c.n, c.same, c.id, c.x, c.px, c.y];})"),
              "[[5,true,4,40.5,40.5,80.25],[3,true,2,20.5,20.5,40.25]]");
    // `arr` is the live array, so the first call's entry now has length 3 as well; that is why the
    // handler stored the length separately in `n`. Scripts that want to keep touches beyond the
    // call must copy them.
    EXPECT_EQ(eval("calls[0].arr === calls[1].arr && calls[0].arr.length === 3 && kept.clientX === 0.5"), "true");
}

TEST_F(EventDispatcherTest, EachKindReachesItsFunction) {
    eval("var seen = [];"
         "['onTouchStart','onTouchMove','onTouchEnd','onTouchCancel'].forEach(function(n) {"
         " jsb[n] = function(a) { seen.push(n + a.length); }; })");
    for (auto type : {TouchEvent::Type::BEGAN, TouchEvent::Type::MOVED, TouchEvent::Type::ENDED,
                      TouchEvent::Type::CANCELLED}) {
        EventDispatcher::dispatchTouchEvent(makeTouches(type, 2));
    }
    EXPECT_EQ(eval("seen"), R"(["onTouchStart2","onTouchMove2","onTouchEnd2","onTouchCancel2"])");
}

// Works in three rounds: no handlers at all, then handlers that are not callable or that throw,
// then a good onResize. The last round proves that the earlier exception did not stay pending and
// block later calls.
TEST_F(EventDispatcherTest, MissingOrBadHandlersAndExceptionsLeaveDispatchWorking) {
    // Nothing defined, a number, a plain object, a throwing function: none stops later events.
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::BEGAN, 1));
    EventDispatcher::dispatchResizeEvent(1, 2);
    EventDispatcher::dispatchOrientationChangeEvent(1);
    EventDispatcher::dispatchOnPauseEvent();
    EventDispatcher::dispatchTickEvent(0.f);
    eval("jsb.onTouchStart = 5; jsb.onTouchEnd = {}; jsb.onResize = function() { throw new Error('boom'); }");
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::BEGAN, 1));
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::ENDED, 1));
    EventDispatcher::dispatchResizeEvent(3, 4);
    eval("var sizes = []; jsb.onResize = function(e) { sizes.push([e.width, e.height]); }");
    EventDispatcher::dispatchResizeEvent(640, 480);
    EXPECT_EQ(eval("sizes"), "[[640,480]]");
}

// The handler remembers the first resize event and compares later ones with it, so "true" in the
// second entry means that the same object was refilled with 300 and 400. Pause and resume call
// their functions with no arguments.
TEST_F(EventDispatcherTest, ResizeOrientationPauseResumeCallJsb) {
    eval("var log = []; var first = null;"
         "jsb.onResize = function(e) { first = first || e; log.push('r' + e.width + 'x' + e.height + (e === first)); };"
         "jsb.onOrientationChanged = function(e) { log.push('o' + e.rotation); };"
         "jsb.onPause = function() { log.push('p' + arguments.length); };"
         "jsb.onResume = function() { log.push('u' + arguments.length); }");
    EventDispatcher::dispatchResizeEvent(100, 200);
    EventDispatcher::dispatchResizeEvent(300, 400);
    EventDispatcher::dispatchOrientationChangeEvent(3);
    EventDispatcher::dispatchOnPauseEvent();
    EventDispatcher::dispatchOnResumeEvent();
    EXPECT_EQ(eval("log"), R"(["r100x200true","r300x400true","o3","p0","u0"])");
}

// A failed lookup is not cached, so gameTick may be defined after the first frame. Once found, the
// function is kept: assigning a new one has no effect, and the second tick logs true instead of
// 'replaced'.
TEST_F(EventDispatcherTest, TickCachesGameTickUntilRestart) {
    EventDispatcher::dispatchTickEvent(0.f); // not defined yet: looked up again next frame
    eval("var ticks = []; var gameTick = function(ms) { ticks.push(typeof ms === 'number' && ms >= 0); }");
    EventDispatcher::dispatchTickEvent(0.f);
    eval("gameTick = function() { ticks.push('replaced'); }");
    EventDispatcher::dispatchTickEvent(0.f);
    EXPECT_EQ(eval("ticks"), "[true,true]");

    // The restart must drop the cached function, which belonged to the old VM. The script
    // variables are gone too and are defined again. The first tick must then report less than a
    // minute of elapsed time.
    restartVM();
    eval("var ticks = []; var gameTick = function(ms) { ticks.push(ms < 60000); }");
    EventDispatcher::dispatchTickEvent(0.f);
    EXPECT_EQ(eval("ticks"), "[true]");
}

// Dispatching first makes the dispatcher create its touch and event objects, so the clean-up has
// something to release.
TEST_F(EventDispatcherTest, RestartReleasesObjectsAndRequeuesTheHook) {
    eval("jsb.onTouchStart = function(a) {}; jsb.onResize = function(e) {}");
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::BEGAN, 2));
    EventDispatcher::dispatchResizeEvent(1, 1);
    // Two cycles are needed: the first uses the hook queued by SetUp, and the second works only if
    // startVM() queued a new one through init().
    for (int cycle = 0; cycle < 2; ++cycle) {
        restartVM();
        EXPECT_TRUE(EventDispatcher::inited());
        eval("var got = []; jsb.onTouchStart = function(a) { got.push(a.length, a[1].identifier); }");
        EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::BEGAN, 2));
        EXPECT_EQ(eval("got"), "[2,1]");
    }
    // The hook queued by the last start runs at this cleanup.
    se::ScriptEngine::getInstance()->cleanup();
    EXPECT_FALSE(EventDispatcher::inited());
    EventDispatcher::dispatchTouchEvent(makeTouches(TouchEvent::Type::BEGAN, 1)); // engine down: dropped
    // Brings the engine and the dispatcher up again, since the fixture's TearDown cleans up both.
    startVM();
}

// Ids are consecutive, and listeners run in the order they were added. The first dispatch calls a,
// b and c; b removes itself and c removes a during that walk, so the second dispatch calls c
// alone, giving a, b, c, c.
TEST(EventDispatcherListeners, IdsOrderRemovalAndSelfRemoval) {
    std::vector<std::string> calls;
    const uint32_t a = EventDispatcher::addCustomEventListener("x", [&](const CustomEvent&) { calls.push_back("a"); });
    // Declared before the listener is made, because the lambda captures it by reference and reads
    // the id when it runs, after the assignment.
    uint32_t b = 0;
    b = EventDispatcher::addCustomEventListener("x", [&](const CustomEvent&) {
        calls.push_back("b");
        EventDispatcher::removeCustomEventListener("x", b); // itself, while running
    });
    const uint32_t c = EventDispatcher::addCustomEventListener("x", [&](const CustomEvent&) {
        calls.push_back("c");
        EventDispatcher::removeCustomEventListener("x", a); // another, during the walk
    });
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    CustomEvent event;
    event.name = "x";
    EventDispatcher::dispatchCustomEvent(event);
    EventDispatcher::dispatchCustomEvent(event);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "c"}));

    // An empty name, id 0 and an unknown name each match nothing. The next dispatch therefore
    // still reaches c and brings the count to 5; after the real removal the count stays there.
    EventDispatcher::removeCustomEventListener("", c);
    EventDispatcher::removeCustomEventListener("x", 0);
    EventDispatcher::removeCustomEventListener("nope", c);
    EventDispatcher::dispatchCustomEvent(event);
    EXPECT_EQ(calls.size(), 5u);
    EventDispatcher::removeCustomEventListener("x", c);
    EventDispatcher::dispatchCustomEvent(event);
    EXPECT_EQ(calls.size(), 5u);
}

TEST(EventDispatcherListeners, PauseListenersRunWithoutScriptEngine) {
    int paused = 0;
    int resumed = 0;
    const uint32_t p = EventDispatcher::addCustomEventListener("event_on_pause", [&](const CustomEvent&) { ++paused; });
    const uint32_t r = EventDispatcher::addCustomEventListener("event_on_resume", [&](const CustomEvent&) { ++resumed; });
    EventDispatcher::dispatchOnPauseEvent();
    EventDispatcher::dispatchOnResumeEvent();
    EventDispatcher::dispatchOnPauseEvent();
    EXPECT_EQ(paused, 2);
    EXPECT_EQ(resumed, 1);
    // The lambdas refer to local variables of this test, so leaving them registered would let a
    // later pause or resume write through dangling references.
    EventDispatcher::removeCustomEventListener("event_on_pause", p);
    EventDispatcher::removeCustomEventListener("event_on_resume", r);
}

} // namespace
