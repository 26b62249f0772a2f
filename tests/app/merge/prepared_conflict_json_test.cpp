// The compact answer of `prepare_conflict_file` carries everything of the editor's shape:
// rebuilt by the page's rule it equals the shape written from the analysis itself, on the
// cases shared with the page (tests/fixtures/conflicts/cases.json, which the page's decoder
// is tested on too) and on a generated file with hundreds of conflicts.
#include "app/wire/prepared_conflict_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/merge/conflict_markers.hpp"
#include "tests/app/merge/conflict_editor_shape.hpp"

namespace korvane::app {
namespace {
namespace prepared_conflict_json_test {

using korvane::testing::editor_shape_json;
using korvane::testing::rebuild_editor_shape;
using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kCases = fs::path(KORVANE_FIXTURES_DIR) / "conflicts" / "cases.json";

conflict_prepare::PreparedConflictFile prepared_from(const json& c) {
  conflict_prepare::PreparedConflictFile p;
  p.base = c.value("base", "");
  p.ours = c.value("ours", "");
  p.theirs = c.value("theirs", "");
  p.working = c.at("working");
  p.stages = {.base = true, .ours = true, .theirs = true};  // both sides changed the file
  p.analysis = conflict_prepare::analyse(p.working, c.at("file").get<std::string>());
  return p;
}

// One member per line, so a change to the wire reads as a change of a few lines.
std::string fixture_text(const json& cases) {
  std::string out = "{\"cases\": [\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& c = cases[i];
    out += i == 0 ? " {" : ",\n {";
    bool first = true;
    for (const char* key : {"name", "file", "base", "ours", "theirs", "working", "compact"}) {
      if (!c.contains(key)) continue;
      out += first ? "" : ",\n  ";
      first = false;
      out += json(key).dump() + ": " + c[key].dump(-1, ' ', false);
    }
    out += ",\n  \"expected\": {";
    bool first_member = true;
    for (const auto& [key, value] : c["expected"].items()) {
      out += first_member ? "\n   " : ",\n   ";
      first_member = false;
      out += json(key).dump() + ": " + value.dump();
    }
    out += "}}";
  }
  return out + "\n]}\n";
}

// KORVANE_REFRESH_FIXTURES=1 rewrites the compact and expected members of every case from
// the current code (read the difference before committing it).
TEST(PreparedConflictJson, SharedCasesRebuildToTheEditorShape) {
  std::ifstream in(kCases);
  ASSERT_TRUE(in) << kCases;
  json cases = json::parse(in)["cases"];
  ASSERT_GE(cases.size(), 10u);
  const bool refresh = std::getenv("KORVANE_REFRESH_FIXTURES") != nullptr;
  for (json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto prepared = prepared_from(c);
    const json compact = json::parse(prepared_conflict_json(prepared));
    const json expected = json::parse(editor_shape_json(prepared));
    if (refresh) {
      c["compact"] = compact;
      c["expected"] = expected;
      continue;
    }
    EXPECT_EQ(compact, c["compact"]) << compact.dump();
    EXPECT_EQ(expected, c["expected"]) << expected.dump();
    EXPECT_EQ(rebuild_editor_shape(compact), expected);
  }
  if (refresh) std::ofstream(kCases) << fixture_text(cases);
}

// Hundreds of conflicts of every kind the analysis knows, two-way and diff3, some with CR LF
// ends, next to each other or apart; one of them holds a second start marker, and a last
// start marker is never closed.
std::string generated_file(std::size_t conflicts, std::uint64_t seed) {
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  std::string out;
  const auto line = [&out](const std::string& text, bool crlf) {
    out += text;
    out += crlf ? "\r\n" : "\n";
  };
  for (std::size_t n = 0; n < conflicts; ++n) {
    const bool crlf = n % 7 == 3;
    const std::string k = std::to_string(n);
    for (std::uint64_t i = next(4); i > 0; --i) line("  keep(" + k + ", " + std::to_string(i) + ");", crlf);
    if (n == conflicts / 2) line("<<<<<<< taken into the next conflict's ours lines", crlf);
    std::vector<std::string> ours, base, theirs;
    switch (next(8)) {
      case 0:  // one side unchanged
        base = ours = {"value(" + k + ");"};
        theirs = {"value(" + k + ", changed);", "extra(" + k + ");"};
        break;
      case 1:  // whitespace only
        ours = {"  call(" + k + ");"};
        theirs = {"call(" + k + ");"};
        break;
      case 2:  // imports of both sides
        ours = {"import { a" + k + " } from './a';", "import { z } from 'z';"};
        theirs = {"import { b" + k + " } from 'b';", "import { z } from 'z';"};
        break;
      case 3:  // added on both sides
        base = {};
        ours = {"ours" + k + "();"};
        theirs = {"theirs" + k + "();"};
        break;
      case 4:  // comments only
        base = {"// old " + k};
        ours = {"// ours " + k};
        theirs = {"// theirs " + k, ""};
        break;
      case 5:  // empty sides
        ours = {};
        theirs = {};
        break;
      default:  // a logic change: word differences, lines paired or not
        ours = {"let x" + k + " = compute(" + k + ", 'a b');", "return  x" + k + ";"};
        theirs = {"let y" + k + " = compute(" + k + ", 'a c');"};
        if (next(2) == 0) theirs.push_back("log(y" + k + ");  // \u00A0spaced\u3000out");
        if (next(3) == 0) theirs.push_back("");
        base = {"let x" + k + " = compute(" + k + ");"};
        if (next(2) == 0) base = {};
        break;
    }
    const bool diff3 = !base.empty() || next(3) == 0;
    line("<<<<<<< HEAD", crlf);
    for (const auto& l : ours) line(l, crlf);
    if (diff3) {
      line(next(2) == 0 ? "||||||| base" : "|||||||", crlf);
      for (const auto& l : base) line(l, crlf);
    }
    line("=======", crlf);
    for (const auto& l : theirs) line(l, crlf);
    line(">>>>>>> topic-" + k, crlf);
  }
  line("<<<<<<< never closed", false);
  line("=======", false);
  if (seed % 2 == 0) out += "no newline at the end";
  return out;
}

TEST(PreparedConflictJson, AGeneratedFileRebuildsToTheEditorShapeWithoutItsLinesAgain) {
  for (const std::string file : {"src/app.ts", "Cargo.toml", "notes"}) {
    SCOPED_TRACE(file);
    conflict_prepare::PreparedConflictFile p;
    p.working = generated_file(400, file.size());
    p.ours = "ours text\n";
    p.theirs = "theirs text\n";
    p.analysis = conflict_prepare::analyse(p.working, file);
    ASSERT_GE(p.analysis.parse.conflict_count, 399u);
    ASSERT_FALSE(p.analysis.auto_resolutions.empty());
    ASSERT_FALSE(p.analysis.word_diffs.empty());
    ASSERT_FALSE(p.analysis.suggested_for_ai.empty());

    const json compact = json::parse(prepared_conflict_json(p));
    EXPECT_EQ(rebuild_editor_shape(compact), json::parse(editor_shape_json(p)));

    // Without its texts, the answer holds no line of the file: regions, resolutions and
    // word differences are all positions.
    json rest = compact;
    for (const char* key : {"base", "ours", "theirs", "working"}) rest.erase(key);
    std::set<std::string> texts;
    const auto collect = [&texts](const json& v, const auto& self) -> void {
      if (v.is_string()) texts.insert(v.get<std::string>());
      if (v.is_structured()) {
        for (const json& child : v) self(child, self);
      }
    };
    collect(rest, collect);
    for (const auto& l : conflict_markers::split_lines(p.working)) {
      if (l.empty() || std::string_view("<>|").find(l.front()) != std::string_view::npos) {
        continue;  // marker lines carry their labels
      }
      EXPECT_FALSE(texts.contains(std::string(l))) << l;
    }
  }
}

}  // namespace prepared_conflict_json_test
}  // namespace
}  // namespace korvane::app
