/*
 * Runs each input through the font parser and the source parser and traps when either differs from
 * its regular expression. Longer inputs run through the parsers alone, where only a crash or a
 * sanitizer report can fail.
 */
#include "platform/CanvasFont.h"
#include "platform/apple/FontLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

// The canvas reads font texts and font sources from scripts with hand-written searches; on
// texts short enough for the library's regular expressions both must read the same.
namespace {

// std::regex may recurse with the text's length, so long inputs could exhaust the stack.
constexpr size_t kLongestCompared = 256;

void compareFont(const std::string& text) {
    static const std::regex pattern("(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)");
    const velamo::CanvasFont font = velamo::CanvasFont::parse(text);
    velamo::CanvasFont expected;
    std::smatch match;
    // Without a match, parse() must equal a default CanvasFont. "bold 12.5px Arial" gives bold,
    // 12.5 and "Arial"; a quoted family keeps its quotes and must end the text.
    if (std::regex_search(text, match, pattern)) {
        expected.bold = match[1].length() > 0;
        expected.size = std::atof(match[2].str().c_str());
        expected.family = match[5].str();
    }
    // NaN differs from itself, so two NaN sizes count as equal.
    const bool sameSize = font.size == expected.size || (font.size != font.size && expected.size != expected.size);
    if (font.family != expected.family || font.bold != expected.bold || !sameSize) {
        __builtin_trap();
    }
}

void compareSource(const std::string& source) {
    static const std::regex pattern("url\\(\\s*'\\s*(.*?)\\s*'\\s*\\)");
    std::smatch match;
    // The lazy group drops spaces inside the quotes: "url(' a.ttf ')" gives "a.ttf".
    const std::string expected = std::regex_search(source, match, pattern) ? match[1].str() : std::string();
    if (velamo::getFontPathFromSource(source) != expected) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (size > kLongestCompared) {
        velamo::CanvasFont::parse(text);
        velamo::getFontPathFromSource(text);
        return 0;
    }
    compareFont(text);
    compareSource(text);
    return 0;
}
