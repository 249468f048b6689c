#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/coregraphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shim {

// A view: frame (points, in the superview's space), hierarchy, visibility, tag, an
// accessibility-style identifier, the state of the control it stands for (label or field text,
// placeholder, switch, selected button) and how it looks (colours, font, corner radius, image).
// Headless, tests find views, type into fields, toggle switches and tap buttons; a tap reaches a
// control only when it is on screen and no view above it covers its centre. A window's renderer
// draws the tree and routes real touches through hitTest. Main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    enum class Kind { Plain, Label, TextField, Button, Switch, WebView };
    enum class TextAlignment { Left, Center };
    enum class BorderStyle { None, Line, RoundedRect };
    enum class FontWeight { Regular, Medium, Bold };
    enum class PanState { Began, Changed, Ended, Cancelled };
    // A drag recogniser's action, with the touch location in the superview's space.
    using PanAction = std::function<void(PanState state, const Point& location)>;

    static std::shared_ptr<View> make(Kind kind, const Rect& frame);
    View(Kind kind, const Rect& frame);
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
    void setFrame(const Rect& frame) { _frame = frame; changed(); }
    Point center() const;
    void setCenter(const Point& center);
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; changed(); }
    double alpha() const { return _alpha; }
    void setAlpha(double alpha) { _alpha = alpha; changed(); }
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(const std::string& identifier) { _identifier = identifier; }
    // Labels and image views take touches only when asked; other views do unless told not to.
    bool isUserInteractionEnabled() const { return _interaction; }
    void setUserInteractionEnabled(bool enabled) { _interaction = enabled; }

    // Looks. A transparent background draws nothing; text colour is the label's or field's text
    // or the button's title; an image (a PNG file) fills the frame.
    const Color& backgroundColor() const { return _background; }
    void setBackgroundColor(const Color& color) { _background = color; changed(); }
    const Color& textColor() const { return _textColor; }
    void setTextColor(const Color& color) { _textColor = color; changed(); }
    double fontSize() const { return _fontSize; }
    FontWeight fontWeight() const { return _fontWeight; }
    void setFont(double size, FontWeight weight = FontWeight::Regular);
    TextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(TextAlignment alignment) { _alignment = alignment; changed(); }
    double cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(double radius) { _cornerRadius = radius; changed(); }
    bool clipsToBounds() const { return _clips; }
    void setClipsToBounds(bool clips) { _clips = clips; changed(); }
    BorderStyle borderStyle() const { return _border; }
    void setBorderStyle(BorderStyle border) { _border = border; changed(); }
    const std::string& imagePath() const { return _imagePath; }
    void setImagePath(const std::string& path) { _imagePath = path; changed(); }
    // Fields: a view shown at the left at all times (added as a subview); the text starts where
    // it ends.
    void setLeftView(const std::shared_ptr<View>& view);
    double leftViewWidth() const;

    // Counts every change to this view or any view below it, so a renderer knows when to draw
    // the tree again. Moves count for the old and the new superview.
    uint64_t treeVersion() const { return _treeVersion; }

    // The label's text, the field's text or the button's current title.
    const std::string& text() const;
    void setText(const std::string& text) { _text = text; changed(); }
    // Buttons: the title shown while selected (empty: the normal title).
    void setSelectedTitle(const std::string& title) { _selectedTitle = title; changed(); }
    const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder) { _placeholder = placeholder; changed(); }
    bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure) { _secure = secure; changed(); }
    bool isOn() const { return _on; }
    void setOn(bool on) { _on = on; changed(); }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; changed(); }
    bool isEditing() const { return _editing; }
    // Ends editing in this view and every view below it (lowers the keyboard).
    void endEditing();

    // Keyboard entry into a field that is editing: committed text, the input method's
    // composition in progress (shown, not yet part of the text; empty ends it), and the
    // backspace key (removes the last character; ignored while composing). False when the view
    // is no field or is not editing.
    bool beginEditing();
    bool insertText(const std::string& text);
    bool setMarkedText(const std::string& text);
    bool deleteBackward();
    const std::string& markedText() const { return _markedText; }

    // Buttons and switches: what a tap runs (touch-up-inside, value changed).
    void setAction(std::function<void()> action) { _action = std::move(action); }
    // A drag recogniser on this view: a touch that begins on it (or on a view below it) and
    // moves is a drag rather than a tap. Empty removes it.
    void setPanAction(PanAction action) { _panAction = std::move(action); }
    bool hasPanAction() const { return static_cast<bool>(_panAction); }
    // Runs the drag recogniser's action; false when the view has none.
    bool pan(PanState state, const Point& location);

    // User actions. tap(): a button runs its action, a switch flips and runs its action. False
    // (nothing done) when the view is not reachable. type(): a field gets the text as typed.
    bool tap();
    bool type(const std::string& text);
    bool isReachable() const;
    // A finger lifted on this view: a button runs its action, a switch flips; false for other
    // kinds. Unlike tap(), it does not ask whether the view is reachable: hitTest found it.
    bool touchUpInside();

    // The deepest view under `point` (in the superview's space) that takes touches: shown, not
    // transparent (alpha above 0.01) and taking user interaction; subviews front-most first.
    // A view that does not take touches hides its subviews from touches too. Null when none.
    View* hitTest(const Point& point);
    // This view's frame in the space of its topmost superview.
    Rect frameInRoot() const;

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
    // Counts a change here for this view and every superview.
    void changed();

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
    std::string _markedText;
    std::function<void()> _action;
    PanAction _panAction;
    bool _interaction;
    std::weak_ptr<View> _leftView;
    Color _background;
    Color _textColor{0, 0, 0, 1};
    double _fontSize = 17;
    FontWeight _fontWeight = FontWeight::Regular;
    TextAlignment _alignment = TextAlignment::Left;
    double _cornerRadius = 0;
    bool _clips = false;
    BorderStyle _border = BorderStyle::None;
    std::string _imagePath;
    uint64_t _treeVersion = 0;
};

} // namespace shim
