#include "JSPlistDelegator.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// An optional sign and decimal digits, as a JSON number ("+007" gives "7"); empty when invalid.
std::string jsonInteger(const std::string& raw) {
    const std::string text = trimmed(raw);
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        pos = 1;
    }
    if (pos == text.size() || text.find_first_not_of("0123456789", pos) != std::string::npos) {
        return std::string();
    }
    const size_t firstNonZero = text.find_first_not_of('0', pos);
    const std::string digits = firstNonZero == std::string::npos ? "0" : text.substr(firstNonZero);
    return (negative ? "-" : "") + digits;
}

// A finite real number in a form JSON accepts and that reads back to the same double; empty when
// the text is no number or the number has no JSON form (infinity, NaN).
std::string jsonReal(const std::string& raw) {
    const std::string text = trimmed(raw);
    if (text.empty()) {
        return std::string();
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::string();
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Escapes for a JSON string; line feeds are escaped too, so the text arrives as it was written.
void appendJsonStringContent(const std::string& text, std::string* out) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (c == '\n') {
            out->append("\\n");
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out->append(escape);
        } else {
            out->push_back(c);
        }
    }
}

std::string withoutWhitespace(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::strchr(" \t\r\n", c) == nullptr) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

__JSPlistDelegator* __JSPlistDelegator::getInstance() {
    static __JSPlistDelegator* instance = new (std::nothrow) __JSPlistDelegator();
    return instance;
}

std::string __JSPlistDelegator::parseText(const std::string& parseString) {
    _result.clear();
    _separatorPending = false;
    velamo::SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    parser.parse(parseString.data(), parseString.size());
    return _result;
}

void __JSPlistDelegator::beginValue() {
    if (_separatorPending) {
        _result.push_back(',');
        _separatorPending = false;
    }
}

void __JSPlistDelegator::startElement(void* /*ctx*/, const char* name, const char** /*atts*/) {
    _isStoringCharacters = true;
    _currentValue.clear();
    // The separator is owed only once the element turns out to have a JSON form.
    _separatorPending = !_result.empty() && std::strchr("{[:", _result.back()) == nullptr;
    if (std::strcmp(name, "dict") == 0) {
        beginValue();
        _result.push_back('{');
    } else if (std::strcmp(name, "array") == 0) {
        beginValue();
        _result.push_back('[');
    }
}

void __JSPlistDelegator::endElement(void* /*ctx*/, const char* name) {
    _isStoringCharacters = false;
    const std::string element = name;
    std::string number;
    if (element == "dict") {
        _result.push_back('}');
    } else if (element == "array") {
        _result.push_back(']');
    } else if (element == "date" || element == "data") {
        // No JSON form of their own: kept as their text (base64 without its line breaks).
        std::string text = element == "data" ? withoutWhitespace(_currentValue) : trimmed(_currentValue);
        beginValue();
        _result.push_back('"');
        appendJsonStringContent(text, &_result);
        _result.push_back('"');
    } else if (element == "key" || element == "string") {
        beginValue();
        _result.push_back('"');
        appendJsonStringContent(_currentValue, &_result);
        _result.append(element == "key" ? "\":" : "\"");
    } else if (element == "true" || element == "false") {
        beginValue();
        _result.append(element);
    } else if (element == "integer" || element == "real") {
        number = element == "integer" ? jsonInteger(_currentValue) : jsonReal(_currentValue);
        if (!number.empty()) {
            beginValue();
            _result.append(number);
        }
    }
    _separatorPending = false;
}

void __JSPlistDelegator::textHandler(void* /*ctx*/, const char* s, int len) {
    if (_isStoringCharacters && s != nullptr && len > 0) {
        _currentValue.append(s, static_cast<size_t>(len));
    }
}
