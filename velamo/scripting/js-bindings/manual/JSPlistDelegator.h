#pragma once

#include "platform/SAXDelegator.h"
#include "platform/SAXParser.h"

#include <string>

// Turns the text of an XML property list into JSON text while a SAXParser reports its elements.
// Main thread only; not reentrant.
class __JSPlistDelegator : public velamo::SAXDelegator {
public:
    // The process-wide instance, made on first use and never destroyed; null if it cannot be made.
    static __JSPlistDelegator* getInstance();

    ~__JSPlistDelegator() override = default;

    // The native object behind the script singleton; it never parses anything itself.
    velamo::SAXParser* getParser() { return &_parser; }
    // JSON text of the property list; elements that have no JSON form (date, data, malformed
    // numbers) are left out.
    std::string parseText(const std::string& parseString);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

private:
    // Writes the separator owed before the value that is about to be appended.
    void beginValue();

    velamo::SAXParser _parser;
    std::string _result;
    bool _isStoringCharacters = false;
    std::string _currentValue;
    bool _separatorPending = false;
};
