#pragma once
// What kind of disagreement a conflict is, and the resolutions that can be offered by
// rule: one side unchanged, whitespace only, import lists, version numbers, two additions.
//
// Lines are a conflict side's lines without line ends (see core/merge/conflict_markers.hpp).
// Whitespace means the Unicode White_Space set; byte order is the lexicographic order of
// the UTF-8 bytes. Everything here is a pure function and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::conflict_classify {

using Lines = std::vector<std::string>;

// The language of a file from the text after the last "." of its path (the whole path
// without a "."), compared case-sensitively: "c", "cpp", "csharp", "css", "dockerfile",
// "go", "html", "java", "javascript", "json", "kotlin", "markdown", "php", "python",
// "ruby", "rust", "scss", "shell", "sql", "swift", "toml", "typescript", "xml", "yaml", or
// "" when unknown.
std::string_view detect_language(std::string_view path);

enum class ConflictClass { Trivial, Import, Formatting, BothAdded, Logic };

// "trivial", "import", "formatting", "both-added", "logic".
std::string_view class_name(ConflictClass c);

// `base` is none for a two-way conflict whose base is unknown; a diff3 conflict may have an
// empty base, and only that one is "both-added".
ConflictClass classify_conflict(const Lines& ours, const Lines& theirs,
                                const std::optional<Lines>& base);

enum class Choice { Ours, Theirs, Custom };
enum class Strategy { OneSided, Formatting, ImportMerge, VersionBump, BothAdded };

// "ours", "theirs", "custom".
std::string_view choice_name(Choice c);
// "one-sided", "formatting", "import-merge", "version-bump", "both-added".
std::string_view strategy_name(Strategy s);

struct AutoResolution {
  Choice choice = Choice::Ours;
  std::uint32_t conflict_id = 0;
  Lines lines;
  Strategy strategy = Strategy::OneSided;
  friend bool operator==(const AutoResolution&, const AutoResolution&) = default;
};

// The first strategy that settles the conflict, or none. `language` as detect_language
// names it ("" for none).
std::optional<AutoResolution> suggest_auto_resolution(ConflictClass cls, std::uint32_t conflict_id,
                                                      const Lines& ours, const Lines& theirs,
                                                      const std::optional<Lines>& base,
                                                      std::string_view language);

// Both sides' import lines, each once, sorted (packages before relative paths for
// TypeScript and JavaScript); none when any non-blank line is not an import line of the
// language.
std::optional<Lines> merge_imports(const Lines& ours, const Lines& theirs,
                                   std::string_view language);

// A manifest's version line on both sides (JSON, TOML or YAML, at most two lines each).
bool is_version_conflict(const Lines& ours, const Lines& theirs, std::string_view language);

// The lines of the side with the higher major.minor.patch (ours on a tie), or none when
// either side has no readable version.
std::optional<Lines> merge_versions(const Lines& ours, const Lines& theirs);

}  // namespace korvane::conflict_classify
