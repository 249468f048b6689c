/*
 * Turns the text of a module into a function that is called at once with the module's directory.
 * The raw text goes through rewriteRequireModuleCalls first and then into wrapModuleSource, whose
 * parameter currentScriptDir is the name the rewritten calls pass on. The directory itself travels
 * as a quoted literal, escaped on the way. No state is kept between calls.
 */
#include "jsb_module_source.h"

#include <cstring>

namespace jsb {

namespace {

constexpr char kCall[] = "requireModule(";
// 14 characters: sizeof also counts the terminating zero.
constexpr size_t kCallLength = sizeof(kCall) - 1;
constexpr char kInserted[] = ", currentScriptDir";

bool isAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The first ')' at or after `from` on the same line, or npos.
size_t closingParenOnLine(const std::string& source, size_t from) {
    for (size_t i = from; i < source.size(); ++i) {
        if (source[i] == ')') {
            return i;
        }
        if (source[i] == '\n' || source[i] == '\r') {
            break;
        }
    }
    return std::string::npos;
}

// A call at `at` counts when it starts the text or follows a character that no earlier call
// consumed and that is not a letter or digit.
bool startsCall(const std::string& source, size_t at, size_t consumedUpTo) {
    if (at == 0) {
        return true;
    }
    // In "requireModule(a)requireModule(b)" the second call starts right at consumedUpTo, so it is
    // left as it is.
    return at - 1 >= consumedUpTo && !isAsciiAlnum(source[at - 1]);
}

} // namespace

std::string rewriteRequireModuleCalls(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    size_t copied = 0;
    size_t at = source.find(kCall);
    while (at != std::string::npos) {
        const size_t paren = startsCall(source, at, copied) ? closingParenOnLine(source, at + kCallLength)
                                                             : std::string::npos;
        // A skipped call is not lost: copied stays put, so the next append carries its text over
        // unchanged.
        if (paren == std::string::npos) {
            at = source.find(kCall, at + 1);
            continue;
        }
        // requireModule('a') becomes requireModule('a', currentScriptDir), and scanning resumes
        // after the ')'.
        out.append(source, copied, paren - copied);
        out += kInserted;
        out += ')';
        copied = paren + 1;
        at = source.find(kCall, copied);
    }
    out.append(source, copied, std::string::npos);
    return out;
}

std::string escapeForSingleQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // U+2028 and U+2029 end a line inside a string literal too.
            if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                // The loop's own step passes the first byte of the three-byte UTF-8 sequence, this
                // one the other two.
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string wrapModuleSource(const std::string& rewrittenSource, const std::string& directory) {
    static const char kOpening[] =
        "(function(currentScriptDir){ window.module = window.module || {}; var exports = window.module.exports = {}; ";
    std::string text = kOpening;
    text += rewrittenSource;
    // The leading newline ends a line comment on the module's last line, which would otherwise
    // swallow the closing brace and the call.
    text += "\nwindow.module.exports = window.module.exports || exports;\n})('";
    text += escapeForSingleQuotes(directory);
    text += "'); ";
    return text;
}

} // namespace jsb
