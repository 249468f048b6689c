/*
 * Turns a CSS colour text into a Color. parse normalises the text once, then tries the name table,
 * the "#" forms and the function forms in that order. The function forms split their arguments at
 * commas, check the count and read each one through helpers that clamp, so out-of-range numbers
 * saturate instead of failing. HSL values take one more step, in which each channel is computed
 * from the same two levels at a shifted hue. The name table is the only shared state and is
 * constant.
 */
#include "base/csscolorparser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace CSSColorParser {

// The NaN test has to stand apart: comparisons with NaN are false, so std::max and std::min would
// pass it through into the stored alpha.
Color::Color(uint8_t red, uint8_t green, uint8_t blue, float alpha) : r(red), g(green), b(blue) {
    // "nan" is not a number to CSS; like any other unreadable number it counts as 0.
    a = std::isnan(alpha) ? 0.0f : std::min(std::max(alpha, 0.0f), 1.0f);
}

// Names must be lower case and without spaces, because findNamed compares them exactly with
// normalised text. The vector is filled during static initialisation, so parse must not be called
// from a static initialiser in another source file that may run earlier.
const std::vector<NamedColor> namedColors = {
    {"transparent", {0, 0, 0, 0}},
    {"aliceblue", {240, 248, 255, 1}},
    {"antiquewhite", {250, 235, 215, 1}},
    {"aqua", {0, 255, 255, 1}},
    {"aquamarine", {127, 255, 212, 1}},
    {"azure", {240, 255, 255, 1}},
    {"beige", {245, 245, 220, 1}},
    {"bisque", {255, 228, 196, 1}},
    {"black", {0, 0, 0, 1}},
    {"blanchedalmond", {255, 235, 205, 1}},
    {"blue", {0, 0, 255, 1}},
    {"blueviolet", {138, 43, 226, 1}},
    {"brown", {165, 42, 42, 1}},
    {"burlywood", {222, 184, 135, 1}},
    {"cadetblue", {95, 158, 160, 1}},
    {"chartreuse", {127, 255, 0, 1}},
    {"chocolate", {210, 105, 30, 1}},
    {"coral", {255, 127, 80, 1}},
    {"cornflowerblue", {100, 149, 237, 1}},
    {"cornsilk", {255, 248, 220, 1}},
    {"crimson", {220, 20, 60, 1}},
    {"cyan", {0, 255, 255, 1}},
    {"darkblue", {0, 0, 139, 1}},
    {"darkcyan", {0, 139, 139, 1}},
    {"darkgoldenrod", {184, 134, 11, 1}},
    {"darkgray", {169, 169, 169, 1}},
    {"darkgreen", {0, 100, 0, 1}},
    {"darkgrey", {169, 169, 169, 1}},
    {"darkkhaki", {189, 183, 107, 1}},
    {"darkmagenta", {139, 0, 139, 1}},
    {"darkolivegreen", {85, 107, 47, 1}},
    {"darkorange", {255, 140, 0, 1}},
    {"darkorchid", {153, 50, 204, 1}},
    {"darkred", {139, 0, 0, 1}},
    {"darksalmon", {233, 150, 122, 1}},
    {"darkseagreen", {143, 188, 143, 1}},
    {"darkslateblue", {72, 61, 139, 1}},
    {"darkslategray", {47, 79, 79, 1}},
    {"darkslategrey", {47, 79, 79, 1}},
    {"darkturquoise", {0, 206, 209, 1}},
    {"darkviolet", {148, 0, 211, 1}},
    {"deeppink", {255, 20, 147, 1}},
    {"deepskyblue", {0, 191, 255, 1}},
    {"dimgray", {105, 105, 105, 1}},
    {"dimgrey", {105, 105, 105, 1}},
    {"dodgerblue", {30, 144, 255, 1}},
    {"firebrick", {178, 34, 34, 1}},
    {"floralwhite", {255, 250, 240, 1}},
    {"forestgreen", {34, 139, 34, 1}},
    {"fuchsia", {255, 0, 255, 1}},
    {"gainsboro", {220, 220, 220, 1}},
    {"ghostwhite", {248, 248, 255, 1}},
    {"gold", {255, 215, 0, 1}},
    {"goldenrod", {218, 165, 32, 1}},
    {"gray", {128, 128, 128, 1}},
    {"green", {0, 128, 0, 1}},
    {"greenyellow", {173, 255, 47, 1}},
    {"grey", {128, 128, 128, 1}},
    {"honeydew", {240, 255, 240, 1}},
    {"hotpink", {255, 105, 180, 1}},
    {"indianred", {205, 92, 92, 1}},
    {"indigo", {75, 0, 130, 1}},
    {"ivory", {255, 255, 240, 1}},
    {"khaki", {240, 230, 140, 1}},
    {"lavender", {230, 230, 250, 1}},
    {"lavenderblush", {255, 240, 245, 1}},
    {"lawngreen", {124, 252, 0, 1}},
    {"lemonchiffon", {255, 250, 205, 1}},
    {"lightblue", {173, 216, 230, 1}},
    {"lightcoral", {240, 128, 128, 1}},
    {"lightcyan", {224, 255, 255, 1}},
    {"lightgoldenrodyellow", {250, 250, 210, 1}},
    {"lightgray", {211, 211, 211, 1}},
    {"lightgreen", {144, 238, 144, 1}},
    {"lightgrey", {211, 211, 211, 1}},
    {"lightpink", {255, 182, 193, 1}},
    {"lightsalmon", {255, 160, 122, 1}},
    {"lightseagreen", {32, 178, 170, 1}},
    {"lightskyblue", {135, 206, 250, 1}},
    {"lightslategray", {119, 136, 153, 1}},
    {"lightslategrey", {119, 136, 153, 1}},
    {"lightsteelblue", {176, 196, 222, 1}},
    {"lightyellow", {255, 255, 224, 1}},
    {"lime", {0, 255, 0, 1}},
    {"limegreen", {50, 205, 50, 1}},
    {"linen", {250, 240, 230, 1}},
    {"magenta", {255, 0, 255, 1}},
    {"maroon", {128, 0, 0, 1}},
    {"mediumaquamarine", {102, 205, 170, 1}},
    {"mediumblue", {0, 0, 205, 1}},
    {"mediumorchid", {186, 85, 211, 1}},
    {"mediumpurple", {147, 112, 219, 1}},
    {"mediumseagreen", {60, 179, 113, 1}},
    {"mediumslateblue", {123, 104, 238, 1}},
    {"mediumspringgreen", {0, 250, 154, 1}},
    {"mediumturquoise", {72, 209, 204, 1}},
    {"mediumvioletred", {199, 21, 133, 1}},
    {"midnightblue", {25, 25, 112, 1}},
    {"mintcream", {245, 255, 250, 1}},
    {"mistyrose", {255, 228, 225, 1}},
    {"moccasin", {255, 228, 181, 1}},
    {"navajowhite", {255, 222, 173, 1}},
    {"navy", {0, 0, 128, 1}},
    {"oldlace", {253, 245, 230, 1}},
    {"olive", {128, 128, 0, 1}},
    {"olivedrab", {107, 142, 35, 1}},
    {"orange", {255, 165, 0, 1}},
    {"orangered", {255, 69, 0, 1}},
    {"orchid", {218, 112, 214, 1}},
    {"palegoldenrod", {238, 232, 170, 1}},
    {"palegreen", {152, 251, 152, 1}},
    {"paleturquoise", {175, 238, 238, 1}},
    {"palevioletred", {219, 112, 147, 1}},
    {"papayawhip", {255, 239, 213, 1}},
    {"peachpuff", {255, 218, 185, 1}},
    {"peru", {205, 133, 63, 1}},
    {"pink", {255, 192, 203, 1}},
    {"plum", {221, 160, 221, 1}},
    {"powderblue", {176, 224, 230, 1}},
    {"purple", {128, 0, 128, 1}},
    {"red", {255, 0, 0, 1}},
    {"rosybrown", {188, 143, 143, 1}},
    {"royalblue", {65, 105, 225, 1}},
    {"saddlebrown", {139, 69, 19, 1}},
    {"salmon", {250, 128, 114, 1}},
    {"sandybrown", {244, 164, 96, 1}},
    {"seagreen", {46, 139, 87, 1}},
    {"seashell", {255, 245, 238, 1}},
    {"sienna", {160, 82, 45, 1}},
    {"silver", {192, 192, 192, 1}},
    {"skyblue", {135, 206, 235, 1}},
    {"slateblue", {106, 90, 205, 1}},
    {"slategray", {112, 128, 144, 1}},
    {"slategrey", {112, 128, 144, 1}},
    {"snow", {255, 250, 250, 1}},
    {"springgreen", {0, 255, 127, 1}},
    {"steelblue", {70, 130, 180, 1}},
    {"tan", {210, 180, 140, 1}},
    {"teal", {0, 128, 128, 1}},
    {"thistle", {216, 191, 216, 1}},
    {"tomato", {255, 99, 71, 1}},
    {"turquoise", {64, 224, 208, 1}},
    {"violet", {238, 130, 238, 1}},
    {"wheat", {245, 222, 179, 1}},
    {"white", {255, 255, 255, 1}},
    {"whitesmoke", {245, 245, 245, 1}},
    {"yellow", {255, 255, 0, 1}},
    {"yellowgreen", {154, 205, 50, 1}},
};

namespace {

// A third of a turn is the hue distance between neighbouring channels; two thirds is where the
// falling slope in css_hue_to_rgb reaches its end.
constexpr float kOneThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

bool endsWithPercent(const std::string& str) {
    // The empty test comes first because back() on an empty string is undefined.
    return !str.empty() && str.back() == '%';
}

// Spaces go anywhere; letters are case-insensitive.
std::string normalise(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') {
            // The cast to unsigned char is required: std::tolower is undefined for negative values
            // other than EOF, which bytes above 127 become where char is signed.
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

// Linear search that returns a pointer into namedColors, so the result is not owned by the caller;
// null means that no name matched.
const Color* findNamed(const std::string& name) {
    for (const NamedColor& entry : namedColors) {
        if (name == entry.name) {
            return &entry.color;
        }
    }
    return nullptr;
}

Color parseHex(const std::string& str) {
    if (str.size() == 4) {
        const int64_t v = parseInt(str.substr(1), 16);
        // strtoll accepts a sign, so "#-12" arrives here as a negative value and is refused.
        if (v < 0 || v > 0xfff) {
            return Color();
        }
        // Multiplying a hex digit by 17 doubles it, as the short form demands: "#f80" gives 15 *
        // 17 = 255, 8 * 17 = 136 and 0, the same as "#ff8800".
        return Color(static_cast<uint8_t>(((v >> 8) & 0xf) * 17), static_cast<uint8_t>(((v >> 4) & 0xf) * 17),
                     static_cast<uint8_t>((v & 0xf) * 17), 1.0f);
    }
    if (str.size() == 7) {
        const int64_t v = parseInt(str.substr(1), 16);
        if (v < 0 || v > 0xffffff) {
            return Color();
        }
        // Two hex digits per channel, red highest: "#1e90ff" gives 30, 144 and 255.
        return Color(static_cast<uint8_t>((v >> 16) & 0xff), static_cast<uint8_t>((v >> 8) & 0xff),
                     static_cast<uint8_t>(v & 0xff), 1.0f);
    }
    return Color();
}

// Brings the hue (in turns) into 0 to 1 as repeated whole turns would, without looping.
float wrapHue(float h) {
    // Infinity has to leave first, since the steps below would subtract infinity from infinity and
    // yield NaN.
    if (std::isinf(h)) {
        return 0.0f;
    }
    // Adds just enough whole turns to reach 0 or more: -1.5 gets 2 added and becomes 0.5.
    if (h < 0.0f) {
        h += std::ceil(-h);
    }
    // Exactly 1 stays 1, and larger values lose whole turns until they are above 0 and at most 1:
    // 2.25 loses 2 and becomes 0.25, while 2 becomes 1.
    if (h > 1.0f) {
        h -= std::ceil(h) - 1.0f;
    }
    return h;
}

// Expects at least three entries in params; parseFunction checks the count before calling. For
// "hsl(120,100%,50%)" h is 1/3, s is 1 and l is 0.5, so m2 is 1 and m1 is 0, and the channels come
// out as 0, 255 and 0.
Color hslToColor(const std::vector<std::string>& params, float alpha) {
    const float h = wrapHue(parseFloat(params[0]) / 360.0f);
    const float s = parse_css_float(params[1]);
    const float l = parse_css_float(params[2]);
    // m2 is the highest level a channel can reach and m1 the lowest, placed evenly around l. With
    // s at 0 both equal l, which gives a grey whatever the hue.
    const float m2 = l <= 0.5f ? l * (s + 1.0f) : l + s - l * s;
    const float m1 = l * 2.0f - m2;
    // Red is read a third of a turn ahead of the hue and blue a third behind, so the argument can
    // run from -1/3 to 4/3; css_hue_to_rgb brings it back into one turn.
    return Color(clamp_css_byte(css_hue_to_rgb(m1, m2, h + kOneThird) * 255.0f),
                 clamp_css_byte(css_hue_to_rgb(m1, m2, h) * 255.0f),
                 clamp_css_byte(css_hue_to_rgb(m1, m2, h - kOneThird) * 255.0f), alpha);
}

Color parseFunction(const std::string& str) {
    const size_t op = str.find('(');
    const size_t ep = str.find(')');
    // The first ")" must also be the last character. If there is none, ep + 1 wraps to 0, which
    // cannot equal the size of a text that holds a "(". Passing this test also means op lies
    // before ep, so the length taken below cannot go negative.
    if (op == std::string::npos || ep + 1 != str.size()) {
        return Color();
    }
    const std::string fname = str.substr(0, op);
    // For "rgb(1,2,3)" op is 3 and ep is 9, so the five characters "1,2,3" are split. An empty
    // argument list gives no fields and fails the count checks below.
    const std::vector<std::string> params = split(str.substr(op + 1, ep - (op + 1)), ',');
    float alpha = 1.0f;

    if (fname == "rgba" || fname == "rgb") {
        if (fname == "rgba") {
            // The exact count is checked before any indexing, so params[3] exists for the alpha.
            if (params.size() != 4) {
                return Color();
            }
            alpha = parse_css_float(params[3]);
        } else if (params.size() != 3) {
            return Color();
        }
        return Color(parse_css_int(params[0]), parse_css_int(params[1]), parse_css_int(params[2]), alpha);
    }
    if (fname == "hsla" || fname == "hsl") {
        if (fname == "hsla") {
            if (params.size() != 4) {
                return Color();
            }
            alpha = parse_css_float(params[3]);
        } else if (params.size() != 3) {
            return Color();
        }
        return hslToColor(params, alpha);
    }
    return Color();
}

} // namespace

Color parse(const std::string& css_str) {
    // Spaces vanish before any number is read, so digits on both sides of one join: "1 2" is read
    // as 12.
    const std::string str = normalise(css_str);
    // Names go first, as they need an exact match of the whole text; an empty text matches none
    // and falls through to parseFunction, which finds no "(".
    if (const Color* named = findNamed(str)) {
        return *named;
    }
    if (!str.empty() && str[0] == '#') {
        return parseHex(str);
    }
    return parseFunction(str);
}

float parseFloat(const std::string& str) {
    return std::strtof(str.c_str(), nullptr);
}

int64_t parseInt(const std::string& str, int base) {
    // strtoll saturates at the 64-bit limits on overflow, so a huge number still clamps to the
    // right end in the callers.
    return std::strtoll(str.c_str(), nullptr, base);
}

uint8_t clamp_css_byte(float f) {
    // NaN and out-of-range values must be dealt with before the cast, because converting them to
    // an integer type is undefined. Infinity ends as 255.
    if (std::isnan(f)) {
        return 0;
    }
    const float rounded = std::round(f);
    if (rounded < 0.0f) {
        return 0;
    }
    return rounded > 255.0f ? 255 : static_cast<uint8_t>(rounded);
}

uint8_t clamp_css_byte(int64_t i) {
    return i < 0 ? 0 : i > 255 ? 255 : static_cast<uint8_t>(i);
}

float clamp_css_float(float f) {
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// "50%" becomes 0.5 * 255 = 127.5 and rounds to 128, whereas a plain "12.9" stops at the point and
// gives 12. The two branches use different overloads of clamp_css_byte, float and int64_t.
uint8_t parse_css_int(const std::string& str) {
    if (endsWithPercent(str)) {
        return clamp_css_byte(parseFloat(str) / 100.0f * 255.0f);
    }
    return clamp_css_byte(parseInt(str, 10));
}

// Without "%" the number is taken as a fraction, so "50" clamps to 1 while "50%" gives 0.5.
float parse_css_float(const std::string& str) {
    if (endsWithPercent(str)) {
        return clamp_css_float(parseFloat(str) / 100.0f);
    }
    return clamp_css_float(parseFloat(str));
}

float css_hue_to_rgb(float m1, float m2, float h) {
    // One turn of correction is enough, because hslToColor passes a wrapped hue moved by at most a
    // third.
    if (h < 0.0f) {
        h += 1.0f;
    } else if (h > 1.0f) {
        h -= 1.0f;
    }
    // The level rises from m1 to m2 over the first sixth of a turn, stays at m2 up to one half,
    // falls back until two thirds and rests at m1 after that. With m1 0 and m2 1, h = 0.1 gives
    // 0.6 and h = 0.6 gives about 0.4. A NaN hue fails each comparison and ends at m1.
    if (h * 6.0f < 1.0f) {
        return m1 + (m2 - m1) * h * 6.0f;
    }
    if (h * 2.0f < 1.0f) {
        return m2;
    }
    if (h * 3.0f < 2.0f) {
        return m1 + (m2 - m1) * (kTwoThirds - h) * 6.0f;
    }
    return m1;
}

std::vector<std::string> split(const std::string& s, char delim) {
    std::vector<std::string> elems;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, delim)) {
        elems.push_back(item);
    }
    return elems;
}

} // namespace CSSColorParser
