/*
 * Sorts the two sides of a conflict into a class and, where a fixed rule settles it, builds the
 * resolved lines. classify_conflict runs its tests in order and the first match wins.
 * suggest_auto_resolution takes that class but first checks whether only one side left the base,
 * then tries formatting, imports, versions and additions. The import and version rules rely on
 * merge_imports and merge_versions, which may decline and so let the next rule try. No mutable
 * state is shared, and the results hold their own copies of the lines.
 */
#include "core/merge/conflict_classify.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/base/text.hpp"

namespace korvane::conflict_classify {
namespace {

struct LanguageKey {
  std::string_view key;
  std::string_view language;
};

constexpr LanguageKey kLanguages[] = {
    {"c", "c"},           {"h", "c"},
    {"cc", "cpp"},        {"cpp", "cpp"},         {"cxx", "cpp"},       {"hpp", "cpp"},
    {"hxx", "cpp"},       {"cs", "csharp"},       {"css", "css"},       {"dockerfile", "dockerfile"},
    {"go", "go"},         {"htm", "html"},        {"html", "html"},     {"java", "java"},
    {"js", "javascript"}, {"jsx", "javascript"},  {"mjs", "javascript"}, {"cjs", "javascript"},
    {"json", "json"},     {"kt", "kotlin"},       {"kts", "kotlin"},    {"md", "markdown"},
    {"mdx", "markdown"},  {"php", "php"},         {"py", "python"},     {"pyi", "python"},
    {"rb", "ruby"},       {"rs", "rust"},         {"scss", "scss"},     {"sass", "scss"},
    {"sh", "shell"},      {"zsh", "shell"},       {"bash", "shell"},    {"sql", "sql"},
    {"swift", "swift"},   {"toml", "toml"},       {"ts", "typescript"}, {"tsx", "typescript"},
    {"mts", "typescript"}, {"cts", "typescript"}, {"xml", "xml"},       {"yaml", "yaml"},
    {"yml", "yaml"},
};

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [s](std::string_view p) { return s.starts_with(p); });
}

// Knows nothing of the file's language, so a match here only picks the class. merge_imports tests
// every line again with is_language_import before it merges any.
bool is_import_line(std::string_view line) {
  return starts_with_any(text::trim_start(line),
                         {"import ", "from ", "require(", "require (", "export default from",
                          "export from", "use ", "#include", "using "});
}

bool has_assignment(std::string_view s) {
  return s.find(':') != s.npos || s.find('=') != s.npos;
}

bool is_trivial_line(std::string_view line) {
  const auto trimmed = text::trim(line);
  if (trimmed.empty()) return true;
  // Tested on text trimmed only at the start: a bare "# " would lose the space that the prefix
  // asks for if its end were trimmed too.
  if (starts_with_any(text::trim_start(line), {"//", "/*", "*/", "* ", "# ", "<!--"})) return true;
  const auto lower = text::lower_for_match(trimmed);
  return starts_with_any(lower, {"\"version\"", "'version'", "version"}) && has_assignment(lower);
}

// The quoted key may stand anywhere in the line, but the bare word must open it: `{"version":
// "1.2.0"}` passes and `min_version = 3` does not.
bool is_version_line(std::string_view line) {
  const auto lower = text::lower_for_match(text::trim(line));
  const bool named = text::contains(lower, "\"version\"") || text::contains(lower, "'version'") ||
                     lower.starts_with("version");
  // The ":" or "=" keeps out prose such as "version history".
  return named && has_assignment(lower);
}

// Words joined by one space: equal for texts that differ only in whitespace, line breaks
// included.
std::string normal_form(std::string_view s) {
  std::string out;
  for (const auto word : text::split_whitespace(s)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// No lines and one empty line both give the empty string, so comparisons of joined text take them
// as equal.
std::string joined(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

bool any_of_lines(const Lines& lines, bool (*test)(std::string_view)) {
  return std::any_of(lines.begin(), lines.end(), [test](const std::string& l) { return test(l); });
}

// True for a side without lines, so a deletion set against nothing but comments can still be
// classed as trivial.
bool all_of_lines(const Lines& lines, bool (*test)(std::string_view)) {
  return std::all_of(lines.begin(), lines.end(), [test](const std::string& l) { return test(l); });
}

bool is_script_language(std::string_view language) {
  return language == "typescript" || language == "javascript";
}

// Expects trimmed text, because the prefixes must sit at the very start. A language without its
// own branch, "" included, is held to the general list at the end.
bool is_language_import(std::string_view trimmed, std::string_view language) {
  if (language == "go") {
    return trimmed.starts_with('"') || trimmed.starts_with('`') || trimmed == "(" ||
           trimmed == ")";
  }
  if (language == "rust") return starts_with_any(trimmed, {"use ", "pub use ", "pub(crate) use "});
  if (language == "python") return starts_with_any(trimmed, {"import ", "from "});
  if (is_script_language(language)) {
    return starts_with_any(trimmed, {"import ", "export ", "} from ", "require("});
  }
  return starts_with_any(trimmed, {"import ", "use ", "#include"});
}

// The opening quote is part of each prefix because import_less passes everything after " from ",
// quotes included.
bool is_relative_module(std::string_view module) {
  return starts_with_any(module, {"\"./", "\"../", "'./", "'../"});
}

// Packages before relative paths, each kind by module text. Not transitive when lines with
// and without " from " are mixed, hence the hand-written merge sort below.
bool import_less(std::string_view a, std::string_view b, bool script) {
  a = text::trim(a);
  b = text::trim(b);
  constexpr std::string_view kFrom = " from ";
  const auto fa = a.rfind(kFrom);
  const auto fb = b.rfind(kFrom);
  if (script && fa != a.npos && fb != b.npos) {
    const auto ma = a.substr(fa + kFrom.size());
    const auto mb = b.substr(fb + kFrom.size());
    const bool ra = is_relative_module(ma);
    const bool rb = is_relative_module(mb);
    // True when only b is relative, which puts the package a first. By text alone './a' would come
    // before 'react', since "." sorts below "r".
    if (ra != rb) return rb;
    return ma < mb;
  }
  // One line without " from " is enough for both to be compared as whole trimmed lines.
  return a < b;
}

// A stable merge sort that stays in bounds and terminates for any comparison, transitive
// or not (the standard sorts promise neither for such a comparison).
template <class Less>
void stable_merge_sort(Lines& items, Less less) {
  Lines buffer(items.size());
  // Merges bottom-up, doubling the length of the sorted runs on each pass: five lines take passes
  // of width 1, 2 and 4.
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      // Clamping covers a short tail. With five lines and width 2, the run at 4 gets mid and hi of
      // 5, so its one line is just moved across.
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      std::size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) {
        // The right item goes first only when strictly less, which is what makes the sort stable:
        // two imports of the same module keep their order, ours before theirs.
        buffer[o++] = less(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
      }
      while (i < mid) buffer[o++] = std::move(items[i++]);
      while (j < hi) buffer[o++] = std::move(items[j++]);
    }
    // The pass has moved every string into the buffer, so the swap makes that the source of the
    // next pass and, after the last one, the result.
    items.swap(buffer);
  }
}

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // The defaulted comparison follows declaration order, so major, minor and patch must stay in
  // this order. Comparing numbers puts 1.10.0 above 1.9.5, which text order would not.
  auto operator<=>(const Version&) const = default;
};

// The first digit position of the side that starts "a.b.c" decides: a readable triple
// is the version, an unreadable one leaves the side without one.
std::optional<Version> side_version(const Lines& lines) {
  for (const auto& line : lines) {
    const std::string_view l = line;
    // Dots at or after each position: fewer than two means no later position can have
    // three pieces either.
    std::size_t dots_after = static_cast<std::size_t>(std::count(l.begin(), l.end(), '.'));
    for (std::size_t pos = 0; pos < l.size(); ++pos) {
      // Ends this line only; the search goes on with the next one.
      if (dots_after < 2) break;
      const char c = l[pos];
      if (c < '0' || c > '9') {
        if (c == '.') --dots_after;
        continue;
      }
      // For `1.4.2-beta"` the dots are at 1 and 3, the third piece is `2-beta"`, and its leading
      // digits give patch 2. dots_after is at least 2 here, so both finds succeed.
      const auto rest = l.substr(pos);
      const auto d1 = rest.find('.');
      const auto d2 = rest.find('.', d1 + 1);
      // When no further dot follows, the count computed from npos is huge and substr cuts it to
      // the end of the line.
      const auto third = rest.substr(d2 + 1, rest.find('.', d2 + 1) - (d2 + 1));
      std::size_t digits = 0;
      while (digits < third.size() && third[digits] >= '0' && third[digits] <= '9') ++digits;
      const auto major = text::parse_u64(rest.substr(0, d1));
      const auto minor = text::parse_u64(rest.substr(d1 + 1, d2 - d1 - 1));
      const auto patch = digits ? text::parse_u64(third.substr(0, digits)) : std::nullopt;
      if (!major || !minor || !patch) return std::nullopt;
      return Version{*major, *minor, *patch};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view detect_language(std::string_view path) {
  // "src/a.tsx" is looked up as "tsx"; a path without a dot is looked up whole, folders included.
  const auto dot = path.rfind('.');
  const auto key = dot == path.npos ? path : path.substr(dot + 1);
  for (const auto& row : kLanguages) {
    if (row.key == key) return row.language;
  }
  return "";
}

std::string_view class_name(ConflictClass c) {
  switch (c) {
    case ConflictClass::Trivial: return "trivial";
    case ConflictClass::Import: return "import";
    case ConflictClass::Formatting: return "formatting";
    case ConflictClass::BothAdded: return "both-added";
    case ConflictClass::Logic: return "logic";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, compilers can
  // warn when a new enumerator is not handled.
  return "logic";
}

std::string_view choice_name(Choice c) {
  switch (c) {
    case Choice::Ours: return "ours";
    case Choice::Theirs: return "theirs";
    case Choice::Custom: return "custom";
  }
  return "custom";
}

std::string_view strategy_name(Strategy s) {
  switch (s) {
    case Strategy::OneSided: return "one-sided";
    case Strategy::Formatting: return "formatting";
    case Strategy::ImportMerge: return "import-merge";
    case Strategy::VersionBump: return "version-bump";
    case Strategy::BothAdded: return "both-added";
  }
  return "one-sided";
}

ConflictClass classify_conflict(const Lines& ours, const Lines& theirs,
                                const std::optional<Lines>& base) {
  // Has to come before the whitespace test, which would find two empty sides equal and call them
  // Formatting.
  if (ours.empty() && theirs.empty()) return ConflictClass::Trivial;

  const bool ours_import = any_of_lines(ours, is_import_line);
  const bool theirs_import = any_of_lines(theirs, is_import_line);
  // An import on one side is enough only while both sides have at most three lines: a four-line
  // side with one import, against a side with none, goes on to the tests below.
  if ((ours_import && theirs_import) ||
      (ours_import != theirs_import && ours.size() <= 3 && theirs.size() <= 3)) {
    return ConflictClass::Import;
  }

  // Imports that differ only in spacing do not get here, because the test above has already taken
  // them.
  if (normal_form(joined(ours)) == normal_form(joined(theirs))) return ConflictClass::Formatting;

  // Only a known, empty base makes two sides additions. Without a base, sides with no line
  // in common are just as likely one line changed two ways; calling that an addition would
  // offer to keep both versions of the line.
  if (base && base->empty()) return ConflictClass::BothAdded;

  if (all_of_lines(ours, is_trivial_line) && all_of_lines(theirs, is_trivial_line)) {
    return ConflictClass::Trivial;
  }
  return ConflictClass::Logic;
}

std::optional<AutoResolution> suggest_auto_resolution(ConflictClass cls, std::uint32_t conflict_id,
                                                      const Lines& ours, const Lines& theirs,
                                                      const std::optional<Lines>& base,
                                                      std::string_view language) {
  const auto answer = [conflict_id](Strategy strategy, Choice choice, Lines lines) {
    return AutoResolution{choice, conflict_id, std::move(lines), strategy};
  };

  // Applies to every class, so even a Logic conflict is settled when exactly one side changed. If
  // both sides equal the base, or neither does, the later rules decide.
  if (base) {
    const auto base_text = joined(*base);
    const bool ours_is_base = joined(ours) == base_text;
    const bool theirs_is_base = joined(theirs) == base_text;
    if (ours_is_base && !theirs_is_base) return answer(Strategy::OneSided, Choice::Theirs, theirs);
    if (theirs_is_base && !ours_is_base) return answer(Strategy::OneSided, Choice::Ours, ours);
  }
  // The sides differ only in whitespace, so ours is taken as it stands and the layout of theirs is
  // dropped.
  if (cls == ConflictClass::Formatting) return answer(Strategy::Formatting, Choice::Ours, ours);
  if (cls == ConflictClass::Import) {
    if (auto merged = merge_imports(ours, theirs, language)) {
      return answer(Strategy::ImportMerge, Choice::Custom, std::move(*merged));
    }
  }
  // Does not look at the class: `"version": "1.2.0"` against `"version": "1.3.0"` arrives as
  // Trivial unless the base is known to be empty.
  if (is_version_conflict(ours, theirs, language)) {
    if (auto side = merge_versions(ours, theirs)) {
      return answer(Strategy::VersionBump, Choice::Custom, std::move(*side));
    }
  }
  // The class comes from the caller, so the base is tested again: BothAdded passed without a known
  // empty base gets no answer.
  if (cls == ConflictClass::BothAdded && base && base->empty() && !ours.empty() &&
      !theirs.empty()) {
    Lines both = ours;
    both.insert(both.end(), theirs.begin(), theirs.end());
    return answer(Strategy::BothAdded, Choice::Custom, std::move(both));
  }
  return std::nullopt;
}

std::optional<Lines> merge_imports(const Lines& ours, const Lines& theirs,
                                   std::string_view language) {
  const auto acceptable = [language](const std::string& line) {
    const auto t = text::trim(line);
    return t.empty() || is_language_import(t, language);
  };
  // All or nothing, because sorting would tear any other statement between the imports out of its
  // place.
  if (!std::all_of(ours.begin(), ours.end(), acceptable) ||
      !std::all_of(theirs.begin(), theirs.end(), acceptable)) {
    return std::nullopt;
  }

  Lines kept;
  std::set<std::string_view> seen;  // views into the callers' lines, which outlive this call
  for (const Lines* side : {&ours, &theirs}) {
    for (const auto& line : *side) {
      const auto t = text::trim(line);
      // Duplicates are found by trimmed text but kept as first written, so the indentation of ours
      // wins. Blank lines are dropped.
      if (t.empty() || !seen.insert(t).second) continue;
      kept.push_back(line);
    }
  }
  const bool script = is_script_language(language);
  stable_merge_sort(kept, [script](const std::string& a, const std::string& b) {
    return import_less(a, b, script);
  });
  return kept;
}

bool is_version_conflict(const Lines& ours, const Lines& theirs, std::string_view language) {
  if (language != "json" && language != "toml" && language != "yaml") return false;
  // merge_versions returns one side whole, so this limit also bounds how much of the other side
  // can be discarded with its version.
  if (ours.size() > 2 || theirs.size() > 2) return false;
  return any_of_lines(ours, is_version_line) && any_of_lines(theirs, is_version_line);
}

std::optional<Lines> merge_versions(const Lines& ours, const Lines& theirs) {
  const auto ours_version = side_version(ours);
  const auto theirs_version = side_version(theirs);
  if (!ours_version || !theirs_version) return std::nullopt;
  // Picks a side and never mixes the two: 1.4.2 against 1.4.10 returns theirs, since 10 is above
  // 2.
  return *ours_version >= *theirs_version ? ours : theirs;
}

}  // namespace korvane::conflict_classify
