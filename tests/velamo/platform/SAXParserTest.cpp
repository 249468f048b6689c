/*
 * Feeds small XML texts to the parser and compares the callbacks it makes with an expected list of
 * event lines. RecordingDelegator turns each callback into one string, and parse wires a new
 * parser to a new recorder and returns the strings. Tests that need an unusual setup, such as no
 * delegator or a shortened length, drive the parser directly.
 */
#include "platform/SAXDelegator.h"
#include "platform/SAXParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velamo::SAXParser;

// Writes each event as one line: "<name a=1 b=2", ">name", "text:...".
class RecordingDelegator : public velamo::SAXDelegator {
public:
    std::vector<std::string> events;
    void* lastContext = nullptr;

    void startElement(void* ctx, const char* name, const char** atts) override {
        lastContext = ctx;
        std::string e = std::string("<") + name;
        // atts holds names and values in turn and ends with a null pointer, hence the step of two.
        for (int i = 0; atts[i] != nullptr; i += 2) {
            e += std::string(" ") + atts[i] + "=" + atts[i + 1];
        }
        events.push_back(e);
    }
    void endElement(void* ctx, const char* name) override {
        lastContext = ctx;
        events.push_back(std::string(">") + name);
    }
    void textHandler(void* ctx, const char* s, int len) override {
        lastContext = ctx;
        // The length marks the end of the text, so it is passed on instead of relying on a
        // terminating zero.
        events.push_back("text:" + std::string(s, size_t(len)));
    }
};

std::vector<std::string> parse(const std::string& xml, bool* result = nullptr) {
    SAXParser parser;
    RecordingDelegator delegator;
    EXPECT_TRUE(parser.init("UTF-8"));
    parser.setDelegator(&delegator);
    const bool ok = parser.parse(xml.data(), xml.size());
    if (result != nullptr) {
        *result = ok;
    }
    // Callbacks receive the parser itself as context. Without events lastContext is still null, so
    // the check is skipped.
    if (!delegator.events.empty()) {
        EXPECT_EQ(delegator.lastContext, &parser);
    }
    return delegator.events;
}

using Events = std::vector<std::string>;

TEST(SAXParser, ReportsElementsAttributesAndTextInDocumentOrder) {
    // The declaration, the DOCTYPE and the comment produce no events. References are resolved
    // inside a single text event: "&#x41;" is hexadecimal 41, the letter A. CDATA arrives as
    // ordinary text.
    EXPECT_EQ(parse(R"(<?xml version="1.0"?><!DOCTYPE plist SYSTEM "x.dtd"><!-- note -->)"
                    R"(<root><e a="1" b="two"/><t>x &amp; y &#x41;</t><c><![CDATA[<raw> & ]]></c></root>)"),
              (Events{"<root", "<e a=1 b=two", ">e", "<t", "text:x & y A", ">t", "<c",
                      "text:<raw> & ", ">c", ">root"}));
}

TEST(SAXParser, KeepsWhitespaceAsWritten) {
    EXPECT_EQ(parse("<a>\n  two  spaces \n</a>"), (Events{"<a", "text:\n  two  spaces \n", ">a"}));
}

TEST(SAXParser, NonAsciiTextIsReportedAsUtf8Bytes) {
    EXPECT_EQ(parse("<k>名前 é</k>"), (Events{"<k", "text:名前 é", ">k"}));
}

// True does not mean that the text was well formed. The events of the unclosed input are
// deliberately left unchecked.
TEST(SAXParser, MalformedTextStillReturnsTrue) {
    bool ok = false;
    parse("<a><b>unclosed", &ok);
    EXPECT_TRUE(ok);
    parse("", &ok);
    EXPECT_TRUE(ok);
}

TEST(SAXParser, WithoutADelegatorNothingIsDelivered) {
    SAXParser parser;
    const std::string xml = "<a>text</a>";
    EXPECT_TRUE(parser.parse(xml.data(), xml.size()));
    EXPECT_TRUE(parser.init(""));
}

TEST(SAXParser, ReadsOnlyTheGivenLength) {
    const std::string xml = "<a>kept</a><b>beyond</b>";
    SAXParser parser;
    RecordingDelegator delegator;
    parser.setDelegator(&delegator);
    // Eleven bytes cover exactly "<a>kept</a>": 3 + 4 + 4. The second element must not be read
    // although it follows in the same buffer.
    parser.parse(xml.data(), 11);
    EXPECT_EQ(delegator.events, (Events{"<a", "text:kept", ">a"}));
}

} // namespace
