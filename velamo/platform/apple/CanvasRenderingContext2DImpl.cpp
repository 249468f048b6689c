/*
 * Draws text, rectangles and line paths into an RGBA bitmap held in memory. recreateBuffer must
 * succeed before drawing has any effect, since it allocates the bitmap and creates the context
 * over it. Styles, font and path are kept in members and handed to the context at each draw,
 * between a save and a restore of its state. getDataRef flushes the context before giving out the
 * bitmap.
 */
#include "platform/apple/CanvasRenderingContext2DImpl.h"

#include "platform/apple/FontLoader.h"
#include "shim/coregraphics/BitmapContext.h"
#include "shim/coregraphics/TextLine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velamo {

namespace {

static_assert(CanvasRenderingContext2DImpl::kLargestSide <= shim::BitmapContext::kLargestSide,
              "every accepted bitmap can be drawn into");

shim::Color toColor(const Color4F& color) {
    return {color.r, color.g, color.b, color.a};
}

} // namespace

// Text measuring and drawing dereference _font without a check, so a font is set from the start.
CanvasRenderingContext2DImpl::CanvasRenderingContext2DImpl() {
    updateFont("Arial", 30.0, false);
}

CanvasRenderingContext2DImpl::~CanvasRenderingContext2DImpl() = default;

bool CanvasRenderingContext2DImpl::recreateBuffer(int64_t width, int64_t height) {
    // Sizes below 1 become 1, so an empty canvas still gets a one-pixel bitmap.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // The context goes before the bitmap it was created over. On a refused size or failed
    // allocation the object stays empty, with width and height 0.
    _context.reset();
    _imageData.clear();
    _width = 0;
    _height = 0;
    // The sides are tested first, so the product is formed only from values already within
    // kLargestSide.
    if (width > kLargestSide || height > kLargestSide || width * height > kLargestPixelCount) {
        return false;
    }
    const size_t byteCount = static_cast<size_t>(width * height * 4);
    // calloc zeroes the bytes, so a new bitmap starts fully transparent.
    auto* bytes = static_cast<unsigned char*>(std::calloc(byteCount, 1));
    if (bytes == nullptr) {
        return false;
    }
    _imageData.fastSet(bytes, static_cast<int64_t>(byteCount));
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    // Without a context drawing changes nothing, but the blank bitmap is still there to deliver.
    _context = shim::BitmapContext::create(bytes, _width, _height);
    return true;
}

const Data& CanvasRenderingContext2DImpl::getDataRef() {
    // Drawing may still be pending in the context, so callers should fetch the data here after
    // their last draw.
    if (_context) {
        _context->flush();
    }
    return _imageData;
}

// The three fields are set before createSystemFont, which reads them to build the font.
void CanvasRenderingContext2DImpl::updateFont(const std::string& name, double size, bool bold) {
    _fontName = name;
    _fontSize = size;
    _bold = bold;
    _font = std::make_unique<shim::Font>(createSystemFont());
}

// Tries the name itself, with "-Bold" added for bold, then the name that a loaded font is mapped
// to, then the system font, so a font always comes back. The mapped name is used as it stands,
// without the bold suffix.
shim::Font CanvasRenderingContext2DImpl::createSystemFont() const {
    std::optional<shim::Font> font = shim::Font::named(_bold ? _fontName + "-Bold" : _fontName, _fontSize);
    if (!font) {
        const FontFamilyNameMap& loaded = getFontFamilyNameMap();
        auto mapped = loaded.find(_fontName);
        if (mapped != loaded.end()) {
            font = shim::Font::named(mapped->second, _fontSize);
        }
    }
    if (font) {
        return std::move(*font);
    }
    return _bold ? shim::Font::boldSystemFont(_fontSize) : shim::Font::systemFont(_fontSize);
}

shim::Size CanvasRenderingContext2DImpl::measureText(const std::string& text) const {
    return shim::TextLine(text, *_font).size();
}

// Gives the same origin drawText uses, but measures the text itself.
shim::Point CanvasRenderingContext2DImpl::convertDrawPoint(const shim::Point& point, const std::string& text) const {
    return lineBoxOrigin(point, measureText(text).width);
}

// Alignment 1 moves x left by half the width and 2 by all of it: x 200 with a 100 wide text gives
// 150 or 100. Baseline 0 adds the font size to y and 1 adds half of it, then the ascender is taken
// off. With size 30, ascender 27 and y 10 that gives 13 or -2; other baseline values give -17.
shim::Point CanvasRenderingContext2DImpl::lineBoxOrigin(const shim::Point& point, double textWidth) const {
    shim::Point origin = point;
    if (_textAlign == 1) {
        origin.x -= textWidth / 2.0;
    } else if (_textAlign == 2) {
        origin.x -= textWidth;
    }
    if (_textBaseLine == 0) {
        origin.y += _fontSize;
    } else if (_textBaseLine == 1) {
        origin.y += _fontSize / 2.0;
    }
    origin.y -= _font->ascender();
    return origin;
}

// The unnamed last argument is ignored, here and in strokeText, so it does not limit the text
// width.
void CanvasRenderingContext2DImpl::fillText(const std::string& text, double x, double y, double) {
    drawText(text, {x, y}, shim::BitmapContext::TextMode::Fill);
}

void CanvasRenderingContext2DImpl::strokeText(const std::string& text, double x, double y, double) {
    drawText(text, {x, y}, shim::BitmapContext::TextMode::Stroke);
}

void CanvasRenderingContext2DImpl::drawText(const std::string& text, const shim::Point& point,
                                            shim::BitmapContext::TextMode mode) {
    if (text.empty() || !_context) {
        return;
    }
    const shim::TextLine line(text, *_font);
    const shim::Point origin = lineBoxOrigin(point, line.size().width);
    // Colours, line width and joins set below are undone by the restore, so they do not leak into
    // later draws.
    _context->saveGState();
    _context->setFillColor(toColor(_fillStyle));
    if (mode == shim::BitmapContext::TextMode::Stroke) {
        _context->setStrokeColor(toColor(_strokeStyle));
        _context->setLineWidth(_lineWidth);
        _context->setLineJoinRound();
    }
    _context->drawText(line, origin, mode);
    _context->restoreGState();
}

void CanvasRenderingContext2DImpl::clearRect(const shim::Rect& rect) {
    if (_imageData.isNull()) {
        return;
    }
    // NaN counts as below 1 here.
    if (!(std::floor(rect.size.width) >= 1.0) || !(std::floor(rect.size.height) >= 1.0)) {
        return;
    }
    // Clears the whole bitmap, wherever the rectangle lies.
    if (_context) {
        _context->clear();
    } else {
        // Without a context the bytes are zeroed directly, so clearing works even where drawing
        // does nothing.
        std::memset(_imageData.getBytes(), 0, static_cast<size_t>(_imageData.getSize()));
    }
}

void CanvasRenderingContext2DImpl::fillRect(const shim::Rect& rect) {
    if (!_context) {
        return;
    }
    _context->saveGState();
    _context->setFillColor(toColor(_fillStyle));
    _context->fillRect(rect);
    _context->restoreGState();
}

// Covers the context's own state only. The colours, line width and font kept in members are not
// saved or brought back.
void CanvasRenderingContext2DImpl::saveContext() {
    if (_context) {
        _context->saveGState();
    }
}

void CanvasRenderingContext2DImpl::restoreContext() {
    if (_context) {
        _context->restoreGState();
    }
}

void CanvasRenderingContext2DImpl::moveTo(float x, float y) {
    // Points collect in _path, not in the context, so a path can be built before a bitmap exists.
    _path.moveTo({x, y});
}

void CanvasRenderingContext2DImpl::lineTo(float x, float y) {
    _path.lineTo({x, y});
}

// Uses the stroke colour and line width current at this call, not those set when the points were
// added.
void CanvasRenderingContext2DImpl::stroke() {
    if (!_context) {
        return;
    }
    _context->saveGState();
    _context->setStrokeColor(toColor(_strokeStyle));
    _context->setLineWidth(_lineWidth);
    _context->strokePath(_path);
    _context->restoreGState();
}

// Takes effect at the next draw; what is already in the bitmap stays as it is.
void CanvasRenderingContext2DImpl::setFillStyle(double red, double green, double blue, double alpha) {
    _fillStyle = Color4F(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                         static_cast<float>(alpha));
}

void CanvasRenderingContext2DImpl::setStrokeStyle(double red, double green, double blue, double alpha) {
    _strokeStyle = Color4F(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                           static_cast<float>(alpha));
}

} // namespace velamo
