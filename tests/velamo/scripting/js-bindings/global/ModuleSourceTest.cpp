/*
 * Checks the text changes made to a script before it runs as a module. Calls to requireModule get
 * currentScriptDir as an extra argument, and the source is wrapped in a function that receives the
 * directory under that same name, so the two steps depend on each other. The directory is escaped
 * first because it is placed inside a single-quoted literal.
 */
#include "velamo/scripting/js-bindings/manual/jsb_module_source.h"

#include <gtest/gtest.h>

#include <string>
#include <ostream>

namespace {

struct RewriteCase {
    const char* source;
    const char* expected;
};
// Makes a failing case print its script source instead of the raw bytes of the struct.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.source; }

class RequireModuleRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RequireModuleRewrite, PassesTheDirectoryToCallsOnOneLine) {
    EXPECT_EQ(jsb::rewriteRequireModuleCalls(GetParam().source), GetParam().expected);
}

// The call must start the text or follow a character that is neither a letter nor a digit in these
// cases; an underscore, dot or line break will do. The argument ends at the first closing
// parenthesis, so in f(a), b the inner call receives the directory. A line break or carriage
// return before that parenthesis leaves the call unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequireModuleRewrite,
    ::testing::Values(
        RewriteCase{"requireModule('b')", "requireModule('b', currentScriptDir)"},
        RewriteCase{"x = requireModule('b');", "x = requireModule('b', currentScriptDir);"},
        RewriteCase{"obj.requireModule(x)", "obj.requireModule(x, currentScriptDir)"},
        RewriteCase{"_requireModule(x)", "_requireModule(x, currentScriptDir)"},
        RewriteCase{"myrequireModule(x)", "myrequireModule(x)"},
        RewriteCase{"r2requireModule(x)", "r2requireModule(x)"},
        RewriteCase{"requireModule(f(a), b)", "requireModule(f(a, currentScriptDir), b)"},
        RewriteCase{"requireModule(\n'b')", "requireModule(\n'b')"},
        RewriteCase{"requireModule('a'\r)", "requireModule('a'\r)"},
        RewriteCase{"requireModule()", "requireModule(, currentScriptDir)"},
        // The character before a call belongs to the previous match when calls touch.
        RewriteCase{"requireModule(a)requireModule(b)", "requireModule(a, currentScriptDir)requireModule(b)"},
        RewriteCase{"requireModule(a) requireModule(b)",
                    "requireModule(a, currentScriptDir) requireModule(b, currentScriptDir)"},
        RewriteCase{"requireModule(\nrequireModule(a)", "requireModule(\nrequireModule(a, currentScriptDir)"},
        RewriteCase{"requireModule(", "requireModule("},
        RewriteCase{"", ""}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::to_string(info.index); });

// A matcher that recursed once per character could run out of stack here. The second check leaves
// out the closing parenthesis, so the whole argument is scanned without a match and must come back
// unchanged.
TEST(RequireModuleRewrite, HandlesAVeryLongArgument) {
    const std::string argument(200000, 'x');
    EXPECT_EQ(jsb::rewriteRequireModuleCalls("requireModule(" + argument + ")"),
              "requireModule(" + argument + ", currentScriptDir)");
    EXPECT_EQ(jsb::rewriteRequireModuleCalls("requireModule(" + argument), "requireModule(" + argument);
}

TEST(ModuleWrapper, EscapesTheDirectoryAsAStringLiteral) {
    // The literal is split before the f because a hex escape would otherwise take that letter as
    // another digit.
    EXPECT_EQ(jsb::escapeForSingleQuotes("a'b\\c\nd\re\xE2\x80\xA8" "f\xE2\x80\xA9"),
              "a\\'b\\\\c\\nd\\re\\u2028f\\u2029");
    // The line break after the source keeps a trailing line comment in the module from swallowing
    // the closing part of the wrapper.
    const std::string wrapped = jsb::wrapModuleSource("exports.a = 1;", "/x/it's");
    EXPECT_EQ(wrapped,
              "(function(currentScriptDir){ window.module = window.module || {}; var exports = "
              "window.module.exports = {}; exports.a = 1;\nwindow.module.exports = window.module.exports || "
              "exports;\n})('/x/it\\'s'); ");
}

} // namespace
