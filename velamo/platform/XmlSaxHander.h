#pragma once

#include <tinyxml2.h>

namespace velamo {

class SAXParser;

// Walks a parsed document and reports each element and text node to a SAXParser.
class XmlSaxHander : public tinyxml2::XMLVisitor {
public:
    XmlSaxHander() = default;

    void setSAXParserImp(SAXParser* parser) { _saxParserImp = parser; }

    bool VisitEnter(const tinyxml2::XMLElement& element,
                    const tinyxml2::XMLAttribute* firstAttribute) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    bool Visit(const tinyxml2::XMLUnknown& unknown) override;
    using tinyxml2::XMLVisitor::Visit;

private:
    SAXParser* _saxParserImp = nullptr;
};

} // namespace velamo
