#include "platform/CanvasFont.h"

#include <cstdlib>
#include <optional>

namespace velamo {

namespace {

// Character classes as ECMAScript regular expressions read them in the C locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWord(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isFamily(char c) {
    return isWord(c) || c == '-';
}

bool isQuotedFamily(char c) {
    return isFamily(c) || c == ' ';
}

template <typename Predicate>
size_t skip(const std::string& text, size_t at, Predicate predicate) {
    while (at < text.size() && predicate(text[at])) {
        ++at;
    }
    return at;
}

bool startsAt(const std::string& text, size_t at, const char* word, size_t length) {
    return text.compare(at, length, word, length) == 0;
}

struct Attempt {
    std::optional<CanvasFont> font;
    // No match can start before this offset either: later starts in the same run of spaces or
    // digits meet the same remainder.
    size_t nextStart;
};

// One attempt of (bold)?\s*((\d+)([.]\d+)?)px\s+([\w-]+|"[\w -]+"$) at `start`. Every
// quantifier there is followed by a character it cannot take, so no backtracking is needed.
Attempt matchAt(const std::string& text, size_t start) {
    size_t at = start;
    const bool bold = startsAt(text, at, "bold", 4);
    if (bold) {
        at += 4;
    }
    at = skip(text, at, isSpace);
    const size_t sizeStart = at;
    at = skip(text, at, isDigit);
    Attempt failed{std::nullopt, at > start ? at : start + 1};
    if (at == sizeStart) {
        return failed;
    }
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
        at = skip(text, at + 1, isDigit);
    }
    const size_t sizeEnd = at;
    if (!startsAt(text, at, "px", 2)) {
        return failed;
    }
    const size_t spaceStart = at + 2;
    at = skip(text, spaceStart, isSpace);
    if (at == spaceStart) {
        return failed;
    }
    const size_t familyStart = at;
    at = skip(text, familyStart, isFamily);
    if (at == familyStart) {
        if (at >= text.size() || text[at] != '"') {
            return failed;
        }
        at = skip(text, familyStart + 1, isQuotedFamily);
        if (at == familyStart + 1 || at + 1 != text.size() || text[at] != '"') {
            return failed;
        }
        ++at;
    }
    CanvasFont font;
    font.bold = bold;
    font.size = std::atof(text.substr(sizeStart, sizeEnd - sizeStart).c_str());
    font.family = text.substr(familyStart, at - familyStart);
    return {font, at};
}

} // namespace

CanvasFont CanvasFont::parse(const std::string& font) {
    // A hand-written search: the library's regular expressions recurse once per character and
    // overflow the stack on long texts.
    for (size_t start = 0; start < font.size();) {
        Attempt attempt = matchAt(font, start);
        if (attempt.font) {
            return *attempt.font;
        }
        start = attempt.nextStart;
    }
    return CanvasFont();
}

} // namespace velamo
