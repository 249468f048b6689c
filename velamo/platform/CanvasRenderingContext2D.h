#pragma once

#include "base/VLData.h"
#include "math/VLGeometry.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velamo {

class CanvasGradient;
class CanvasRenderingContext2DImpl;

// The 2D canvas behind the script class: text, filled rectangles and one line path drawn into
// an RGBA bitmap, a copy of which goes to the buffer callback after every drawing operation.
// Main thread only.
class CanvasRenderingContext2D {
public:
    // One delivery of the whole bitmap, converted only when its receiver says where to: the bytes
    // are copied once, straight into memory of the receiver's choosing. Valid during the callback.
    class Bitmap {
    public:
        Bitmap(const Data& pixels, bool premultiply) : _pixels(pixels), _premultiply(premultiply) {}

        size_t size() const { return static_cast<size_t>(_pixels.getSize()); }
        // Writes size() bytes: rows of width × 4 bytes R, G, B, A, the first row at the top,
        // un-premultiplied unless setPremultiply(true).
        void copyTo(unsigned char* out) const;
        // The same bytes in a block of their own, for receivers that keep them natively; empty
        // when no memory is left.
        Data toData() const;

    private:
        const Data& _pixels;
        bool _premultiply;
    };
    using CanvasBufferUpdatedCallback = std::function<void(const Bitmap&)>;

    CanvasRenderingContext2D(float width, float height);
    ~CanvasRenderingContext2D();

    CanvasRenderingContext2D(const CanvasRenderingContext2D&) = delete;
    CanvasRenderingContext2D& operator=(const CanvasRenderingContext2D&) = delete;

    // Makes a new blank bitmap after a size change (or construction) and delivers it.
    void recreateBufferIfNeeded();

    // Clears the whole bitmap when width and height are at least 1, wherever x and y are.
    void clearRect(float x, float y, float width, float height);
    void fillRect(float x, float y, float width, float height);
    // maxWidth is accepted and not used.
    void fillText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    void strokeText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    Size measureText(const std::string& text);
    // Gradients are not drawn: always null.
    CanvasGradient* createLinearGradient(float x0, float y0, float x1, float y1);

    void save();
    // A restore without an open save is ignored.
    void restore();

    // The one path: segments are never removed, so each stroke draws all added so far.
    void beginPath();
    void closePath() {}
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void fill();
    void rect(float, float, float, float) {}

    void translate(float, float) {}
    void scale(float, float) {}
    void rotate(float) {}
    void transform(float, float, float, float, float, float) {}
    void setTransform(float, float, float, float, float, float) {}
    void _fillImageData(const Data&, float, float, float, float) {}

    // An empty callback switches delivery off.
    void setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback);
    void setPremultiply(bool premultiply);

    // Property setters. Only the size, lineWidth and font are kept for the getters; the other
    // texts are passed to the drawing side (or ignored) and their getters keep the initial value.
    void set__width(float width);
    void set__height(float height);
    void set_lineWidth(float width);
    void set_lineJoin(const std::string&) {}
    void set_lineCap(const std::string&) {}
    void set_font(const std::string& font);
    void set_textAlign(const std::string& textAlign);
    void set_textBaseline(const std::string& textBaseline);
    void set_fillStyle(const std::string& fillStyle);
    void set_strokeStyle(const std::string& strokeStyle);
    void set_globalCompositeOperation(const std::string&) {}

    // Property getters.
    float get__width() const { return _width; }
    float get__height() const { return _height; }
    float get_lineWidth() const { return _lineWidth; }
    const std::string& get_lineJoin() const { return _lineJoin; }
    const std::string& get_lineCap() const { return _lineCap; }
    const std::string& get_font() const { return _font; }
    const std::string& get_textAlign() const { return _textAlign; }
    const std::string& get_textBaseline() const { return _textBaseline; }
    const std::string& get_fillStyle() const { return _fillStyle; }
    const std::string& get_strokeStyle() const { return _strokeStyle; }
    const std::string& get_globalCompositeOperation() const { return _globalCompositeOperation; }
    bool getPremultiply() const { return _premultiply; }

    // The drawing side, for inspection.
    const CanvasRenderingContext2DImpl& impl() const { return *_canvasImpl; }

private:
    void recreateBuffer();
    void deliverBitmap();

    float _width;
    float _height;
    float _lineWidth = 1.0f;
    std::string _lineJoin = "miter";
    std::string _lineCap = "butt";
    std::string _font = "10px sans-serif";
    std::string _textAlign = "start";
    std::string _textBaseline = "alphabetic";
    std::string _fillStyle = "#000";
    std::string _strokeStyle = "#000";
    std::string _globalCompositeOperation = "source-over";
    CanvasBufferUpdatedCallback _bufferUpdatedCallback;
    std::unique_ptr<CanvasRenderingContext2DImpl> _canvasImpl;
    bool _bufferSizeChanged = true;
    bool _premultiply = false;
};

} // namespace velamo
