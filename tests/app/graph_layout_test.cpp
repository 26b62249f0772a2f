/*
 * Runs small commit histories, listed children first, through compute_graph_layout and compares
 * each resulting row with one worked out by hand. A row holds the commit's lane and colour, the
 * segments drawn beside it, and whether its line goes on above and below. A second test pins the
 * JSON text those rows serialize to.
 */
#include "app/graph_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::app {
namespace {

struct Entry {
  std::string hash;
  // Order counts: the first parent carries on in the commit's own lane without a segment, while
  // each further one adds a segment.
  std::vector<std::string> parents;
};

struct Case {
  const char* name;
  std::vector<Entry> commits;
  // One row per commit, in the same order. Segments compare in order too: lanes ending at the
  // commit, then lanes passing by, then links to further parents.
  std::vector<CommitGraphRow> rows;
};

// lane, color, segments {from, to, color}, maxLane, line above, line below
CommitGraphRow row(std::uint32_t lane, std::uint32_t color, std::vector<GraphSegment> segments,
                   std::uint32_t max_lane, bool above, bool below) {
  // Filled by position, so swapping lane, color and max_lane would still compile.
  return CommitGraphRow{lane, color, std::move(segments), max_lane, above, below};
}

std::vector<CommitGraphRow> layout(const std::vector<Entry>& entries) {
  std::vector<GraphCommit> input;
  for (const auto& e : entries) input.push_back({e.hash, e.parents});
  return compute_graph_layout(input);
}

// A lane closed by a root goes to the next tip, but colours move on: P empties lane 1 and W takes
// it with colour 3. A hash repeated after its lane has closed counts as a new tip, with no line
// above.
TEST(GraphLayout, DrawsEveryWorkedHistoryRowByRow) {
  // In "merge", M keeps lane 0 for A and {0, 1, 2} opens lane 1 in colour 2 for B. Both lanes then
  // wait for A, which lands in lane 0; {1, 0, 2} brings the other in, and maxLane is already 0.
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
    // Must stop here on a mismatch, since the loop indexes the expected rows by the size of the
    // result.
    ASSERT_EQ(got.size(), c.rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + " (" + c.commits[i].hash + ")");
      EXPECT_EQ(got[i], c.rows[i]) << nlohmann::json(got[i]).dump();
    }
  }
}

TEST(GraphLayout, WritesRowsWithExactlyTheInterfaceKeys) {
  const auto rows = layout({{"M", {"A", "B"}}});
  // nlohmann::json sorts object keys, so the text is stable, and a missing, renamed or extra key
  // fails.
  EXPECT_EQ(nlohmann::json(rows).dump(),
            R"([{"color":0,"hasLineAbove":false,"hasLineBelow":true,"lane":0,"maxLane":1,)"
            R"("segments":[{"color":2,"fromLane":0,"toLane":1}]}])");
}

}  // namespace
}  // namespace korvane::app
