/*
 * Implements a tree in which parents own their children through shared pointers and children point
 * back with a raw pointer; the order of _subviews is the stacking order, last in front. hitTest()
 * finds the view under a touch for a caller to pass to touchUpInside(), while tap() and type()
 * check isReachable() themselves. Changes to what is drawn end in changed(), which raises the
 * version up to the root. Removal and the tap and pan actions hold the view in a local shared
 * pointer, so a view must be owned by a shared_ptr.
 */
#include "shim/uikit/View.h"

#include <algorithm>

namespace shim {

namespace {

// A system button's title: the platform's tint blue at its button font size.
constexpr Color kTintColor{0, 122 / 255.0, 1, 1};
constexpr double kButtonFontSize = 15;

// The length of the last UTF-8 sequence of a non-empty text.
size_t lastCodePointLength(const std::string& text) {
    size_t start = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx; stepping back over them stops at the lead
    // byte. For C3 A9 the length is 2.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return text.size() - start;
}

} // namespace

View::View(Kind kind, const Rect& frame) : _kind(kind), _frame(frame), _interaction(kind != Kind::Label) {
    if (kind == Kind::Button) {
        _textColor = kTintColor;
        _fontSize = kButtonFontSize;
        _alignment = TextAlignment::Center;
    }
}

std::shared_ptr<View> View::make(Kind kind, const Rect& frame) { return std::make_shared<View>(kind, frame); }

// Walks the raw superview links, so a change counts only for the ancestors the view has at that
// moment. Callers therefore relink first and count afterwards.
void View::changed() {
    for (View* view = this; view != nullptr; view = view->_superview) {
        ++view->_treeVersion;
    }
}

void View::setFont(double size, FontWeight weight) {
    _fontSize = size;
    _fontWeight = weight;
    changed();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, _subviews.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    if (view == nullptr || view.get() == this) {
        return;
    }
    // The argument may refer to an element of the old superview's own list, which the detach
    // erases; the copy keeps both the pointer and the view valid.
    std::shared_ptr<View> keep = view;
    // Detaching comes before the index is clamped, so within one superview the index counts the
    // remaining siblings: moving the first of three to index 3 finds two left and appends. It also
    // skips the hook, which then runs once per move.
    keep->detachFromSuperview();
    keep->_superview = this;
    _subviews.insert(_subviews.begin() + static_cast<std::ptrdiff_t>(std::min(index, _subviews.size())), keep);
    changed();
    keep->didMoveToSuperview();
}

void View::removeFromSuperview() {
    if (_superview == nullptr) {
        return;
    }
    // The superview may hold the last reference: keep this view alive until the call returns.
    std::shared_ptr<View> self = shared_from_this();
    detachFromSuperview();
    didMoveToSuperview();
}

void View::detachFromSuperview() {
    View* parent = _superview;
    if (parent == nullptr) {
        return;
    }
    std::shared_ptr<View> self = shared_from_this();
    // Cleared before the erase, so the link never points to a parent that no longer lists this
    // view. The parent's count is raised directly, because changed() on this view can no longer
    // reach it.
    _superview = nullptr;
    auto& siblings = parent->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent->changed();
}

bool View::isInWindow() const {
    for (const View* view = this; view != nullptr; view = view->_superview) {
        if (view->isWindow()) {
            return true;
        }
    }
    return false;
}

Point View::center() const {
    return {_frame.origin.x + _frame.size.width / 2, _frame.origin.y + _frame.size.height / 2};
}

void View::setCenter(const Point& center) {
    _frame.origin = {center.x - _frame.size.width / 2, center.y - _frame.size.height / 2};
    changed();
}

const std::string& View::text() const {
    return (_kind == Kind::Button && _selected && !_selectedTitle.empty()) ? _selectedTitle : _text;
}

// A composition in progress is dropped, not committed. The version rises only for views that were
// editing or composing, but the walk goes on through the whole subtree either way.
void View::endEditing() {
    if (_editing || !_markedText.empty()) {
        _editing = false;
        _markedText.clear();
        changed();
    }
    for (const auto& child : _subviews) {
        child->endEditing();
    }
}

bool View::beginEditing() {
    if (_kind != Kind::TextField) {
        return false;
    }
    _editing = true;
    changed();
    return true;
}

bool View::insertText(const std::string& text) {
    if (_kind != Kind::TextField || !_editing) {
        return false;
    }
    _markedText.clear();
    _text += text;
    changed();
    return true;
}

bool View::setMarkedText(const std::string& text) {
    if (_kind != Kind::TextField || !_editing) {
        return false;
    }
    _markedText = text;
    changed();
    return true;
}

bool View::deleteBackward() {
    if (_kind != Kind::TextField || !_editing || !_markedText.empty()) {
        return false;
    }
    // An empty field still returns true: the key was handled, though nothing changed. Otherwise
    // one code point goes, so a combining mark is removed without its base letter.
    if (!_text.empty()) {
        _text.erase(_text.size() - lastCodePointLength(_text));
        changed();
    }
    return true;
}

bool View::coveredInSuperview() const {
    if (_superview == nullptr) {
        return false;
    }
    // The centre is in the superview's space, the same space as the siblings' frames, so no
    // conversion is needed.
    Point c = center();
    const auto& siblings = _superview->_subviews;
    auto self = std::find_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; });
    // Only later siblings are drawn above this view. One that is hidden, nearly transparent or
    // takes no touches does not cover it.
    for (auto above = self + 1; above < siblings.end(); ++above) {
        const View& other = **above;
        if (rectContainsPoint(other._frame, c) && !other._hidden && other._alpha > 0.01 && other.isUserInteractionEnabled()) {
            return true;
        }
    }
    return false;
}

bool View::isReachable() const {
    if (!isInWindow()) {
        return false;
    }
    // Each ancestor is tested at its own centre against its own siblings, so a dialog over a
    // container blocks the controls inside it, even those whose own siblings leave them free.
    for (const View* view = this; view != nullptr; view = view->_superview) {
        if (view->_hidden || view->_alpha <= 0.01 || view->coveredInSuperview()) {
            return false;
        }
    }
    return true;
}

bool View::pan(PanState state, const Point& location) {
    if (!_panAction) {
        return false;
    }
    // The action may remove this view from the tree: keep it alive until the action returns.
    std::shared_ptr<View> self = shared_from_this();
    // A copy is run, so the action may replace or clear the recogniser while it is executing.
    PanAction action = _panAction;
    action(state, location);
    return true;
}

void View::setLeftView(const std::shared_ptr<View>& view) {
    if (std::shared_ptr<View> old = _leftView.lock()) {
        old->removeFromSuperview();
    }
    // Held weakly: the subview list is the owner, and removing the view elsewhere lets it go. A
    // null view just clears the slot, since addSubview() ignores null.
    _leftView = view;
    addSubview(view);
}

double View::leftViewWidth() const {
    std::shared_ptr<View> left = _leftView.lock();
    // The view may have been moved to another superview since, so it counts only while it is still
    // a child here. At x = 8 and 20 wide it gives 28.
    return left != nullptr && left->superview() == this ? left->_frame.origin.x + left->_frame.size.width : 0;
}

bool View::tap() { return isReachable() && touchUpInside(); }

bool View::touchUpInside() {
    if (_kind != Kind::Button && _kind != Kind::Switch) {
        return false;
    }
    // The action may remove this view from the tree: keep it alive until the action returns.
    std::shared_ptr<View> self = shared_from_this();
    // The switch flips before its action runs, so the action reads the new state.
    if (_kind == Kind::Switch) {
        setOn(!_on);
    }
    if (std::function<void()> action = _action) {
        action();
    }
    return true;
}

View* View::hitTest(const Point& point) {
    // The frame test comes before the subviews are asked, so a part of a subview that sticks out
    // of its parent gets no touches.
    if (_hidden || _alpha <= 0.01 || !isUserInteractionEnabled() || !rectContainsPoint(_frame, point)) {
        return nullptr;
    }
    // Subviews expect points in this view's space: with the origin at (10, 20), the point (15, 50)
    // becomes (5, 30).
    const Point local{point.x - _frame.origin.x, point.y - _frame.origin.y};
    // A subview may go away while another is asked: walk a copy.
    const std::vector<std::shared_ptr<View>> children = _subviews;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (View* hit = (*it)->hitTest(local)) {
            return hit;
        }
    }
    return this;
}

Rect View::frameInRoot() const {
    Rect rect = _frame;
    // Stops before the topmost view, whose own origin is not part of its inner space. A view at
    // (10, 20) in a container at (5, 5) below the root gives (15, 25).
    for (const View* view = _superview; view != nullptr && view->_superview != nullptr; view = view->_superview) {
        rect.origin.x += view->_frame.origin.x;
        rect.origin.y += view->_frame.origin.y;
    }
    return rect;
}

bool View::type(const std::string& text) {
    if (!isReachable() || _kind != Kind::TextField) {
        return false;
    }
    _editing = true;
    // Replaces the whole text, unlike insertText(), which appends, and starts editing by itself.
    _text = text;
    changed();
    return true;
}

View* View::findView(const std::function<bool(const View&)>& match) {
    if (match(*this)) {
        return this;
    }
    // The view itself is tested before its subviews, so a matching container wins over a match
    // inside it.
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        if (View* found = (*it)->findView(match)) {
            return found;
        }
    }
    return nullptr;
}

View* View::findByIdentifier(const std::string& identifier) {
    return findView([&](const View& v) { return v._identifier == identifier; });
}

View* View::findByText(const std::string& text) {
    return findView([&](const View& v) { return v.text() == text; });
}

View* View::findByTag(int tag) {
    return findView([&](const View& v) { return v._tag == tag; });
}

// Subviews are visited in stored order, back to front, so with several matches the first entry can
// differ from what findView() returns. The pointers do not own the views.
std::vector<View*> View::findAll(const std::function<bool(const View&)>& match) {
    std::vector<View*> found;
    if (match(*this)) {
        found.push_back(this);
    }
    for (const auto& child : _subviews) {
        std::vector<View*> below = child->findAll(match);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

} // namespace shim
