/*
 * Checks the lane layout of a commit graph in its full and compact forms. Histories written out by
 * hand fix the expected rows, a fixture supplies further cases, and a generated history compares
 * the two forms at scale. The link between them is expand_compact_rows: the rows
 * CompactGraphLayout hands out one by one must expand to what compute_graph_layout returns for the
 * same list. Commits are listed newest first, so a child comes before its parents.
 */
#include "app/wire/graph_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::app {
namespace {
namespace graph_layout_test {

struct Entry {
  std::string hash;
  std::vector<std::string> parents;
};

struct Case {
  const char* name;
  std::vector<Entry> commits;
  std::vector<CommitGraphRow> rows;
};

// lane, color, segments {from, to, color}, maxLane, line above, line below
CommitGraphRow row(std::uint32_t lane, std::uint32_t color, std::vector<GraphSegment> segments,
                   std::uint32_t max_lane, bool above, bool below) {
  return CommitGraphRow{lane, color, std::move(segments), max_lane, above, below};
}

std::vector<CommitGraphRow> layout(const std::vector<Entry>& entries) {
  std::vector<GraphCommit> input;
  for (const auto& e : entries) input.push_back({e.hash, e.parents});
  return compute_graph_layout(input);
}

// In "merge", M sits in lane 0 and its second parent B opens lane 1 with colour 2, hence the
// segment {0, 1, 2} and maxLane 1. B then sits in lane 1 while lane 0 passes it by as {0, 0, 0}.
// Both lanes wait for A: it takes lane 0, and lane 1 bends into it as {1, 0, 2}, which brings
// maxLane back to 0.
TEST(GraphLayout, DrawsEveryWorkedHistoryRowByRow) {
  const Case cases[] = {
      {"empty list", {}, {}},
      {"single root", {{"R", {}}}, {row(0, 0, {}, 0, false, false)}},
      {"linear history",
       {{"C", {"B"}}, {"B", {"A"}}, {"A", {}}},
       {row(0, 0, {}, 0, false, true), row(0, 0, {}, 0, true, true),
        row(0, 0, {}, 0, true, false)}},
      {"merge",
       {{"M", {"A", "B"}}, {"B", {"A"}}, {"A", {}}},
       {row(0, 0, {{0, 1, 2}}, 1, false, true), row(1, 2, {{0, 0, 0}}, 1, true, true),
        row(0, 0, {{1, 0, 2}}, 0, true, false)}},
      {"two tips on one base",
       {{"X", {"A"}}, {"Y", {"A"}}, {"A", {}}},
       {row(0, 0, {}, 0, false, true), row(1, 1, {{0, 0, 0}}, 1, false, true),
        row(0, 0, {{1, 0, 1}}, 0, true, false)}},
      {"colour shared after a merge",
       {{"M", {"A", "B"}}, {"Y", {"B"}}, {"B", {"A"}}, {"A", {}}},
       {row(0, 0, {{0, 1, 2}}, 1, false, true),
        row(2, 2, {{0, 0, 0}, {1, 1, 2}}, 2, false, true),
        row(1, 2, {{2, 1, 2}, {0, 0, 0}}, 1, true, true),
        row(0, 0, {{1, 0, 2}}, 0, true, false)}},
      {"emptied middle lane reused by the next tip",
       {{"X", {"A"}}, {"Y", {"P"}}, {"Z", {"C"}}, {"P", {}}, {"W", {"A"}}},
       {row(0, 0, {}, 0, false, true), row(1, 1, {{0, 0, 0}}, 1, false, true),
        row(2, 2, {{0, 0, 0}, {1, 1, 1}}, 2, false, true),
        row(1, 1, {{0, 0, 0}, {2, 2, 2}}, 2, true, false),
        row(1, 3, {{0, 0, 0}, {2, 2, 2}}, 2, false, true)}},
      {"octopus merge",
       {{"M", {"A", "B", "C"}}},
       {row(0, 0, {{0, 1, 2}, {0, 2, 3}}, 2, false, true)}},
      {"parent outside the list keeps its lane open to the bottom",
       {{"T", {"outside"}}, {"R", {}}},
       {row(0, 0, {}, 0, false, true), row(1, 1, {{0, 0, 0}}, 1, false, false)}},
      {"further parent already awaited joins that lane",
       {{"M", {"A", "B"}}, {"N", {"B", "A"}}, {"B", {"A"}}, {"A", {}}},
       {row(0, 0, {{0, 1, 2}}, 1, false, true),
        row(2, 2, {{0, 0, 0}, {1, 1, 2}, {2, 0, 0}}, 2, false, true),
        row(1, 2, {{2, 1, 2}, {0, 0, 0}}, 1, true, true),
        row(0, 0, {{1, 0, 2}}, 0, true, false)}},
      {"repeated hash and duplicate parent",
       {{"M", {"A", "A"}}, {"A", {}}, {"A", {}}},
       {row(0, 0, {{0, 0, 0}}, 0, false, true), row(0, 0, {}, 0, true, false),
        row(0, 1, {}, 0, false, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = layout(c.commits);
    // A length mismatch ends the test here, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got.size(), c.rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + " (" + c.commits[i].hash + ")");
      EXPECT_EQ(got[i], c.rows[i]) << nlohmann::json(got[i]).dump();
    }
  }
}

TEST(GraphLayout, WritesRowsWithExactlyTheInterfaceKeys) {
  const auto rows = layout({{"M", {"A", "B"}}});
  // nlohmann::json sorts object keys by default, so the dumped text has a fixed order and one
  // string comparison also catches an extra key.
  EXPECT_EQ(nlohmann::json(rows).dump(),
            R"([{"color":0,"hasLineAbove":false,"hasLineBelow":true,"lane":0,"maxLane":1,)"
            R"("segments":[{"color":2,"fromLane":0,"toLane":1}]}])");
}

std::vector<CompactGraphRow> compact_layout(const std::vector<Entry>& entries) {
  // One object serves the whole list and carries the open lanes from commit to commit, so the
  // commits must go in list order.
  CompactGraphLayout layout;
  std::vector<CompactGraphRow> rows;
  for (const auto& e : entries) rows.push_back(layout.next({e.hash, e.parents}));
  return rows;
}

// The worked histories shared with the page (tests/fixtures/graph/cases.json): the full
// layout, and the compact rows the page receives, rebuilt by the page's rule.
TEST(GraphLayout, SharedCasesLayOutAndRebuildFromCompactRows) {
  const std::filesystem::path file = std::filesystem::path(KORVANE_FIXTURES_DIR) / "graph" / "cases.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const nlohmann::json cases = nlohmann::json::parse(in)["cases"];
  // Without a floor on the count, an empty or missing case list would let the loop pass without
  // checking anything.
  ASSERT_GT(cases.size(), 5u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<Entry> entries;
    for (const auto& e : c["commits"]) entries.push_back({e["hash"], e["parents"]});
    const auto full = layout(entries);
    // The fixture keeps the rows' keys in declared order; compare as JSON values.
    EXPECT_EQ(nlohmann::json(full), c["rows"]);
    EXPECT_EQ(expand_compact_rows(compact_layout(entries)), full);
  }
}

// Thousands of commits on many lines of work that fork, merge into each other (two and
// three parents), end, and name parents outside the list, newest first.
std::vector<Entry> generated_history(std::size_t n, std::size_t lines, std::uint64_t seed) {
  // A linear congruential generator with fixed constants, so one seed gives the same history on
  // each run. The low bits of such a generator repeat quickly, so the draw uses the high bits; the
  // result lies in 0 to below - 1.
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  // The newest commit of each line of work; an empty string means the line has not started or has
  // ended.
  std::vector<std::string> tips(lines);
  std::vector<Entry> oldest_first;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t line = next(lines);
    Entry e{"c" + std::to_string(i), {}};
    if (!tips[line].empty()) e.parents.push_back(tips[line]);
    else if (next(3) == 0) e.parents.push_back("outside-" + std::to_string(i));
    // About one commit in five gets up to two further parents. tips[line] still names the first
    // parent here, so drawing the same line again produces a duplicate parent.
    for (int extra = next(5) == 0 ? 1 + static_cast<int>(next(2)) : 0; extra > 0; --extra) {
      const std::string& other = tips[next(lines)];
      if (!other.empty()) e.parents.push_back(other);
    }
    // Set only after the parents are chosen, or a commit could name itself. About one commit in
    // fifty ends its line.
    tips[line] = next(50) == 0 ? std::string() : e.hash;
    oldest_first.push_back(std::move(e));
  }
  return {oldest_first.rbegin(), oldest_first.rend()};
}

TEST(GraphLayout, CompactRowsRebuildTheFullLayoutOfALongHistoryWithManyOpenLanes) {
  const std::vector<Entry> history = generated_history(6000, 60, 20260315);
  const auto full = layout(history);
  const auto compact = compact_layout(history);
  ASSERT_EQ(compact.size(), full.size());
  std::size_t widest = 0;
  std::size_t full_segments = 0;
  std::size_t compact_text = 0;
  for (const auto& r : full) {
    widest = std::max<std::size_t>(widest, r.max_lane);
    full_segments += r.segments.size();
  }
  for (const auto& r : compact) {
    std::string text;
    append_compact_row(text, r);
    compact_text += text.size();
  }
  // The history is the kind the compact form is for: many lanes open on most rows.
  ASSERT_GT(widest, 30u);
  // At more than 20 segments a row, the 6000 rows hold over 120000 segments in full form, while
  // the bound below allows the compact text fewer than 96000 characters.
  ASSERT_GT(full_segments, full.size() * 20);
  // What the page receives grows with the rows, not with rows times open lanes.
  EXPECT_LT(compact_text, full.size() * 16);

  const auto rebuilt = expand_compact_rows(compact);
  ASSERT_EQ(rebuilt.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    ASSERT_EQ(rebuilt[i], full[i]) << "row " << i << ": " << nlohmann::json(full[i]).dump();
  }
}

// A row reads lane, colour, flags, then extras. The flags add 1 for a line above and 2 for a line
// below. In the last history A has both lines and one joining lane, which adds 4: 1 + 2 + 4 = 7,
// followed by the joining lane 1, then lane 0 and colour 0 for the repeated parent P. In the
// octopus row, 1,2 and 2,3 are the lanes and colours of B and C.
TEST(GraphLayout, WritesCompactRowsAsThePageReadsThem) {
  const struct {
    const char* name;
    std::vector<Entry> commits;
    std::vector<std::string> text;
  } cases[] = {
      {"tip and root", {{"T", {"R"}}, {"R", {}}}, {"[0,0,2]", "[0,0,1]"}},
      {"octopus: further parents with their lanes and colours",
       {{"M", {"A", "B", "C"}}},
       {"[0,0,2,1,2,2,3]"}},
      {"joins counted in the flags, then a duplicate parent into the node's own lane",
       {{"X", {"A"}}, {"Y", {"A"}}, {"A", {"P", "P"}}},
       {"[0,0,2]", "[1,1,2]", "[0,0,7,1,0,0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& row : compact_layout(c.commits)) {
      got.emplace_back();
      append_compact_row(got.back(), row);
    }
    EXPECT_EQ(got, c.text);
  }
}

}  // namespace graph_layout_test
}  // namespace
}  // namespace korvane::app
