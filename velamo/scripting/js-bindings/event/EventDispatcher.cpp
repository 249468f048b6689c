/*
 * Carries native events to script functions looked up by name and to native listeners registered
 * under an event name. Script handlers come from the jsb object at each call, except the tick
 * handler, which is taken from the global object and cached. Event objects given to script are
 * rooted, reused between calls and released in destroy(), which init() hooks to run before engine
 * cleanup. Native listeners live in linked lists walked by dispatchCustomEvent and need no script
 * engine.
 */
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <cassert>
#include <chrono>
#include <memory>

namespace velamo {

bool EventDispatcher::_inited = false;
// Maps an event name to the head of a singly linked list in order of registration; a list left
// empty loses its entry.
std::unordered_map<std::string, EventDispatcher::Node*> EventDispatcher::_listeners;

namespace {

se::Value _tickVal;
std::vector<se::Object*> _jsTouchObjPool;
se::Object* _jsTouchObjArray = nullptr;
se::Object* _jsResizeEventObj = nullptr;
se::Object* _jsOrientationEventObj = nullptr;
EventDispatcher::TickClock _tickClock;

// Dispatches in progress; removals during them only mark nodes, which are freed when the
// outermost dispatch ends, so no walk ever reaches a deleted node or a listener freed mid-call.
int _dispatchDepth = 0;
bool _removalPending = false;

bool scriptEngineValid() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    return engine != nullptr && engine->isValid();
}

se::Object* createRootedObject(bool array) {
    se::Object* obj = array ? se::Object::createArrayObject(0) : se::Object::createPlainObject();
    obj->root();
    return obj;
}

// Takes the pointer by reference to null it, so a second call does nothing and the dispatch
// functions create a fresh object after destroy().
void releaseRootedObject(se::Object*& obj) {
    if (obj != nullptr) {
        obj->unroot();
        obj->decRef();
        obj = nullptr;
    }
}

// The jsb property `name` in *func when it is an object (and a function, if required). The
// value holds the object's reference for the duration of the call.
bool jsbFunction(const char* name, bool requireFunction, se::Value* func) {
    if (__jsbObj == nullptr || !__jsbObj->getProperty(name, func) || !func->isObject()) {
        return false;
    }
    return !requireFunction || func->toObject()->isFunction();
}

const char* touchFunctionName(TouchEvent::Type type) {
    switch (type) {
    case TouchEvent::Type::BEGAN:
        return "onTouchStart";
    case TouchEvent::Type::MOVED:
        return "onTouchMove";
    case TouchEvent::Type::ENDED:
        return "onTouchEnd";
    case TouchEvent::Type::CANCELLED:
        return "onTouchCancel";
    default:
        return nullptr;
    }
}

void fillTouchObjects(const TouchEvent& touchEvent) {
    const size_t count = touchEvent.touches.size();
    // Setting length cuts off entries left by an earlier event: after three touches, an event with
    // one touch sets length to 1, while the pool keeps three objects for later use.
    _jsTouchObjArray->setProperty("length", se::Value(static_cast<uint32_t>(count)));
    while (_jsTouchObjPool.size() < count) {
        _jsTouchObjPool.push_back(createRootedObject(false));
    }
    for (size_t i = 0; i < count; ++i) {
        const TouchInfo& touch = touchEvent.touches[i];
        se::Object* obj = _jsTouchObjPool[i];
        obj->setProperty("identifier", se::Value(touch.index));
        obj->setProperty("clientX", se::Value(touch.x));
        obj->setProperty("clientY", se::Value(touch.y));
        obj->setProperty("pageX", se::Value(touch.x));
        obj->setProperty("pageY", se::Value(touch.y));
        _jsTouchObjArray->setArrayElement(static_cast<uint32_t>(i), se::Value(obj));
    }
}

// Calls `obj` with one object argument; failures are reported by the engine.
void callWith(se::Object* func, se::Object* arg) {
    se::ValueArray args;
    args.push_back(se::Value(arg));
    func->call(args, nullptr);
}

// Counts whole microseconds before scaling, which keeps fractions of a millisecond: 1234567
// microseconds become about 1234.567.
double millisecondsSinceEngineStart(se::ScriptEngine* engine) {
    const auto elapsed = std::chrono::steady_clock::now() - engine->getStartTime();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * 0.001;
}

// Deletes nodes, so it must run only while no dispatch is walking a list. The link pointer moves
// forward only past a kept node: with A, B, C and B marked, A's link is redirected to C, which is
// examined next.
void freeRemovedNodes(std::unordered_map<std::string, EventDispatcher::Node*>& listeners) {
    for (auto it = listeners.begin(); it != listeners.end();) {
        EventDispatcher::Node** link = &it->second;
        while (*link != nullptr) {
            EventDispatcher::Node* node = *link;
            if (node->listenerID == 0) {
                *link = node->next;
                delete node;
            } else {
                link = &node->next;
            }
        }
        it = it->second == nullptr ? listeners.erase(it) : std::next(it);
    }
}

} // namespace

void EventDispatcher::init() {
    _inited = true;
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { EventDispatcher::destroy(); });
}

// Releases only what belongs to the script engine; native listeners and the tick clock stay
// registered.
void EventDispatcher::destroy() {
    for (se::Object*& obj : _jsTouchObjPool) {
        releaseRootedObject(obj);
    }
    _jsTouchObjPool.clear();
    releaseRootedObject(_jsTouchObjArray);
    releaseRootedObject(_jsResizeEventObj);
    releaseRootedObject(_jsOrientationEventObj);
    _inited = false;
    _tickVal.setUndefined();
}

void EventDispatcher::dispatchTouchEvent(const TouchEvent& touchEvent) {
    if (!scriptEngineValid()) {
        return;
    }
    assert(_inited);
    const char* funcName = touchFunctionName(touchEvent.type);
    assert(funcName != nullptr);
    // With NDEBUG the assert disappears, so this test is what stops an unknown touch type from
    // reaching the property lookup with a null name.
    if (funcName == nullptr) {
        return;
    }
    se::AutoHandleScope scope;
    if (_jsTouchObjArray == nullptr) {
        _jsTouchObjArray = createRootedObject(true);
    }
    fillTouchObjects(touchEvent);
    // A non-callable object is still called, so that the engine reports the failure.
    se::Value func;
    if (jsbFunction(funcName, false, &func)) {
        callWith(func.toObject(), _jsTouchObjArray);
    }
}

// The passed delta is ignored: script receives a running time in milliseconds, from the clock
// given to setTickClock or, with none set, counted from the engine's start time.
void EventDispatcher::dispatchTickEvent(float /*dt*/) {
    if (!scriptEngineValid()) {
        return;
    }
    se::AutoHandleScope scope;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Searches at each tick until gameTick is an object, then keeps it, so a later reassignment by
    // script goes unnoticed until destroy() clears the cache.
    if (_tickVal.isUndefined()) {
        se::Value found;
        engine->getGlobalObject()->getProperty("gameTick", &found);
        if (found.isObject()) {
            _tickVal.setObject(found.toObject(), true);
        }
    }
    const double ms = _tickClock ? _tickClock() : millisecondsSinceEngineStart(engine);
    if (_tickVal.isObject()) {
        se::ValueArray args;
        args.push_back(se::Value(ms));
        _tickVal.toObject()->call(args, nullptr);
    }
}

void EventDispatcher::setTickClock(TickClock clock) { _tickClock = std::move(clock); }

void EventDispatcher::dispatchResizeEvent(int width, int height) {
    if (!scriptEngineValid()) {
        return;
    }
    assert(_inited);
    se::AutoHandleScope scope;
    if (_jsResizeEventObj == nullptr) {
        _jsResizeEventObj = createRootedObject(false);
    }
    se::Value func;
    if (jsbFunction("onResize", true, &func)) {
        _jsResizeEventObj->setProperty("width", se::Value(static_cast<int32_t>(width)));
        _jsResizeEventObj->setProperty("height", se::Value(static_cast<int32_t>(height)));
        callWith(func.toObject(), _jsResizeEventObj);
    }
}

void EventDispatcher::dispatchOrientationChangeEvent(int rotation) {
    if (!scriptEngineValid()) {
        return;
    }
    assert(_inited);
    se::AutoHandleScope scope;
    // Created on the first event even if no handler exists, then reused with a new rotation each
    // time.
    if (_jsOrientationEventObj == nullptr) {
        _jsOrientationEventObj = createRootedObject(false);
    }
    se::Value func;
    if (jsbFunction("onOrientationChanged", true, &func)) {
        _jsOrientationEventObj->setProperty("rotation", se::Value(static_cast<int32_t>(rotation)));
        callWith(func.toObject(), _jsOrientationEventObj);
    }
}

void dispatchEnterBackgroundOrForegroundEvent(const char* funcName) {
    if (!scriptEngineValid()) {
        return;
    }
    assert(EventDispatcher::inited());
    se::AutoHandleScope scope;
    se::Value func;
    if (jsbFunction(funcName, true, &func)) {
        func.toObject()->call(se::EmptyValueArray, nullptr);
    }
}

// Native listeners run first, and run even when the script engine is invalid, as only the second
// step checks it.
void EventDispatcher::dispatchOnPauseEvent() {
    CustomEvent event;
    event.name = "event_on_pause";
    dispatchCustomEvent(event);
    dispatchEnterBackgroundOrForegroundEvent("onPause");
}

void EventDispatcher::dispatchOnResumeEvent() {
    CustomEvent event;
    event.name = "event_on_resume";
    dispatchCustomEvent(event);
    dispatchEnterBackgroundOrForegroundEvent("onResume");
}

uint32_t EventDispatcher::addCustomEventListener(const std::string& eventName, const Listener& listener) {
    static uint32_t __listenerIDCounter = 0;
    uint32_t listenerID = ++__listenerIDCounter;
    // Zero marks a removed node and is rejected by removeCustomEventListener, so when the counter
    // wraps from 4294967295 to 0 the listener gets 1 instead.
    if (listenerID == 0) {
        listenerID = 1;
    }
    auto node = std::make_unique<Node>();
    node->listener = listener;
    node->listenerID = listenerID;
    Node*& head = _listeners[eventName];
    Node** link = &head;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = node.release(); // the list owns its nodes; removeCustomEventListener frees them
    return listenerID;
}

void EventDispatcher::removeCustomEventListener(const std::string& eventName, uint32_t listenerID) {
    if (eventName.empty() || listenerID == 0) {
        return;
    }
    auto it = _listeners.find(eventName);
    if (it == _listeners.end()) {
        return;
    }
    Node** link = &it->second;
    while (*link != nullptr && (*link)->listenerID != listenerID) {
        link = &(*link)->next;
    }
    Node* node = *link;
    if (node == nullptr) {
        return;
    }
    // The depth counts dispatches of every event name, so removal from a list that is not being
    // walked is deferred too. A marked node stays linked but is skipped: if A's callback removes B
    // behind it, B is not called and is freed when the outermost dispatch ends.
    if (_dispatchDepth > 0) {
        node->listenerID = 0;
        _removalPending = true;
        return;
    }
    *link = node->next;
    delete node;
    if (it->second == nullptr) {
        _listeners.erase(it);
    }
}

void EventDispatcher::dispatchCustomEvent(const CustomEvent& event) {
    auto it = _listeners.find(event.name);
    if (it == _listeners.end()) {
        return;
    }
    ++_dispatchDepth;
    // The iterator serves only to fetch the head, because a listener may add an event name and
    // rehash the map, which invalidates iterators but leaves the nodes in place.
    for (Node* node = it->second; node != nullptr;) {
        Node* next = node->next; // a listener added by this call is not reached in this dispatch
        if (node->listenerID != 0) {
            node->listener(event);
        }
        node = next;
    }
    // A listener may dispatch another event. The inner call brings the depth from 2 to 1 and
    // leaves marked nodes alone; the outer one reaches 0 and sweeps.
    if (--_dispatchDepth == 0 && _removalPending) {
        _removalPending = false;
        freeRemovedNodes(_listeners);
    }
}

} // namespace velamo
