#pragma once

#include "base/VLData.h"
#include "base/vlTypes.h"
#include "shim/coregraphics/BitmapContext.h"
#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/Geometry.h"
#include "shim/coregraphics/Path.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velamo {

// The drawing side of the 2D canvas: owns the bitmap and its drawing context, the font, the
// path and the colours. Texts reaching it are valid UTF-8. Main thread only.
class CanvasRenderingContext2DImpl {
public:
    // Most pixels a bitmap may hold (256 MiB of bytes); a larger bitmap is refused.
    static constexpr int64_t kLargestPixelCount = int64_t(1) << 26;
    // Most pixels a bitmap may have in either direction.
    static constexpr int kLargestSide = 32767;

    CanvasRenderingContext2DImpl();
    ~CanvasRenderingContext2DImpl();

    CanvasRenderingContext2DImpl(const CanvasRenderingContext2DImpl&) = delete;
    CanvasRenderingContext2DImpl& operator=(const CanvasRenderingContext2DImpl&) = delete;

    // A new blank bitmap of width × height pixels; a side below 1 becomes 1. A size beyond the
    // limits above, or one that cannot be allocated, leaves no bitmap (false): drawing then
    // changes nothing and there is nothing to deliver.
    bool recreateBuffer(int64_t width, int64_t height);
    // The bitmap bytes (see shim::BitmapContext for their layout); empty when there is none.
    const Data& getDataRef();

    void updateFont(const std::string& name, double size, bool bold);
    shim::Size measureText(const std::string& text) const;
    // Top-left corner of the line box of `text` drawn at `point` with the current alignment and baseline.
    shim::Point convertDrawPoint(const shim::Point& point, const std::string& text) const;

    void fillText(const std::string& text, double x, double y, double maxWidth);
    void strokeText(const std::string& text, double x, double y, double maxWidth);
    void clearRect(const shim::Rect& rect);
    void fillRect(const shim::Rect& rect);

    void saveContext();
    void restoreContext();

    void beginPath() {}
    void fill() {}
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();

    void setFillStyle(double red, double green, double blue, double alpha);
    void setStrokeStyle(double red, double green, double blue, double alpha);
    const Color4F& fillStyle() const { return _fillStyle; }
    const Color4F& strokeStyle() const { return _strokeStyle; }

    // 0 left, 1 centre, 2 right.
    int textAlign() const { return _textAlign; }
    void setTextAlign(int align) { _textAlign = align; }
    // 0 top, 1 middle, 2 bottom.
    int textBaseLine() const { return _textBaseLine; }
    void setTextBaseLine(int baseLine) { _textBaseLine = baseLine; }
    float lineWidth() const { return _lineWidth; }
    void setLineWidth(float width) { _lineWidth = width; }

    const std::string& fontName() const { return _fontName; }
    double fontSize() const { return _fontSize; }
    bool bold() const { return _bold; }
    // The face the text is drawn in.
    const shim::Font& font() const { return *_font; }

    int width() const { return _width; }
    int height() const { return _height; }

private:
    shim::Font createSystemFont() const;
    shim::Point lineBoxOrigin(const shim::Point& point, double textWidth) const;
    void drawText(const std::string& text, const shim::Point& point, shim::BitmapContext::TextMode mode);

    std::unique_ptr<shim::Font> _font;
    std::string _fontName;
    double _fontSize = 0.0;
    bool _bold = false;
    int _width = 0;
    int _height = 0;
    // Declared before the context: the context draws into these bytes and goes first.
    Data _imageData;
    std::unique_ptr<shim::BitmapContext> _context;
    shim::Path _path;
    int _textAlign = 0;
    int _textBaseLine = 2;
    Color4F _fillStyle;
    Color4F _strokeStyle;
    float _lineWidth = 0.0f;
};

} // namespace velamo
