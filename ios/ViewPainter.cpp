/*
 * A view tree is painted depth first: the origin moves to the view, its background, image and the
 * content of its kind are drawn, and then its subviews, later ones over earlier ones. For views
 * drawn this way, cairo_save and cairo_restore enclose the work, so offset, clip and alpha do not
 * reach siblings. Colour and line width stay set between helpers, so each sets what it needs
 * before it draws. Text goes through TextPainter, whose returned rectangle places the caret.
 */
#include "ios/ViewPainter.h"

#include "ios/TextPainter.h"
#include "shim/uikit/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Kind = shim::View::Kind;

// The platform's control colours.
constexpr shim::Color kTint{0, 122 / 255.0, 1, 1};
constexpr shim::Color kPlaceholder{0, 0, 0.1, 0.22};
constexpr shim::Color kFieldBorder{0.8, 0.8, 0.8, 1};
constexpr shim::Color kSwitchOn{52 / 255.0, 199 / 255.0, 89 / 255.0, 1};
constexpr shim::Color kSwitchTrackOff{0.9, 0.9, 0.92, 1};
constexpr shim::Color kWhite{1, 1, 1, 1};
// Text inside a field starts this far from its left edge when it has a border.
constexpr double kFieldInset = 7;

void setColor(cairo_t* cr, const shim::Color& color) { cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a); }

// Any weight other than medium or bold is drawn as regular, 400.
int weightOf(shim::View::FontWeight weight) {
    switch (weight) {
    case shim::View::FontWeight::Medium: return 500;
    case shim::View::FontWeight::Bold: return 700;
    default: return 400;
    }
}

// Wrapping and top alignment keep their defaults here, so a field's text is one line centred
// vertically; paintTitle turns wrapping on for itself.
TextStyle textStyle(const shim::View& view, const shim::Color& color) {
    TextStyle style;
    style.size = view.fontSize();
    style.weight = weightOf(view.fontWeight());
    style.color = color;
    style.centred = view.textAlignment() == shim::View::TextAlignment::Center;
    return style;
}

// What a secure field shows: one dot per character.
std::string masked(const std::string& text) {
    std::string dots;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and add no dot, so the two bytes
        // C3 A9 of one accented letter give a single dot.
        if ((c & 0xC0) != 0x80) {
            dots += "\u2022";
        }
    }
    return dots;
}

// Lets unique_ptr release a surface through Cairo, on the early returns too.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

} // namespace

// Leaves the shape as the current path for the caller to fill, stroke or clip.
void ViewPainter::roundedRect(cairo_t* cr, const shim::Rect& rect, double radius) {
    const double x = rect.origin.x;
    const double y = rect.origin.y;
    const double w = rect.size.width;
    const double h = rect.size.height;
    // The radius is held to half the shorter side so that the corners cannot overlap: 15 on a 40
    // by 20 rectangle becomes 10, giving round ends.
    const double r = std::min({radius, w / 2, h / 2});
    cairo_new_path(cr);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Cairo joins each arc to the end of the one before with a straight line, which makes the
    // right, bottom and left sides; closing the path adds the top. With y pointing down, the
    // angles run clockwise from the top right corner.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void ViewPainter::clearPixels(cairo_t* cr, const shim::Rect& rect) {
    double left = rect.origin.x;
    double top = rect.origin.y;
    double right = rect.origin.x + rect.size.width;
    double bottom = rect.origin.y + rect.size.height;
    // Both corners are taken to device pixels, because rounding has to happen in the surface's
    // grid and not in points.
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    // The web view places its page the same way, so no pixel of the hole is left half cut.
    const shim::Rect pixels = shim::pixelAligned({{left, top}, {right - left, bottom - top}});
    // The identity matrix lets the rectangle be given in pixels, and the clear operator erases
    // whatever the source colour is. Both must be undone, or later drawing would be misplaced and
    // would erase too.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, pixels.origin.x, pixels.origin.y, pixels.size.width, pixels.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ViewPainter::fill(cairo_t* cr, const shim::Rect& rect, double radius, const shim::Color& color) {
    // A fully transparent colour draws nothing, which is how views without a background pass
    // through here.
    if (color.a <= 0) {
        return;
    }
    roundedRect(cr, rect, radius);
    setColor(cr, color);
    cairo_fill(cr);
}

void ViewPainter::paint(cairo_t* cr, const shim::View& view) {
    if (view.isHidden() || view.alpha() <= 0.01) {
        return;
    }
    // The hole uses the frame in the superview's space, so it is made before the origin moves to
    // the view. Neither content nor subviews are drawn for a web view.
    if (view.kind() == Kind::WebView) {
        clearPixels(cr, view.frame());
        return;
    }
    const shim::Rect& frame = view.frame();
    const shim::Rect bounds{{0, 0}, frame.size};
    const bool translucent = view.alpha() < 1;
    cairo_save(cr);
    cairo_translate(cr, frame.origin.x, frame.origin.y);
    // The subtree is drawn opaque into a group and laid down once with the view's alpha. Applying
    // alpha to each piece instead would let a background show through the label over it.
    if (translucent) {
        cairo_push_group(cr);
    }
    paintContent(cr, view, bounds);
    // The clip is set after the view's own content, so it bounds the subviews alone. It ends with
    // the group or with the restore below.
    if (view.clipsToBounds()) {
        roundedRect(cr, bounds, view.cornerRadius());
        cairo_clip(cr);
    }
    for (const auto& child : view.subviews()) {
        paint(cr, *child);
    }
    if (translucent) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, view.alpha());
    }
    cairo_restore(cr);
}

// The order is the stacking: background, then image, then text or control on top.
void ViewPainter::paintContent(cairo_t* cr, const shim::View& view, const shim::Rect& bounds) {
    fill(cr, bounds, view.cornerRadius(), view.backgroundColor());
    paintImage(cr, view, bounds);
    switch (view.kind()) {
    case Kind::Label:
    case Kind::Button: paintTitle(cr, view, bounds); break;
    case Kind::TextField: paintField(cr, view, bounds); break;
    case Kind::Switch: paintSwitch(cr, view, bounds); break;
    default: break;
    }
}

void ViewPainter::paintTitle(cairo_t* cr, const shim::View& view, const shim::Rect& bounds) {
    TextStyle style = textStyle(view, view.textColor());
    style.wrap = true;
    TextPainter::draw(cr, view.text(), bounds, style);
}

// Draws the border, then either the placeholder or the text with its caret, in a box narrowed by
// the insets.
void ViewPainter::paintField(cairo_t* cr, const shim::View& view, const shim::Rect& bounds) {
    double inset = 0;
    if (view.borderStyle() == shim::View::BorderStyle::RoundedRect) {
        fill(cr, bounds, 5, kWhite);
        // A stroke lies half on each side of its path, so a path half a point inside keeps the
        // line whole: at width 200 it runs from 0.5 to 199.5 and covers 0 to 200.
        roundedRect(cr, {{0.5, 0.5}, {bounds.size.width - 1, bounds.size.height - 1}}, 5);
        setColor(cr, kFieldBorder);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        inset = kFieldInset;
    } else if (view.borderStyle() == shim::View::BorderStyle::Line) {
        cairo_rectangle(cr, 0.5, 0.5, bounds.size.width - 1, bounds.size.height - 1);
        setColor(cr, {0, 0, 0, 1});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        inset = kFieldInset;
    }
    // A left view (an icon) pushes the text to its right.
    const double left = std::max(inset, view.leftViewWidth());
    const shim::Rect box{{left, 0}, {std::max(0.0, bounds.size.width - left - inset), bounds.size.height}};
    const std::string shown = (view.isSecureTextEntry() ? masked(view.text()) : view.text()) + view.markedText();
    // An empty field that is being edited skips the placeholder and goes on, since drawing the
    // empty text still yields the caret's place.
    if (shown.empty() && !view.isEditing()) {
        TextPainter::draw(cr, view.placeholder(), box, textStyle(view, kPlaceholder));
        return;
    }
    // The composition is appended last, so its length in bytes is exactly the tail to underline.
    const shim::Rect caret = TextPainter::draw(cr, shown, box, textStyle(view, view.textColor()), view.markedText().size());
    if (view.isEditing()) {
        cairo_rectangle(cr, caret.origin.x, caret.origin.y, caret.size.width, caret.size.height);
        setColor(cr, kTint);
        cairo_fill(cr);
    }
}

void ViewPainter::paintSwitch(cairo_t* cr, const shim::View& view, const shim::Rect& bounds) {
    // The platform's switch: a 51 × 31 track with a round knob, at the view's top left.
    const shim::Rect track{{0, 0}, {std::min(51.0, bounds.size.width), std::min(31.0, bounds.size.height)}};
    // At full size the radius is 15.5 and the knob 13.5, leaving a 2 point rim. The knob's centre
    // is at x = 15.5 when off and 51 - 15.5 = 35.5 when on.
    const double radius = track.size.height / 2;
    fill(cr, track, radius, view.isOn() ? kSwitchOn : kSwitchTrackOff);
    const double knob = radius - 2;
    const double cx = view.isOn() ? track.size.width - radius : radius;
    cairo_new_path(cr);
    cairo_arc(cr, cx, radius, knob, 0, 2 * M_PI);
    setColor(cr, kWhite);
    // Preserving the path lets the same circle be stroked with the faint outline.
    cairo_fill_preserve(cr);
    setColor(cr, {0, 0, 0, 0.15});
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

// Reads the PNG at each paint and stretches it to the bounds without keeping its proportions: 100
// by 50 pixels in a 50 by 50 view are scaled by 0.5 and 1.
void ViewPainter::paintImage(cairo_t* cr, const shim::View& view, const shim::Rect& bounds) {
    if (view.imagePath().empty()) {
        return;
    }
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(cairo_image_surface_create_from_png(view.imagePath().c_str()));
    const int width = cairo_image_surface_get_width(image.get());
    const int height = cairo_image_surface_get_height(image.get());
    // Cairo reports a missing or broken file through the surface's status, not with a null
    // pointer. The size check also keeps the divisions below from dividing by zero.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_scale(cr, bounds.size.width / width, bounds.size.height / height);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}
