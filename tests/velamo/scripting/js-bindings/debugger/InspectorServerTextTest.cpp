// What the discovery endpoints write and how the IO side reads a frontend's run command.

#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/inspector_io.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/inspector_socket_server.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/node_debug_options.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace node::inspector;

// Feeds fixed inputs to the inspector's text helpers and compares their output, without starting
// an engine, a socket or a thread. The cases cover what a frontend reads from the discovery
// endpoints, how its run command is told apart from lookalikes, and how text crosses between UTF-8
// and UTF-16. Exact strings are compared where the layout matters, down to trailing spaces. The
// tests share no state and can run in any order.
TEST(InspectorPaths, MatchPathSegmentIgnoresCaseAndNeedsASlashOrTheEnd) {
    const struct {
        const char* path;
        const char* expected;
        const char* rest; // nullptr: no match
    } cases[] = {{"/json", "/json", ""},        {"/JSON/List", "/json", "List"}, {"/json/", "/json", ""},
                 {"/jsonp", "/json", nullptr},  {"/json?x=1", "/json", nullptr}, {"/js", "/json", nullptr},
                 {"list/extra", "list", "extra"}, {"listx", "list", nullptr}};
    for (const auto& c : cases) {
        // The result points behind the matched segment and its slash, with the case of the rest
        // kept: /JSON/List leaves List. An exact match leaves an empty string, which is different
        // from the null of no match.
        const char* rest = MatchPathSegment(c.path, c.expected);
        if (c.rest == nullptr) {
            EXPECT_EQ(rest, nullptr) << c.path;
        } else {
            ASSERT_NE(rest, nullptr) << c.path;
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
}

TEST(InspectorJsonText, VersionObjectIsSixtyFourBytesAndListEntriesStayValidJson) {
    const std::string version = MapToString({{"Browser", "Mobile JS Games"}, {"Protocol-Version", "1.1"}});
    EXPECT_EQ(version, "{\n  \"Browser\": \"Mobile JS Games\",\n  \"Protocol-Version\": \"1.1\"\n} ");
    // The space after the closing brace counts: 2 bytes for the opening line, 32 and 28 for the
    // entries, 2 for the end, 64 in all.
    EXPECT_EQ(version.size(), 64u);
    EXPECT_EQ(MapsToString({{{"a", "1"}}, {{"b", "2"}}}), "[ {\n  \"a\": \"1\"\n} , {\n  \"b\": \"2\"\n} ]\n\n");
    // Quotes, backslashes and control characters would break the document; other bytes pass.
    EXPECT_EQ(Escape("a\"b\\c\nd\te\x01\xc3\xa9"), "a_b_c_d_e_\xc3\xa9");
}

TEST(InspectorJsonText, WebSocketAddressesBracketIpv6Hosts) {
    EXPECT_EQ(FormatWsAddress("127.0.0.1", 9229, "id", true), "ws://127.0.0.1:9229/id");
    EXPECT_EQ(FormatWsAddress("::1", 9229, "id", false), "[::1]:9229/id");
}

TEST(InspectorStartRelease, OnlyTheRunCommandItselfReleasesAWaitingStart) {
    // The accepted messages differ in key order, spacing and extra members, so only the top-level
    // method counts. A bare word, a JSON string and an object without its closing brace are
    // refused although they contain the name.
    const struct {
        const char* message;
        bool releases;
    } cases[] = {
        {R"({"id":1,"method":"Runtime.runIfWaitingForDebugger"})", true},
        {R"({"method" : "Runtime.runIfWaitingForDebugger", "params": {}, "id": 7})", true},
        // Earlier releases were a substring match: these must not release.
        {R"({"id":1,"method":"Runtime.evaluate","params":{"objectGroup":"Runtime.runIfWaitingForDebugger"}})", false},
        {R"({"id":1,"method":"Runtime.runIfWaitingForDebuggerX"})", false},
        {"Runtime.runIfWaitingForDebugger", false},
        {R"("Runtime.runIfWaitingForDebugger")", false},
        {R"({"id":1,"method":"Runtime.runIfWaitingForDebugger")", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRunIfWaitingForDebugger(c.message), c.releases) << c.message;
    }
    // A deeply nested message is refused without exhausting the stack.
    EXPECT_FALSE(IsRunIfWaitingForDebugger(std::string(1000000, '[') + std::string(1000000, ']')));
}

TEST(InspectorTargetId, IsARandomVersion4UuidPerCall) {
    const std::string first = GenerateID();
    const std::string second = GenerateID();
    // The fixed 4 is the UUID version, and 8, 9, a or b carries the variant bits.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid)) << second;
    EXPECT_NE(first, second);
}

TEST(InspectorText, Utf16RepliesBecomeUtf8AndBrokenTextBecomesEmpty) {
    // The zero in the middle must survive, hence the explicit length: 1 byte for a, 2 for U+00E9,
    // 1 for the zero and 4 for the surrogate pair make 8.
    const uint16_t text[] = {'a', 0x00E9, 0, 0xD83D, 0xDE00};
    EXPECT_EQ(StringViewToUtf8(v8_inspector::StringView(text, 5)), std::string("a\xc3\xa9\0\xf0\x9f\x98\x80", 8));
    // Half a surrogate pair empties the whole result, including the valid letter before it.
    const uint16_t lone[] = {'a', 0xD800};
    EXPECT_EQ(StringViewToUtf8(v8_inspector::StringView(lone, 2)), "");
    const uint8_t latin[] = {'o', 'k'};
    EXPECT_EQ(StringViewToUtf8(v8_inspector::StringView(latin, 2)), "ok");
    // The byte 0xFF cannot occur in UTF-8, so the view is empty; the next input has three bytes
    // but two characters.
    EXPECT_EQ(Utf8ToStringView("\xff")->string().length(), 0u);
    EXPECT_EQ(Utf8ToStringView("h\xc3\xa9")->string().length(), 2u);
}

TEST(InspectorOptions, DefaultsToLoopbackAndANegativePortMeans9229) {
    node::DebugOptions options;
    EXPECT_EQ(options.host_name(), "127.0.0.1");
    EXPECT_FALSE(options.inspector_enabled());
    EXPECT_FALSE(options.wait_for_connect());
    EXPECT_EQ(options.port(), 9229);
    // Zero is kept as a port of its own and does not fall back to 9229.
    options.set_port(0);
    EXPECT_EQ(options.port(), 0);
    options.set_port(6086);
    EXPECT_EQ(options.port(), 6086);
}

} // namespace
