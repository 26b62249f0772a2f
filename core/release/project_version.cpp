/*
 * Finds the version a project is at and works out the three it can move to. Each format has a
 * reader that turns file text into an optional string, and kSources ties file names to readers, so
 * detection and source_version read a given file alike. The readers return what the file says;
 * detect_current_version judges it with is_valid_semver and moves down the table until a text
 * passes, then tries the tags. release_preview splits the winner into numbers and adds one to
 * each. Failed reads and parses become an empty optional, which lets the search go on.
 */
#include "core/release/project_version.hpp"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The reason for a failed read is dropped here: to the callers, a missing file and an unreadable
// one are the same "no version".
std::optional<std::string> read_text(const fs::path& file) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Surrounding double quotes first, then single quotes.
std::string_view unquote(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return s;
}

// Text that parses but is an array or a bare value counts as no manifest, so callers can look up
// keys straight away.
std::optional<json> parse_json_object(std::string_view text) {
  auto doc = json_input::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

// toml++ reports bad syntax by throwing; catching it here keeps one malformed manifest from ending
// the whole detection.
std::optional<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::optional<toml::table> read_toml(const fs::path& file) {
  const auto text = read_text(file);
  if (!text) return std::nullopt;
  return parse_toml(*text);
}

std::optional<std::string> json_version(std::string_view text) {
  const auto doc = parse_json_object(text);
  if (!doc) return std::nullopt;
  const auto it = doc->find("version");
  // The type is checked before get, which throws on a non-string: {"version": 2} gives none.
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> cargo_version(std::string_view text) {
  const auto doc = parse_toml(text);
  if (!doc) return std::nullopt;
  // Chained lookups on a missing table or key yield an empty view, so no step needs its own check.
  // An inherited version is a table, not a string, and gives none as well.
  return (*doc)["package"]["version"].value<std::string>();
}

std::optional<std::string> pyproject_version(std::string_view text) {
  const auto doc = parse_toml(text);
  if (!doc) return std::nullopt;
  // The [project] table wins. Poetry's table is asked when [project] is missing or has no version
  // string, as when the version is declared dynamic.
  if (auto v = (*doc)["project"]["version"].value<std::string>()) return v;
  return (*doc)["tool"]["poetry"]["version"].value<std::string>();
}

// The version line of the [metadata] section; "version = 1.2.0" or quoted.
std::optional<std::string> setup_cfg_version(std::string_view text) {
  bool metadata = false;
  for (const std::string_view line : text::lines(text)) {
    const std::string_view t = text::trim(line);
    if (t.empty()) continue;
    if (t.starts_with("[")) {
      // Every section header resets the flag, so a version key under another section, such as
      // [options], is passed over.
      metadata = t == "[metadata]";
      continue;
    }
    if (!metadata || !t.starts_with("version")) continue;
    const auto fields = text::split(t, "=");
    if (fields.size() < 2) return std::nullopt;
    // For version = "1.2.0" the second field is the quoted text with a space before it; trimming
    // has to come first, or the quote would not be at the front for unquote to strip.
    return std::string(unquote(text::trim(fields[1])));
  }
  return std::nullopt;
}

// The top-level `version`, without its "+build" number.
std::optional<std::string> pubspec_version(std::string_view text) {
  try {
    const YAML::Node doc = YAML::Load(std::string(text));
    if (!doc.IsMap()) return std::nullopt;
    // On a const node, looking up a missing key gives an invalid node, and asking its type throws.
    // That is a YAML::Exception too, so a file without a version ends in the catch below and gives
    // none.
    const YAML::Node version = doc["version"];
    if (!version.IsScalar()) return std::nullopt;
    const std::string& value = version.Scalar();
    // "1.2.3+45" gives "1.2.3". Without a "+", find returns npos and substr keeps the whole text.
    return value.substr(0, value.find('+'));
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

// The whole trimmed file is taken as the version, less one leading "v": "v1.4.0" and a newline
// gives "1.4.0". Further lines stay in the text, which then fails detection's check.
std::optional<std::string> plain_version(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.starts_with("v")) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

using TextReader = std::optional<std::string> (*)(std::string_view);
// Detection's order.
constexpr std::array<std::pair<std::string_view, TextReader>, 8> kSources = {{
    {"package.json", &json_version},
    {"Cargo.toml", &cargo_version},
    {"composer.json", &json_version},
    {"pyproject.toml", &pyproject_version},
    {"setup.cfg", &setup_cfg_version},
    {"pubspec.yaml", &pubspec_version},
    {"VERSION", &plain_version},
    {"version.txt", &plain_version},
}};

// The highest "v*" tag that is a plain version; git's version sort puts it first.
std::optional<std::string> tag_version(const fs::path& repo) {
  auto out = git::output(repo.string(),
                         git::Command{"tag"}.flags({"-l", "--sort=-v:refname"}).arg("v*"));
  if (!out) return std::nullopt;
  for (const std::string_view line : text::lines(*out)) {
    const std::string_view t = text::trim(line);
    if (!t.starts_with("v")) continue;
    // Tags that match the pattern but are not plain versions are stepped over: with v2.0.0-rc.1
    // and v1.9.0 the result is "1.9.0".
    if (is_valid_semver(t.substr(1))) return std::string(t.substr(1));
  }
  return std::nullopt;
}

// Unsigned addition would wrap the largest value to 0 and offer a version lower than the current
// one.
std::optional<std::uint64_t> plus_one(std::uint64_t n) {
  if (n == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return n + 1;
}

}  // namespace

bool is_valid_semver(std::string_view version) {
  const auto parts = text::split(version, ".");
  if (parts.size() != 3) return false;
  for (const std::string_view part : parts) {
    if (!text::parse_u64(part)) return false;
  }
  return true;
}

// Looser than is_valid_semver: parts that are not numbers are dropped, not refused, so "1.2.x.3"
// gives 1, 2, 3. Call is_valid_semver first where the exact form matters.
std::optional<SemverParts> semver_parts(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : text::split(version, ".")) {
    if (auto n = text::parse_u64(part)) numbers.push_back(*n);
  }
  if (numbers.size() != 3) return std::nullopt;
  return SemverParts{numbers[0], numbers[1], numbers[2]};
}

// Raising one number resets those after it: 1.4.2 gives 2.0.0, 1.5.0 and 1.4.3. It is all or
// nothing, so one number at its limit leaves no successors, even for the other two.
std::optional<NextVersions> next_versions(const SemverParts& v) {
  const auto major = plus_one(v.major);
  const auto minor = plus_one(v.minor);
  const auto patch = plus_one(v.patch);
  if (!major || !minor || !patch) return std::nullopt;
  NextVersions out;
  out.major = std::to_string(*major) + ".0.0";
  out.minor = std::to_string(v.major) + "." + std::to_string(*minor) + ".0";
  out.patch = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(*patch);
  return out;
}

std::optional<std::string> read_json_version(const fs::path& file) {
  const auto text = read_text(file);
  if (!text) return std::nullopt;
  return json_version(*text);
}

std::optional<std::string> read_cargo_toml_version(const fs::path& file) {
  const auto text = read_text(file);
  if (!text) return std::nullopt;
  return cargo_version(*text);
}

bool pkg_has_version(const fs::path& dir) {
  return read_json_version(dir / "package.json").has_value();
}

bool composer_has_version(const fs::path& dir) {
  return read_json_version(dir / "composer.json").has_value();
}

// Accepts more than read_cargo_toml_version does: an inherited version counts here though it has
// no text to read, so true does not promise that the reader returns something.
bool cargo_toml_has_version(const fs::path& file) {
  const auto doc = read_toml(file);
  if (!doc) return false;
  const toml::node_view version = (*doc)["package"]["version"];
  if (version.is_string()) return true;
  // `version.workspace = true`: the bump writes the release's own version there.
  return version["workspace"].value<bool>() == true;
}

// Names are compared exactly, so "git-tag" and "none", which detection can report as a source,
// have no reader and give none.
std::optional<std::string> source_version(std::string_view source, std::string_view text) {
  for (const auto& [name, read] : kSources) {
    if (name == source) return read(text);
  }
  return std::nullopt;
}

std::optional<std::string> read_source_version(const fs::path& repo, std::string_view source) {
  const auto text = read_text(repo / source);
  if (!text) return std::nullopt;
  return source_version(source, *text);
}

DetectedVersion detect_current_version(const fs::path& repo) {
  for (const auto& [name, read] : kSources) {
    auto candidate = read_source_version(repo, name);
    // A version that reads well but is not three plain numbers does not stop the search:
    // "1.0.0-beta" in package.json passes the turn to Cargo.toml.
    if (candidate && is_valid_semver(*candidate)) return {std::move(*candidate), std::string(name)};
  }
  if (auto tagged = tag_version(repo)) return {std::move(*tagged), "git-tag"};
  return {"0.0.0", "none"};
}

Expected<ReleasePreview, ServiceError> release_preview(const fs::path& repo) {
  DetectedVersion current = detect_current_version(repo);
  // Whatever detection returns splits into three numbers, so the error below comes from a number
  // that cannot be raised. The numbers are taken before current is moved into the preview.
  const auto parts = semver_parts(current.version);
  const auto next = parts ? next_versions(*parts) : std::nullopt;
  if (!next) return unexpected(ServiceError("Unsupported semver version: " + current.version));
  return ReleasePreview{std::move(current), *next};
}

}  // namespace korvane::release
