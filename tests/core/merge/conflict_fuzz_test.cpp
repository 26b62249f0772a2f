// Random and mutated texts through the conflict parser, the validator, the classifier and
// the word diff: no crash or sanitizer report, the parser agrees with a literal
// line-by-line rescan, and the structural promises hold. A fixed seed keeps failures
// reproducible; a time bound keeps the run short on a slow machine.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/merge/conflict_classify.hpp"
#include "core/merge/conflict_markers.hpp"
#include "core/merge/merge_validate.hpp"
#include "core/merge/word_diff.hpp"

namespace korvane {
namespace {
namespace conflict_fuzz_test {

using conflict_markers::ConflictParseResult;
using conflict_markers::ConflictRegion;
using conflict_markers::RegionType;

// The parsing steps taken literally: after a dropped conflict the search restarts one line
// after its start marker. Quadratic on unclosed markers, which is why the real parser
// stops rescanning; on small texts both must agree exactly.
ConflictParseResult reference_parse(std::string_view text) {
  const auto lines = conflict_markers::split_lines(text);
  const std::size_t n = lines.size();
  // A separator may be followed by whitespace only, so "======= x" and "========" are ordinary
  // text. The other markers just need their seven characters at the start of the line: "<<<<<<<<"
  // opens a conflict with the label "<".
  const auto sep = [](std::string_view l) {
    return l.starts_with("=======") && text::trim(l.substr(7)).empty();
  };
  const auto label = [](std::string_view l) { return std::string(text::trim(l.substr(7))); };
  ConflictParseResult out;
  std::uint32_t id = 0;
  // clean_start is the first line not yet in a region, and scan is where the search for a start
  // marker goes on. They part when a conflict is dropped: scan moves past its marker while
  // clean_start stays on it.
  std::size_t clean_start = 0, scan = 0;
  // Regions cover from up to but not including to, and ids are given out in the order of emission.
  const auto emit_clean = [&](std::size_t from, std::size_t to) {
    ConflictRegion r;
    r.id = id++;
    r.start_line = from;
    r.end_line = to;
    for (std::size_t i = from; i < to; ++i) r.lines.emplace_back(lines[i]);
    out.regions.push_back(r);
  };
  while (true) {
    std::size_t j = scan;
    while (j < n && !lines[j].starts_with("<<<<<<<")) ++j;
    if (j == n) break;
    if (clean_start < j) {
      emit_clean(clean_start, j);
      clean_start = j;
    }
    ConflictRegion c;
    c.type = RegionType::Conflict;
    c.start_line = j;
    c.ours_label = label(lines[j]);
    int state = 0;  // ours, base, theirs
    std::size_t k = j + 1;
    for (; k < n; ++k) {
      // A marker out of turn is plain content of the current section: a second start marker, a
      // base marker after the separator, or an end marker before it.
      const auto l = lines[k];
      if (state == 0 && l.starts_with("|||||||")) {
        // The flag is set at once and stays set even if this conflict turns out to be unclosed.
        out.has_diff3 = true;
        // This makes the base present though still empty, which the classifier treats differently
        // from no base at all.
        c.base_lines.emplace();
        const auto b = label(l);
        if (!b.empty()) c.base_label = b;
        state = 1;
      } else if (state < 2 && sep(l)) {
        state = 2;
      } else if (state == 2 && l.starts_with(">>>>>>>")) {
        break;
      } else {
        (state == 0 ? c.ours_lines : state == 1 ? *c.base_lines : c.theirs_lines).emplace_back(l);
      }
    }
    // No later start marker can close once this one hasn't, since the separator and end marker it
    // would need would have closed this one too. The remaining rounds just cut the rest into clean
    // regions at each start marker, and may still set has_diff3. The dropped conflict uses up no
    // id.
    if (k == n) {
      scan = j + 1;
      continue;
    }
    c.theirs_label = label(lines[k]);
    c.id = id++;
    // end_line is one past the end marker, which is also where the next region begins.
    c.end_line = k + 1;
    out.regions.push_back(c);
    ++out.conflict_count;
    clean_start = scan = k + 1;
  }
  if (clean_start < n) emit_clean(clean_start, n);
  return out;
}

// Turns one seeded random stream into texts, so every call shifts what later calls produce. The
// same seed may give other texts with another compiler or standard library, because the mapping
// done by std::uniform_int_distribution and the evaluation order of operands are not fixed by the
// standard.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string random_line() {
    // Real markers stand next to near misses, such as one character too many, a leading blank or
    // text after a separator, so that the exact matching rules are hit often.
    static const char* const kPieces[] = {
        "<<<<<<<", "<<<<<<< HEAD", "<<<<<<<<", "|||||||", "||||||| base", "=======",
        "======= \t", "========", "======= x", ">>>>>>>", ">>>>>>> topic", " <<<<<<<", "",
        "  ", "x", "{", "}", "(", ")]", "\"a\": 1,", "  \"a\": [", "use a::b;", "use a::b;;",
        "import x from 'y';", "import x from \"./y\"", "\"version\": \"1.2.3\"",
        "version = 1.10.0", "// note", "# c", "s = \"(\\\"\"", "\xC2\xA0", "\xFF\xFE",
        "a\tb  c", "\r", "`", "'", "\\",
    };
    std::string line = kPieces[below(std::size(kPieces))];
    if (below(4) == 0) line += kPieces[below(std::size(kPieces))];
    // A NUL byte may land anywhere, even at the end, and would cut the text short in code that
    // relies on C strings.
    if (below(16) == 0) line.insert(below(line.size() + 1), 1, '\0');
    if (below(8) == 0) {
      // Up to five bytes of any value are added. One of them may be a newline, so a single call
      // can produce more than one line.
      for (std::size_t i = below(6); i > 0; --i) line.push_back(static_cast<char>(below(256)));
    }
    return line;
  }

  std::string random_text() {
    std::string text;
    const std::size_t count = below(40);
    const auto line_end = [this] { return below(5) == 0 ? "\r\n" : "\n"; };
    // A side has 0 to 3 random lines. These may be markers themselves, so the conflict can still
    // end early or be divided differently.
    const auto side = [&] {
      std::string out;
      for (std::size_t i = below(4); i > 0; --i) out += random_line() + line_end();
      return out;
    };
    for (std::size_t i = 0; i < count; ++i) {
      if (below(6) == 0) {  // a well-formed conflict, so that closing ones are common
        text += std::string("<<<<<<< ours") + line_end() + side();
        if (below(2)) text += std::string("||||||| base") + line_end() + side();
        text += std::string("=======") + line_end() + side() + ">>>>>>> theirs" + line_end();
        continue;
      }
      text += random_line() + line_end();
    }
    // Half of the texts get one more line without a line ending.
    if (below(2) == 0) text += random_line();
    return text;
  }

  std::string mutate(std::string text) {
    for (std::size_t m = below(4) + 1; m > 0; --m) {
      // The position is drawn again for each edit because the length changes. It may equal the
      // size, which is fine for an insertion at the end but is why the erase and overwrite cases
      // check it first.
      const std::size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(4)) {
        case 0: text.insert(at, 1, static_cast<char>(below(256))); break;
        case 1: if (at < text.size()) text.erase(at, 1 + below(8)); break;
        case 2: text.insert(at, "\n" + random_line() + "\n"); break;
        // The literal has 10 characters, so index 10 picks its terminating NUL as an eleventh
        // choice.
        default: if (at < text.size()) text[at] = "<=>|\n\r \"{}"[below(11)]; break;
      }
    }
    return text;
  }

 private:
  std::mt19937 rng_;
};

// Regions must cover the lines without gap or overlap: each starts where the previous one ended,
// and the last ends at the line count. ASSERT leaves only this function, so the caller has to
// check HasFatalFailure.
void check_structure(std::string_view text, const ConflictParseResult& r) {
  const std::size_t n = conflict_markers::split_lines(text).size();
  std::size_t next = 0;
  std::uint32_t conflicts = 0;
  for (std::size_t i = 0; i < r.regions.size(); ++i) {
    const auto& region = r.regions[i];
    ASSERT_EQ(region.id, i);
    ASSERT_EQ(region.start_line, next) << "every line in exactly one region";
    ASSERT_GT(region.end_line, region.start_line);
    if (region.type == RegionType::Clean) {
      ASSERT_EQ(region.lines.size(), region.end_line - region.start_line);
    } else {
      ++conflicts;
      // A base section adds its own marker line; the 3 below stands for the start, separator and
      // end markers. Two lines of ours, one of base and one of theirs span 2 + 2 + 1 + 3 = 8
      // lines.
      const std::size_t base = region.base_lines ? region.base_lines->size() + 1 : 0;
      ASSERT_EQ(region.end_line - region.start_line,
                region.ours_lines.size() + base + region.theirs_lines.size() + 3);
    }
    next = region.end_line;
  }
  ASSERT_EQ(next, n);
  ASSERT_EQ(conflicts, r.conflict_count);
}

void check_word_diff(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  const auto diff = word_diff::compute_word_diffs_for_conflict(ours, theirs);
  ASSERT_EQ(diff.ours.size(), ours.size());
  // The theirs list is padded to the longer side, while the ours list has one entry per line of
  // ours.
  ASSERT_EQ(diff.theirs.size(), std::max(ours.size(), theirs.size()));
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Lines without segments are skipped. The reads of diff.theirs[i] and theirs[i] below rely on
    // segments being present only where both sides have a line i.
    if (!diff.ours[i]) continue;
    std::string ours_text, theirs_text, ours_equal, theirs_equal;
    for (const auto& s : *diff.ours[i]) {
      ASSERT_NE(s.type, word_diff::SegmentType::Added);
      ours_text += s.text;
      // The NUL after each piece keeps the divisions comparable: "ab", "c" and "a", "bc" would
      // otherwise join to the same text. Both sides must have the same equal segments in the same
      // order.
      if (s.type == word_diff::SegmentType::Equal) ours_equal += s.text + '\0';
    }
    for (const auto& s : *diff.theirs[i]) {
      ASSERT_NE(s.type, word_diff::SegmentType::Removed);
      theirs_text += s.text;
      if (s.type == word_diff::SegmentType::Equal) theirs_equal += s.text + '\0';
    }
    // Joined together, the segments have to give back the line exactly, with no character lost or
    // repeated.
    ASSERT_EQ(ours_text, ours[i]);
    ASSERT_EQ(theirs_text, theirs[i]);
    ASSERT_EQ(ours_equal, theirs_equal);
  }
}

TEST(ConflictFuzz, RandomAndMutatedTexts) {
  Generator gen(20261215);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string previous;
  std::size_t inputs = 0, conflicts = 0, unclosed = 0;
  // The run ends at 20000 inputs or after ten seconds. The deadline only cuts the sequence short;
  // it doesn't change which inputs come first.
  for (; inputs < 20000 && std::chrono::steady_clock::now() < deadline; ++inputs) {
    // Mutations chain on the previous input until it grows past a few kilobytes.
    const bool fresh = gen.below(2) || previous.size() > 4096;
    const std::string text = fresh ? gen.random_text() : gen.mutate(previous);
    previous = text;

    const auto parsed = conflict_markers::parse_conflict_markers(text);
    // PrintToString escapes control characters, so a failing text can be copied from the log.
    ASSERT_EQ(parsed, reference_parse(text)) << ::testing::PrintToString(text);
    check_structure(text, parsed);
    conflicts += parsed.conflict_count;
    for (const auto& region : parsed.regions) {
      // A clean region only starts on a start marker when that conflict was never closed.
      if (region.type == RegionType::Clean && region.lines.front().starts_with("<<<<<<<")) {
        // Counted once per text, however many unclosed markers it has.
        ++unclosed;
        break;
      }
    }
    // A fatal failure inside a helper returns from that helper only, so the loop has to stop here
    // itself.
    if (HasFatalFailure()) return;

    for (const char* language : {"", "json", "rust", "typescript"}) {
      const auto lines = conflict_markers::split_lines(text).size();
      for (const auto& issue : merge_validate::validate_content(text, language)) {
        ASSERT_LT(issue.line, lines) << ::testing::PrintToString(text);
      }
    }

    for (const auto& region : parsed.regions) {
      if (region.type != RegionType::Conflict) continue;
      const auto cls =
          conflict_classify::classify_conflict(region.ours_lines, region.theirs_lines, region.base_lines);
      for (const char* language : {"", "json", "typescript", "go"}) {
        // The answer is dropped on purpose, since this call only has to finish without a crash.
        // The class comes from the classifier, so the resolver sees pairings that really occur.
        conflict_classify::suggest_auto_resolution(cls, region.id, region.ours_lines,
                                                   region.theirs_lines, region.base_lines, language);
      }
      check_word_diff(region.ours_lines, region.theirs_lines);
      if (HasFatalFailure()) return;
    }
  }
  // The counts show whether the generator still reaches closed and unclosed conflicts after a
  // change to it.
  std::cout << "conflict fuzz: " << inputs << " inputs, " << conflicts << " conflicts, "
            << unclosed << " texts with an unclosed start marker\n";
  RecordProperty("inputs", static_cast<int>(inputs));
  EXPECT_GT(inputs, 100u);  // a loaded machine with sanitizers manages a few hundred a second
}

}  // namespace conflict_fuzz_test
}  // namespace
}  // namespace korvane
