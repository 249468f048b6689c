#pragma once

// The source transformations of module loading: passing a module's directory to its own
// requireModule calls, and wrapping the module text in its function.

#include <string>

namespace jsb {

// Adds ", currentScriptDir" before the first ')' of every "requireModule(" call that is not preceded
// by an ASCII letter or digit and whose ')' stands on the same line. A linear scan: the equivalent
// backtracking pattern overflows the stack on long lines.
std::string rewriteRequireModuleCalls(const std::string& source);

// The text as the body of a single-quoted script string literal.
std::string escapeForSingleQuotes(const std::string& text);

// The module's source inside the wrapper function that gives it exports, module.exports and its
// directory as currentScriptDir.
std::string wrapModuleSource(const std::string& rewrittenSource, const std::string& directory);

} // namespace jsb
