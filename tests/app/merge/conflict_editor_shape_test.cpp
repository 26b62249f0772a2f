/*
 * Pins the exact text that the JSON writers produce for small inputs, including key order and the
 * difference between null and empty. Each test makes one value, passes it with its writer to
 * written, and compares the whole string.
 */
#include "tests/app/merge/conflict_editor_shape.hpp"

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {
namespace conflict_editor_shape_test {

// Starts from an empty string, so the result holds only what this one writer added.
template <typename T, typename Fn>
std::string written(Fn append, const T& value) {
  std::string out;
  append(out, value);
  return out;
}

// The second conflict has a bare base marker and no lines, so its baseLines is [] where the first
// has null. That one base section is enough to make hasDiff3 true for the whole file.
TEST(ConflictEditorShape, ParseResultKeysAndNulls) {
  const auto parsed = conflict_markers::parse_conflict_markers(
      "a\n<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> b\n<<<<<<<\n|||||||\n=======\n>>>>>>>");
  EXPECT_EQ(
      written(append_conflict_parse_json, parsed),
      R"({"conflictCount":2,"hasDiff3":true,"regions":[)"
      R"({"endLine":1,"id":0,"lines":["a"],"startLine":0,"type":"clean"},)"
      R"({"baseLabel":null,"baseLines":null,"endLine":6,"id":1,"oursLabel":"HEAD",)"
      R"("oursLines":["x"],"startLine":1,"theirsLabel":"b","theirsLines":["y"],"type":"conflict"},)"
      R"({"baseLabel":null,"baseLines":[],"endLine":10,"id":2,"oursLabel":"","oursLines":[],)"
      R"("startLine":6,"theirsLabel":"","theirsLines":[],"type":"conflict"}]})");
}

TEST(ConflictEditorShape, AutoResolution) {
  const conflict_classify::AutoResolution r{conflict_classify::Choice::Custom, 3, {"a", "b"},
                                            conflict_classify::Strategy::VersionBump};
  EXPECT_EQ(written(append_auto_resolution_json, r),
            R"({"choice":"custom","conflictId":3,"lines":["a","b"],"strategy":"version-bump"})");
}

// "same" is equal on both sides and "x" has no partner in ours; both give null instead of
// segments.
TEST(ConflictEditorShape, WordDiff) {
  const auto diff = word_diff::compute_word_diffs_for_conflict({"a b", "same"}, {"a c", "same", "x"});
  EXPECT_EQ(written(append_word_diff_json, diff),
            R"({"ours":[[{"text":"a","type":"equal"},{"text":" ","type":"equal"},)"
            R"({"text":"b","type":"removed"}],null],)"
            R"("theirs":[[{"text":"a","type":"equal"},{"text":" ","type":"equal"},)"
            R"({"text":"c","type":"added"}],null,null]})");
}

}  // namespace conflict_editor_shape_test
}  // namespace
}  // namespace korvane::testing
