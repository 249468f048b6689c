#pragma once

#include <memory>
#include <optional>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace shim {

// A face at a size in pixels. Names are looked up exactly: a lookup that finds nothing installed
// says so, where a plain fontconfig match would hand out a fallback.
class Font {
public:
    // Sizes are drawn within 0 to this many pixels; below 0 (or NaN) draws nothing.
    static constexpr double kLargestSize = 10000.0;

    // The face `name` stands for: a face's PostScript name, an installed family (or one the
    // font configuration declares metric-compatible with it, as Liberation Sans for Arial),
    // or such a family followed by "-Bold". Empty when nothing installed answers to it.
    static std::optional<Font> named(const std::string& name, double size);
    // The configuration's sans-serif face, regular or bold.
    static Font systemFont(double size);
    static Font boldSystemFont(double size);

    Font(Font&&) noexcept = default;
    Font& operator=(Font&&) noexcept = default;
    ~Font() = default;

    // The family name the face is drawn from.
    const std::string& family() const { return _family; }
    bool bold() const { return _bold; }
    double size() const { return _size; }
    // Distance from the top of the line box to the baseline, in pixels.
    double ascender() const { return _ascender; }

    const PangoFontDescription* description() const { return _description.get(); }

private:
    struct DescriptionDeleter {
        void operator()(PangoFontDescription* description) const;
    };

    Font(PangoFontDescription* description, double size);
    // A new description of what `name` stands for, without a size; null when nothing installed
    // answers to it.
    static PangoFontDescription* resolve(const std::string& name);

    std::unique_ptr<PangoFontDescription, DescriptionDeleter> _description;
    std::string _family;
    bool _bold = false;
    double _size = 0.0;
    double _ascender = 0.0;
};

} // namespace shim
