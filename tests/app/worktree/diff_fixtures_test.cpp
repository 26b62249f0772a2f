// The diff cases shared with the page (tests/fixtures/diff/cases.json): the page rebuilds the
// rows from the answer's raw text and hunks, and both sides are checked against one file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/wire/diff_parser.hpp"

namespace korvane::app {
namespace {
namespace diff_fixtures_test {

using nlohmann::json;
namespace fs = std::filesystem;

// An unreadable file records a failure and returns an empty array, so a caller's loop has nothing
// to run over. Malformed JSON throws from the parse instead.
json load_cases() {
  const fs::path file =
      fs::path(KORVANE_FIXTURES_DIR) / "diff" / "cases.json";
  std::ifstream in(file);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return json::array();
  }
  return json::parse(in);
}

json rows_of(const ParsedDiff& d) {
  json rows = json::array();
  for (const ParsedLine& line : d.parsed) rows.push_back(line);
  return rows;
}

// What the page does with an answer, following the rule written at the top of
// app/wire/diff_parser.hpp word for word, with nothing of the parser's own code.
json rebuild_rows(const json& answer) {
  json rows = json::array();
  if (answer.at("status") != "ok") return rows;
  const std::string raw = answer.at("raw");
  std::vector<std::string> lines;
  // Splits at each newline, so the text after the last one is a line too: "a\n" gives "a" and "".
  // The empty lines this leaves at the end are dropped after the loop.
  for (std::size_t start = 0;;) {
    const std::size_t nl = raw.find('\n', start);
    if (nl == std::string::npos) {
      // This last piece had no newline after it, so unlike the lines above it keeps a trailing \r.
      lines.push_back(raw.substr(start));
      break;
    }
    std::string line = raw.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  // The lines before the first "@@" are skipped, or "--- a/f" would become a removed row. The
  // index still counts from the start of the raw text, as rawLine does.
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("@@")) ++i;
  std::uint32_t old_num = 0, new_num = 0;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // A header is known by a hunk's rawLine and not by its look: a line like "@@ -1 @@" that no
    // hunk points at falls through to a context row.
    const json* hunk = nullptr;
    for (const json& h : answer.at("hunks")) {
      if (h.at("rawLine") == i) hunk = &h;
    }
    if (hunk) {
      rows.push_back({{"type", "hunk"},
                      {"hunkNum", hunk->at("hunkNum")},
                      {"startLine", hunk->at("startLine")},
                      {"endLine", hunk->at("endLine")},
                      {"context", hunk->at("context")},
                      {"rawHeader", hunk->at("rawHeader")}});
      // Numbering restarts at each hunk. From 10 and 10, a context, a removed and an added line
      // get 10/10, 11/null and null/11.
      old_num = hunk->at("oldStart").get<std::uint32_t>();
      new_num = hunk->at("newStart").get<std::uint32_t>();
    } else if (l.starts_with("\\ ")) {
      // The marker moves neither counter, so the lines after it keep their numbers.
      rows.push_back({{"type", "no-newline"}});
    } else if (l.starts_with("-")) {
      rows.push_back({{"type", "del"}, {"line", l}, {"oldNum", old_num++}, {"newNum", nullptr}});
    } else if (l.starts_with("+")) {
      rows.push_back({{"type", "add"}, {"line", l}, {"oldNum", nullptr}, {"newNum", new_num++}});
    } else {
      rows.push_back({{"type", "ctx"}, {"line", l}, {"oldNum", old_num++}, {"newNum", new_num++}});
    }
  }
  return rows;
}

TEST(DiffFixtures, ParseDiffReproducesEveryCase) {
  const json cases = load_cases();
  // Without this, a missing or empty case file would run no case at all.
  ASSERT_FALSE(cases.empty());
  std::set<std::string> names;
  for (const json& c : cases) {
    const std::string name = c.at("name");
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "two cases share a name";
    const json& want = c.at("expected");
    const ParsedDiff d = parse_diff(c.at("raw"));
    EXPECT_EQ(to_string(d.status), want.at("status"));
    EXPECT_EQ(d.show_both_gutters, want.at("showBothGutters"));
    EXPECT_EQ(rows_of(d), want.at("parsed"));
    EXPECT_EQ(d.raw, c.at("raw"));
  }
}

TEST(DiffFixtures, TheAnswerRebuildsToTheSameRowsFromItsRawTextAndHunks) {
  for (const json& c : load_cases()) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const json& want = c.at("expected");
    // The same string goes in as the diff and comes out as the JSON answer, so the checks below
    // take the raw text from the case.
    std::string text = c.at("raw");
    ASSERT_TRUE(make_file_diff_json(text, outline_diff(text)));
    const json answer = json::parse(text);
    EXPECT_EQ(answer.at("status"), want.at("status"));
    EXPECT_EQ(answer.at("showBothGutters"), want.at("showBothGutters"));
    EXPECT_EQ(answer.at("raw"), c.at("raw"));
    EXPECT_EQ(answer.at("hunks"), want.at("hunks"));
    // Both tests compare with the same expected rows, so the rebuilt rows must equal those of
    // parse_diff.
    EXPECT_EQ(rebuild_rows(answer), want.at("parsed"));
  }
}

}  // namespace diff_fixtures_test
}  // namespace
}  // namespace korvane::app
