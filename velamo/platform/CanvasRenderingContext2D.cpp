/*
 * Turns script canvas calls into drawing on a platform implementation that holds the bitmap, and
 * hands the result to one stored callback. Style setters translate CSS texts into plain values
 * before passing them on. A change of width or height marks the bitmap stale, and
 * recreateBufferIfNeeded replaces it and delivers the new one. fillRect, fillText, strokeText and
 * stroke each deliver after drawing, while clearRect, fill and the path calls leave their effect
 * for a later delivery.
 */
#include "platform/CanvasRenderingContext2D.h"

#include "base/VLLog.h"
#include "base/csscolorparser.h"
#include "base/vlUTF8.h"
#include "platform/CanvasFont.h"
#include "platform/apple/CanvasRenderingContext2DImpl.h"
#include "shim/coregraphics/PixelConversion.h"

#include <cstdio>
#include <cstdlib>

namespace velamo {

namespace {

// Far beyond every bitmap limit, and still exact in 64 bits when multiplied by another side.
constexpr float kBeyondEverySide = 1e9f;

// A script size as a whole bitmap side: truncated, below 1 (NaN included) as 1. Truncating a
// float beyond the integer range would be undefined.
int64_t bitmapSide(float size) {
    // Negated because NaN fails every comparison and so lands here too; 0.5 and -3 also give 1,
    // while 100.7 falls through and becomes 100.
    if (!(size >= 1.0f)) {
        return 1;
    }
    if (size >= kBeyondEverySide) {
        return static_cast<int64_t>(kBeyondEverySide);
    }
    return static_cast<int64_t>(size);
}

// What the platform's string conversion takes of a text: up to its first zero byte, and only
// when that part is valid UTF-8.
bool toPlatformText(const std::string& text, std::string* platformText) {
    // Without a zero byte, find returns npos and substr takes the whole text; "ab\0cd" is cut to
    // "ab".
    std::string cut = text.substr(0, text.find('\0'));
    std::u16string utf16;
    // The UTF-16 result is dropped: the conversion serves only as the validity test, and
    // *platformText stays untouched when it fails.
    if (!StringUtils::UTF8ToUTF16(cut, utf16)) {
        return false;
    }
    *platformText = std::move(cut);
    return true;
}

void reportInvalidText(const char* operation, const std::string& text) {
    std::fprintf(stderr, "CanvasRenderingContext2D::%s failed to convert text to UTF8\n  text:\"%s\"", operation,
                 text.c_str());
    std::fflush(stderr);
}

} // namespace

CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height)
    : _width(width), _height(height), _canvasImpl(std::make_unique<CanvasRenderingContext2DImpl>()) {
    // The first drawing operation makes the bitmap once more (and delivers it): the flag stays set.
    recreateBuffer();
}

CanvasRenderingContext2D::~CanvasRenderingContext2D() = default;

void CanvasRenderingContext2D::recreateBuffer() {
    // A refused size is only logged; _width and _height keep the refused values until a setter
    // changes them.
    if (!_canvasImpl->recreateBuffer(bitmapSide(_width), bitmapSide(_height))) {
        log("CanvasRenderingContext2D: no bitmap of %g x %g pixels (at most %d pixels a side and %lld in all)",
            static_cast<double>(_width), static_cast<double>(_height), CanvasRenderingContext2DImpl::kLargestSide,
            static_cast<long long>(CanvasRenderingContext2DImpl::kLargestPixelCount));
    }
}

void CanvasRenderingContext2D::recreateBufferIfNeeded() {
    if (!_bufferSizeChanged) {
        return;
    }
    // Cleared before the delivery: a drawing call made inside the callback would otherwise find
    // the flag still set and recreate the bitmap again.
    _bufferSizeChanged = false;
    recreateBuffer();
    deliverBitmap();
}

void CanvasRenderingContext2D::Bitmap::copyTo(unsigned char* out) const {
    // The flag goes in inverted, and `out` must have room for size() bytes.
    shim::copyToRGBA(_pixels.getBytes(), size(), out, !_premultiply);
}

Data CanvasRenderingContext2D::Bitmap::toData() const {
    Data copy;
    auto* bytes = static_cast<unsigned char*>(std::malloc(size()));
    if (bytes != nullptr) {
        copyTo(bytes);
        // The malloc block is handed over to `copy` and not freed here; when the allocation fails,
        // the returned Data stays empty.
        copy.fastSet(bytes, _pixels.getSize());
    }
    return copy;
}

void CanvasRenderingContext2D::deliverBitmap() {
    if (!_bufferUpdatedCallback) {
        return;
    }
    const Data& pixels = _canvasImpl->getDataRef();
    // A refused size leaves no bitmap, and nothing to deliver.
    if (pixels.isNull()) {
        return;
    }
    // Called through a copy: the callback may replace or clear the stored one while it runs.
    CanvasBufferUpdatedCallback callback = _bufferUpdatedCallback;
    callback(Bitmap(pixels, _premultiply));
}

void CanvasRenderingContext2D::clearRect(float x, float y, float width, float height) {
    recreateBufferIfNeeded();
    _canvasImpl->clearRect({{x, y}, {width, height}});
}

void CanvasRenderingContext2D::fillRect(float x, float y, float width, float height) {
    recreateBufferIfNeeded();
    _canvasImpl->fillRect({{x, y}, {width, height}});
    deliverBitmap();
}

void CanvasRenderingContext2D::fillText(const std::string& text, float x, float y, float maxWidth) {
    if (text.empty()) {
        return;
    }
    // Runs before the text is checked, so a pending size change is carried out and delivered even
    // when the text is then refused.
    recreateBufferIfNeeded();
    std::string platformText;
    if (!toPlatformText(text, &platformText)) {
        reportInvalidText("fillText", text);
        return;
    }
    _canvasImpl->fillText(platformText, x, y, maxWidth);
    deliverBitmap();
}

void CanvasRenderingContext2D::strokeText(const std::string& text, float x, float y, float maxWidth) {
    if (text.empty()) {
        return;
    }
    recreateBufferIfNeeded();
    std::string platformText;
    if (!toPlatformText(text, &platformText)) {
        reportInvalidText("strokeText", text);
        return;
    }
    _canvasImpl->strokeText(platformText, x, y, maxWidth);
    deliverBitmap();
}

Size CanvasRenderingContext2D::measureText(const std::string& text) {
    std::string platformText;
    // Unlike the drawing calls, measuring does not give up on invalid UTF-8: it measures a
    // repaired copy. Should that fail as well, platformText is still empty and the empty text is
    // measured.
    if (!toPlatformText(text, &platformText)) {
        std::string legal;
        StringUtils::UTF8LooseFix(text, legal);
        toPlatformText(legal, &platformText);
    }
    const shim::Size size = _canvasImpl->measureText(platformText);
    return Size(static_cast<float>(size.width), static_cast<float>(size.height));
}

// Gradients are not drawn, so the result is null for all arguments and callers must check it
// before adding colour stops.
CanvasGradient* CanvasRenderingContext2D::createLinearGradient(float, float, float, float) {
    return nullptr;
}

void CanvasRenderingContext2D::save() {
    _canvasImpl->saveContext();
}

void CanvasRenderingContext2D::restore() {
    _canvasImpl->restoreContext();
}

void CanvasRenderingContext2D::beginPath() {
    _canvasImpl->beginPath();
}

void CanvasRenderingContext2D::moveTo(float x, float y) {
    _canvasImpl->moveTo(x, y);
}

void CanvasRenderingContext2D::lineTo(float x, float y) {
    _canvasImpl->lineTo(x, y);
}

void CanvasRenderingContext2D::stroke() {
    _canvasImpl->stroke();
    deliverBitmap();
}

void CanvasRenderingContext2D::fill() {
    _canvasImpl->fill();
}

// Storing a callback delivers nothing by itself; the next delivering call does. An empty function
// turns deliveries off.
void CanvasRenderingContext2D::setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback) {
    _bufferUpdatedCallback = callback;
}

// Takes effect with the next delivery, since each Bitmap is given the value current at that
// moment.
void CanvasRenderingContext2D::setPremultiply(bool premultiply) {
    _premultiply = premultiply;
}

// Even an unchanged width gives a new bitmap. Setting width and then height therefore recreates
// and delivers twice, the first time with the old height.
void CanvasRenderingContext2D::set__width(float width) {
    _width = width;
    _bufferSizeChanged = true;
    recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::set__height(float height) {
    _height = height;
    _bufferSizeChanged = true;
    recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::set_lineWidth(float width) {
    _lineWidth = width;
    _canvasImpl->setLineWidth(width);
}

void CanvasRenderingContext2D::set_font(const std::string& font) {
    if (font == _font) {
        return;
    }
    _font = font;
    // "bold 24px Arial" gives Arial, 24, bold. A text that does not parse selects Arial 30 instead
    // of keeping the former font.
    const CanvasFont parsed = CanvasFont::parse(_font);
    _canvasImpl->updateFont(parsed.family, parsed.size, parsed.bold);
}

// Any other word, "start" and "end" included, leaves the former alignment in force.
void CanvasRenderingContext2D::set_textAlign(const std::string& textAlign) {
    if (textAlign == "left") {
        _canvasImpl->setTextAlign(0);
    } else if (textAlign == "center" || textAlign == "middle") {
        _canvasImpl->setTextAlign(1);
    } else if (textAlign == "right") {
        _canvasImpl->setTextAlign(2);
    }
}

void CanvasRenderingContext2D::set_textBaseline(const std::string& textBaseline) {
    if (textBaseline == "top") {
        _canvasImpl->setTextBaseLine(0);
    } else if (textBaseline == "middle") {
        _canvasImpl->setTextBaseLine(1);
    } else if (textBaseline == "bottom" || textBaseline == "alphabetic") {
        // The alphabetic baseline is treated as the bottom one; unknown words change nothing.
        _canvasImpl->setTextBaseLine(2);
    }
}

void CanvasRenderingContext2D::set_fillStyle(const std::string& fillStyle) {
    const CSSColorParser::Color color = CSSColorParser::parse(fillStyle);
    // Colour channels run from 0 to 255 and are scaled to 0..1, while alpha is already a fraction:
    // rgba(255, 0, 51, 0.5) becomes 1, 0, 0.2, 0.5.
    _canvasImpl->setFillStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

void CanvasRenderingContext2D::set_strokeStyle(const std::string& strokeStyle) {
    const CSSColorParser::Color color = CSSColorParser::parse(strokeStyle);
    _canvasImpl->setStrokeStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

} // namespace velamo
