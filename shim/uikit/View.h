#pragma once

#include "shim/coregraphics/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shim {

// A headless view: frame (points, in the superview's space), hierarchy, visibility, tag, an
// accessibility-style identifier, and the state of the control it stands for (label or field
// text, placeholder, switch, selected button). Nothing is drawn. Tests find views, type into
// fields, toggle switches and tap buttons; a tap reaches a control only when it is on screen and
// no view above it covers its centre. Main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    enum class Kind { Plain, Label, TextField, Button, Switch, WebView };

    static std::shared_ptr<View> make(Kind kind, const Rect& frame);
    View(Kind kind, const Rect& frame) : _kind(kind), _frame(frame) {}
    virtual ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Kind kind() const { return _kind; }

    // Hierarchy. Adding a view takes it from its old superview; an index past the end appends.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void removeFromSuperview();
    View* superview() const { return _superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return _subviews; }
    // True when the view hangs (through its superviews) from a window.
    bool isInWindow() const;

    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    Point center() const;
    void setCenter(const Point& center);
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    double alpha() const { return _alpha; }
    void setAlpha(double alpha) { _alpha = alpha; }
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(const std::string& identifier) { _identifier = identifier; }
    // Labels take touches only when asked; other views always do.
    bool isUserInteractionEnabled() const { return _kind != Kind::Label; }

    // The label's text, the field's text or the button's current title.
    const std::string& text() const;
    void setText(const std::string& text) { _text = text; }
    // Buttons: the title shown while selected (empty: the normal title).
    void setSelectedTitle(const std::string& title) { _selectedTitle = title; }
    const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder) { _placeholder = placeholder; }
    bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure) { _secure = secure; }
    bool isOn() const { return _on; }
    void setOn(bool on) { _on = on; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; }
    bool isEditing() const { return _editing; }
    // Ends editing in this view and every view below it (lowers the keyboard).
    void endEditing();

    // Buttons and switches: what a tap runs (touch-up-inside, value changed).
    void setAction(std::function<void()> action) { _action = std::move(action); }

    // User actions. tap(): a button runs its action, a switch flips and runs its action. False
    // (nothing done) when the view is not reachable. type(): a field gets the text as typed.
    bool tap();
    bool type(const std::string& text);
    bool isReachable() const;

    // Depth-first search of this view and everything below it, front-most first; null when none.
    View* findView(const std::function<bool(const View&)>& match);
    View* findByIdentifier(const std::string& identifier);
    View* findByText(const std::string& text);
    View* findByTag(int tag);
    std::vector<View*> findAll(const std::function<bool(const View&)>& match);

protected:
    virtual bool isWindow() const { return false; }
    // Runs after the view entered a superview or left one (not between two when moved).
    virtual void didMoveToSuperview() {}

private:
    bool coveredInSuperview() const;
    void detachFromSuperview();

    Kind _kind;
    Rect _frame;
    View* _superview = nullptr;
    std::vector<std::shared_ptr<View>> _subviews;
    bool _hidden = false;
    double _alpha = 1.0;
    int _tag = 0;
    std::string _identifier;
    std::string _text;
    std::string _selectedTitle;
    std::string _placeholder;
    bool _secure = false;
    bool _on = false;
    bool _selected = false;
    bool _editing = false;
    std::function<void()> _action;
};

} // namespace shim
