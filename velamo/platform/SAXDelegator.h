#pragma once

namespace velamo {

// Receives the events of a SAXParser. Strings belong to the parsed document and are valid only
// during the call; ctx is the reporting SAXParser.
class SAXDelegator {
public:
    virtual ~SAXDelegator() = default;

    // atts: name, value, name, value, ..., null.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

} // namespace velamo
