#pragma once

#include <cstddef>

namespace velamo {

class SAXDelegator;

// Reports an XML text held in memory as element and text events to a SAXDelegator, in document
// order, on the calling thread. Malformed XML is not reported as such: whatever was read before
// the error is delivered.
class SAXParser {
public:
    SAXParser() = default;
    ~SAXParser() = default;

    // The encoding name is not used: the text is read as UTF-8. Always true.
    bool init(const char* encoding);
    // Delivers every event before returning; true unless the walk was stopped.
    bool parse(const char* xmlData, size_t dataLength);
    // Not owned; with none set, parse delivers nothing.
    void setDelegator(SAXDelegator* delegator);
    SAXDelegator* getDelegator() const { return _delegator; }

    // Forward to the delegator of the SAXParser given as ctx.
    static void startElement(void* ctx, const unsigned char* name, const unsigned char** atts);
    static void endElement(void* ctx, const unsigned char* name);
    static void textHandler(void* ctx, const unsigned char* s, int len);

private:
    SAXDelegator* _delegator = nullptr;
};

} // namespace velamo
