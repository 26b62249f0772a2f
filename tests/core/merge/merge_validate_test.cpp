/*
 * Checks the validator that looks through text for leftover conflict markers, unbalanced brackets
 * and slips particular to a language. Each test hands a table of texts to one runner, which
 * renders the issues as strings and compares the whole list, so order, line, severity and wording
 * all count. An issue's own line counts from 0, while line numbers inside the messages count from
 * 1.
 */
#include "core/merge/merge_validate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::merge_validate {
namespace {
namespace merge_validate_test {

// "3 warning Unclosed '{'" per issue.
std::vector<std::string> render(const std::vector<ValidationIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    out.push_back(std::to_string(i.line) + " " + std::string(severity_name(i.severity)) + " " +
                  i.message);
  }
  return out;
}

// `language` picks the extra checks; the marker and bracket cases leave it empty. `want` lists the
// issues in the order they must be reported, and an empty list means none.
struct Case {
  const char* name;
  std::string text;
  std::string_view language;
  std::vector<std::string> want;
};

void run(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
  // which one failed.
  for (const auto& c : cases) EXPECT_EQ(render(validate_content(c.text, c.language)), c.want) << c.name;
}

TEST(ValidateContent, LeftoverMarkers) {
  // Each marker line is an error by itself, with no need for a matching partner: a lone separator
  // is enough. Six equals signs are too few to count.
  run({
      {"empty text", "", "", {}},
      {"all four markers, separator with trailing text too",
       "<<<<<<< HEAD\n|||||||\n=======  \n>>>>>>>x\n======", "",
       {"0 error Leftover conflict marker detected", "1 error Leftover conflict marker detected",
        "2 error Leftover conflict marker detected", "3 error Leftover conflict marker detected"}},
      {"indented markers are not reported", "  <<<<<<< HEAD\n\t=======", "", {}},
      {"CRLF text", "a\r\n=======\r\n", "", {"1 error Leftover conflict marker detected"}},
  });
}

TEST(ValidateContent, Brackets) {
  run({
      {"balanced across lines", "f(a, [1, 2], {\n  x: (y)\n})", "", {}},
      {"brackets inside strings are ignored", "s = \"(\" + '[' + `{` + \"}\"", "", {}},
      {"an escaped quote does not end the string", "s = \"a \\\" ( b\"", "", {}},
      {"a quote left open does not reach the next line", "s = \"(\n)", "",
       {"1 warning Unmatched closing ')'"}},
      {"a line comment hides brackets; inside a string it hides nothing",
       "f( // )\n)\nu = \"http://x\" + (", "", {"2 warning Unclosed '('"}},
      {"a line starting with # is skipped, a later # is ordinary", "  # (\nx # (", "",
       {"1 warning Unclosed '('"}},
      {"closing ) while [ is on top", "[ )", "",
       {"0 warning Unmatched closing ')'", "0 warning Unclosed '['"}},
      {"at most five unclosed, earliest first", "{\n{\n{\n{\n{\n{\n{", "",
       {"0 warning Unclosed '{'", "1 warning Unclosed '{'", "2 warning Unclosed '{'",
        "3 warning Unclosed '{'", "4 warning Unclosed '{'"}},
      {"markers come before bracket issues", "}\n=======", "",
       {"1 error Leftover conflict marker detected", "0 warning Unmatched closing '}'"}},
  });
}

TEST(ValidateContent, LanguageChecks) {
  run({
      {"rust: the same use twice, a doubled semicolon is the same path",
       "use std::io;\nfn main() {}\n  use std::io;;\nuse std::fmt;\nuse use std::io ;", "rust",
       {"2 warning Duplicate use statement 'std::io' (also on line 1)",
        "4 warning Duplicate use statement 'std::io' (also on line 1)"}},
      {"rust checks only for rust", "use a;\nuse a;", "", {}},
      {"json: trailing comma", "{\n  \"a\": 1,\n}", "json",
       {"0 error Invalid JSON: parse error at line 3, column 1: syntax error while parsing object "
        "key - unexpected '}'; expected string literal"}},
      {"json: duplicate keys at one indentation, also in sibling array elements",
       "[\n  {\n    \"id\": 1,\n    \"id\": 2\n  },\n  {\n    \"id\": 3\n  }\n]", "json",
       {"3 warning Duplicate JSON key 'id' (also on line 3)",
        "6 warning Duplicate JSON key 'id' (also on line 3)"}},
      {"json: equal keys at different indentation are fine, a leading \": has no key",
       "{\"a\": {\n  \"a\": 1,\n  \":x\": 2,\n  \":x\": 3}}", "json", {}},
      {"json: the empty key is a key", "{\n \"\": 1,\n \"\": 2\n}", "json",
       {"2 warning Duplicate JSON key '' (also on line 2)"}},
      {"json: brackets and parse error both reported", "{\"a\": [}", "json",
       {"0 warning Unmatched closing '}'", "0 warning Unclosed '{'", "0 warning Unclosed '['",
        "0 error Invalid JSON: parse error at line 1, column 8: syntax error while parsing value "
        "- unexpected '}'; expected '[', '{', or a literal"}},
      {"typescript: one module with single and double quotes",
       "import a from 'x';\nimport { b } from \"x\"\nimport c from './y';\nconst d = 1;", "typescript",
       {"1 warning Duplicate import from 'x' (also on line 1)"}},
      {"javascript too", "import a from \"m\";\nexport { b } from 'm';", "javascript",
       {"1 warning Duplicate import from 'm' (also on line 1)"}},
      {"a language without checks", "import a from 'x';\nimport a from 'x';", "python", {}},
  });
}

}  // namespace merge_validate_test
}  // namespace
}  // namespace korvane::merge_validate
