/*
 * Registers font files with the platform and keeps track of the names scripts use for them.
 * loadFontFile lists the families, registers the file, lists them again and takes the difference
 * as the new family. It then records the font's handle in fontSet and the name pair in the family
 * map, and unregisterLoadedFonts undoes both. getFontPathFromSource stands apart: it is plain text
 * parsing that takes the path out of a CSS source.
 */
#include "platform/apple/FontLoader.h"

#include "shim/coregraphics/FontManager.h"

#include <cstdio>
#include <memory>
#include <unordered_set>

namespace velamo {

namespace {

// Room for a family name in the platform's conversion buffer, terminator included.
constexpr size_t kFamilyNameBufferSize = 256;

std::unordered_set<unsigned>& fontSet() {
    static std::unordered_set<unsigned> registered;
    return registered;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads one byte, so a file that is missing, unreadable or empty gives false. The deleter does not
// run for a null file.
bool fileHasData(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    return file && std::fgetc(file.get()) != EOF;
}

void printError(const char* format, const std::string& text) {
    std::fprintf(stderr, format, text.c_str());
    std::fflush(stderr);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// The first quote at or after `from` that only blanks and ")" follow; npos when there is none.
size_t closingQuoteAfter(const std::string& text, size_t from) {
    // In url('it's.ttf') the quote before the s is passed over, and the one before ")" is
    // returned.
    for (size_t quote = text.find('\'', from); quote != std::string::npos; quote = text.find('\'', quote + 1)) {
        const size_t after = skipBlanks(text, quote + 1);
        if (after < text.size() && text[after] == ')') {
            return quote;
        }
    }
    return std::string::npos;
}

} // namespace

FontFamilyNameMap& getFontFamilyNameMap() {
    static FontFamilyNameMap fontFamilyNameMap;
    return fontFamilyNameMap;
}

std::vector<std::string> getAvailableFontFamilyNames() {
    std::vector<std::string> names;
    for (std::string& name : shim::FontManager::familyNames()) {
        // A name of 255 bytes still fits with its terminator; one of 256 does not.
        if (name.size() < kFamilyNameBufferSize) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::string getFontFamilyByCompareAvailableFontFamilyNames(const std::vector<std::string>& before,
                                                           const std::vector<std::string>& after) {
    // A list that did not grow shows no added family, for example when the font joined one already
    // listed.
    if (after.size() <= before.size()) {
        return {};
    }
    std::unordered_set<std::string> known(before.begin(), before.end());
    for (const std::string& name : after) {
        if (known.count(name) == 0) {
            return name;
        }
    }
    // Every name was known already (the lists repeat names): the last one stands.
    return after.back();
}

std::string getFontPathFromSource(const std::string& source) {
    // url\(\s*'\s*(.*?)\s*'\s*\), written out: the library's regular expressions recurse once
    // per character and overflow the stack on long texts.
    size_t closing = 0;
    for (size_t url = source.find("url("); url != std::string::npos; url = source.find("url(", url + 1)) {
        const size_t opening = skipBlanks(source, url + 4);
        if (opening >= source.size() || source[opening] != '\'') {
            continue;
        }
        // The lazy capture ends at the first later quote that only blanks and ")" follow.
        if (closing <= opening) {
            // A closing quote found earlier that lies beyond this opening is still the first
            // match, so it is kept. Searching just when it lies behind avoids rescanning a long
            // text for each "url(".
            closing = closingQuoteAfter(source, opening + 1);
        }
        // With no closing quote after this opening, there is none after a later one either.
        if (closing == std::string::npos) {
            return {};
        }
        size_t begin = skipBlanks(source, opening + 1);
        // In url(' a.ttf ') the opening is at 4 and the closing at 12; begin becomes 6 and end
        // moves to 11, giving "a.ttf".
        size_t end = closing;
        while (end > begin && isBlank(source[end - 1])) {
            --end;
        }
        // "." takes no line ends.
        const std::string path = source.substr(begin, end - begin);
        if (path.find_first_of("\r\n") == std::string::npos) {
            return path;
        }
    }
    return {};
}

std::string loadFontFile(const std::string& originalFamilyName, const std::string& source,
                         const std::string& fullPath) {
    if (!fileHasData(fullPath)) {
        printError("load font (%s) failed!", source);
        return {};
    }
    // Must be taken before the registration, or the new family would count as known.
    const std::vector<std::string> before = getAvailableFontFamilyNames();
    std::string error;
    const unsigned font = shim::FontManager::registerFontFile(fullPath, &error);
    if (font == 0) {
        printError("Failed to load font: %s", error);
        return {};
    }
    const std::string family = getFontFamilyByCompareAvailableFontFamilyNames(before, getAvailableFontFamilyNames());
    if (!family.empty()) {
        // emplace leaves an existing entry alone, so a second load under the same script name
        // returns its own family while the map keeps the first.
        getFontFamilyNameMap().emplace(originalFamilyName, family);
    }
    // Recorded even when no new family appeared, so that unregisterLoadedFonts releases this font
    // too.
    fontSet().insert(font);
    return family;
}

void unregisterLoadedFonts() {
    for (unsigned font : fontSet()) {
        shim::FontManager::unregisterFont(font);
    }
    fontSet().clear();
    getFontFamilyNameMap().clear();
}

} // namespace velamo

