// UTF-8 and UTF-16 conversions against a plain reference validator: strict conversion
// succeeds exactly for well-formed text, round trips are exact, and the loose fix leaves
// well-formed text alone and always yields well-formed text.
#include "base/vlUTF8.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Aborts through its own test rather than assert, so the checks still run when NDEBUG is defined.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Well-formed UTF-8 by code point ranges: shortest form, no surrogates, at most U+10FFFF.
bool wellFormedUTF8(const std::string& s) {
    // Unsigned bytes keep the comparison with 0x80 and the shifts right where plain char is
    // signed.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        size_t len;
        uint32_t cp;
        uint32_t min;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            // min is the smallest code point that needs this length: C0 80 decodes to 0, below
            // 0x80, and is refused as overlong.
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // i < n here, so the subtraction cannot wrap, and the loop below never reads past the end.
        if (n - i < len) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if (!isContinuation(p[i + k])) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // ED A0 80 passes the length and continuation tests but gives 0xD800, a surrogate, so it
        // fails only here.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool wellFormedUTF16(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
                return false;
            }
            // Steps over the low surrogate just matched; otherwise the next turn would refuse it
            // as unpaired.
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velamo::StringUtils;

    const std::string utf8(reinterpret_cast<const char*>(data), size);
    // The marker text shows that a refused conversion leaves its output alone.
    std::u16string utf16 = u"untouched";
    const bool ok = UTF8ToUTF16(utf8, utf16);
    check(ok == wellFormedUTF8(utf8));
    if (ok) {
        std::string back;
        check(UTF16ToUTF8(utf16, back) && back == utf8);
    } else {
        check(utf16 == u"untouched");
    }

    std::string fixed;
    UTF8LooseFix(utf8, fixed);
    check(fixed.size() <= utf8.size());
    // Works both ways: well-formed text must come back unchanged, and malformed text must come
    // back different.
    check(ok == (fixed == utf8));
    check(wellFormedUTF8(fixed));
    std::string fixedTwice;
    UTF8LooseFix(fixed, fixedTwice);
    check(fixedTwice == fixed);

    // An odd last byte is dropped: 5 bytes make 2 units.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        // Low byte first on any host: 3D D8 becomes 0xD83D, so inputs can form surrogates, paired
        // or alone.
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string fromUnits = "untouched";
    const bool unitsOk = UTF16ToUTF8(units, fromUnits);
    check(unitsOk == wellFormedUTF16(units));
    if (unitsOk) {
        std::u16string again;
        check(wellFormedUTF8(fromUnits) && UTF8ToUTF16(fromUnits, again) && again == units);
    } else {
        check(fromUnits == "untouched");
    }
    return 0;
}
