/*
 * Turns an XML text into SAX-style events: parse builds a complete tinyxml2 tree, then walks it
 * with an XmlSaxHander that knows this parser. The static functions take a SAXParser as ctx and
 * pass each event to its delegator.
 */
#include "platform/SAXParser.h"

#include "platform/SAXDelegator.h"
#include "platform/XmlSaxHander.h"

#include <tinyxml2.h>

namespace velamo {

namespace {

// Null for a null ctx as well as for a parser without a delegator; the forwarders drop the event
// in both cases.
SAXDelegator* delegatorOf(void* ctx) {
    return ctx == nullptr ? nullptr : static_cast<SAXParser*>(ctx)->getDelegator();
}

} // namespace

bool SAXParser::init(const char* /*encoding*/) { return true; }

void SAXParser::setDelegator(SAXDelegator* delegator) { _delegator = delegator; }

bool SAXParser::parse(const char* xmlData, size_t dataLength) {
    // Entities are decoded, and whitespace within text is not collapsed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // With null text the document stays empty and the walk finds no elements.
    if (xmlData != nullptr) {
        document.Parse(xmlData, dataLength);
    }
    XmlSaxHander handler;
    handler.setSAXParserImp(this);
    return document.Accept(&handler);
}

void SAXParser::startElement(void* ctx, const unsigned char* name, const unsigned char** atts) {
    if (SAXDelegator* delegator = delegatorOf(ctx)) {
        delegator->startElement(ctx, reinterpret_cast<const char*>(name),
                                reinterpret_cast<const char**>(atts));
    }
}

void SAXParser::endElement(void* ctx, const unsigned char* name) {
    if (SAXDelegator* delegator = delegatorOf(ctx)) {
        delegator->endElement(ctx, reinterpret_cast<const char*>(name));
    }
}

void SAXParser::textHandler(void* ctx, const unsigned char* s, int len) {
    if (SAXDelegator* delegator = delegatorOf(ctx)) {
        delegator->textHandler(ctx, reinterpret_cast<const char*>(s), len);
    }
}

} // namespace velamo
