/*
 * Forwards a tinyxml2 document walk to SAXParser's start, end and text callbacks, handing each the
 * parser stored by setSAXParserImp.
 */
#include "platform/XmlSaxHander.h"

#include "platform/SAXParser.h"

#include <cstring>
#include <vector>

namespace velamo {

bool XmlSaxHander::VisitEnter(const tinyxml2::XMLElement& element,
                              const tinyxml2::XMLAttribute* firstAttribute) {
    // Flat list of alternating names and values closed by a null: x="1" y="2" becomes x, 1, y, 2,
    // null. It lives only for this call.
    std::vector<const char*> attributes;
    for (const tinyxml2::XMLAttribute* a = firstAttribute; a != nullptr; a = a->Next()) {
        attributes.push_back(a->Name());
        attributes.push_back(a->Value());
    }
    attributes.push_back(nullptr);
    SAXParser::startElement(_saxParserImp, reinterpret_cast<const unsigned char*>(element.Value()),
                            reinterpret_cast<const unsigned char**>(attributes.data()));
    // Returning true lets the walk go on into children and siblings.
    return true;
}

bool XmlSaxHander::VisitExit(const tinyxml2::XMLElement& element) {
    SAXParser::endElement(_saxParserImp, reinterpret_cast<const unsigned char*>(element.Value()));
    return true;
}

bool XmlSaxHander::Visit(const tinyxml2::XMLText& text) {
    const char* value = text.Value();
    SAXParser::textHandler(_saxParserImp, reinterpret_cast<const unsigned char*>(value),
                           static_cast<int>(std::strlen(value)));
    return true;
}

// Unknown nodes are passed over without a callback.
bool XmlSaxHander::Visit(const tinyxml2::XMLUnknown&) { return true; }

} // namespace velamo
