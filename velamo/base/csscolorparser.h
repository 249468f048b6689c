#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads CSS colour texts (named colours, #rgb, #rrggbb, rgb(), rgba(), hsl(), hsla()).
namespace CSSColorParser {

struct Color {
    // Opaque black, also the result for every text that cannot be read.
    Color() = default;
    // Stores the bytes as given; the alpha is clamped into 0 to 1 (NaN becomes 0).
    Color(uint8_t red, uint8_t green, uint8_t blue, float alpha);

    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    float a = 1.0f;
};

struct NamedColor {
    const char* name;
    Color color;
};

// "transparent" followed by the 147 CSS3 extended colour keywords in alphabetical order.
extern const std::vector<NamedColor> namedColors;

// Never fails: unreadable text gives the default Color.
Color parse(const std::string& css_str);

// Leading number of the text (strtof); no number gives 0.
float parseFloat(const std::string& str);
// Leading integer of the text in the given base (strtoll); no digits give 0.
int64_t parseInt(const std::string& str, int base = 10);

// Rounds half away from zero and clamps into 0 to 255; NaN gives 0.
uint8_t clamp_css_byte(float f);
uint8_t clamp_css_byte(int64_t i);
// Clamps into 0 to 1; NaN passes unchanged.
float clamp_css_float(float f);

// A channel: "n%" scales 0..100 to 0..255, otherwise the integer part of the number.
uint8_t parse_css_int(const std::string& str);
// An alpha, saturation or lightness: "n%" is n / 100, otherwise the number, clamped into 0 to 1.
float parse_css_float(const std::string& str);
// One channel of the HSL conversion for hue h in turns.
float css_hue_to_rgb(float m1, float m2, float h);

// Fields between separators; empty inner fields count, a trailing empty field is dropped.
std::vector<std::string> split(const std::string& s, char delim);

} // namespace CSSColorParser
