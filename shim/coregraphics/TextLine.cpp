#include "shim/coregraphics/TextLine.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextEngine.h"

#include <pango/pangocairo.h>

#include <climits>

namespace shim {

namespace {

struct AttrListUnref {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

// The space and the no-break space, in UTF-8.
bool spaceAt(const std::string& utf8, size_t index, size_t* length) {
    if (utf8[index] == ' ') {
        *length = 1;
        return true;
    }
    if (utf8.compare(index, 2, "\xc2\xa0") == 0) {
        *length = 2;
        return true;
    }
    return false;
}

// A browser shapes the words of a line one by one, so no kerning pair reaches across a space
// (Liberation Sans kerns "space T", for one). An attribute that changes nothing (a rise of 0) on
// every run of spaces still starts a new item there, and Pango shapes each item by itself. Cheap
// for any length: a shaping attribute per run (one font-features attribute each, say) would be
// compared with every other one on the item, and Pango applies only 32 features to an item.
void shapeWordsApart(PangoLayout* layout, const std::string& utf8) {
    std::unique_ptr<PangoAttrList, AttrListUnref> attributes;
    size_t index = 0;
    while (index < utf8.size()) {
        size_t length = 0;
        if (!spaceAt(utf8, index, &length)) {
            ++index;
            continue;
        }
        const size_t start = index;
        while (index < utf8.size() && spaceAt(utf8, index, &length)) {
            index += length;
        }
        if (!attributes) {
            attributes.reset(pango_attr_list_new());
        }
        PangoAttribute* apart = pango_attr_rise_new(0);
        apart->start_index = static_cast<guint>(start);
        apart->end_index = static_cast<guint>(index);
        pango_attr_list_insert(attributes.get(), apart);
    }
    if (attributes) {
        pango_layout_set_attributes(layout, attributes.get());
    }
}

// One line, as a browser's canvas lays it out: tabs and line breaks become spaces.
std::string asOneLine(const std::string& utf8) {
    std::string line = utf8;
    for (char& c : line) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

} // namespace

void TextLine::LayoutUnref::operator()(PangoLayout* layout) const {
    g_object_unref(layout);
}

TextLine::TextLine(const std::string& utf8, const Font& font)
    : _layout(pango_layout_new(TextEngine::instance().context())) {
    pango_layout_set_font_description(_layout.get(), font.description());
    // Pango rejects such text with a warning and draws replacement boxes instead.
    if (!utf8.empty() && utf8.size() <= INT_MAX &&
        g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        const std::string line = asOneLine(utf8);
        pango_layout_set_text(_layout.get(), line.data(), static_cast<int>(line.size()));
        shapeWordsApart(_layout.get(), line);
        _empty = false;
    }
}

TextLine::~TextLine() = default;

Size TextLine::size() const {
    if (_empty) {
        return {};
    }
    PangoRectangle logical;
    pango_layout_get_extents(_layout.get(), nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

} // namespace shim
