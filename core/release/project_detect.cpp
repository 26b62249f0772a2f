/*
 * Picks a project type from the marker files at the top of the repository and builds the matching
 * shell lines, which the settings may then replace. detect_project takes the first marker that
 * matches and leaves package.json to add_package_commands, which also covers workspace members.
 * Each list travels with its CommandSource, and the two must change together, because
 * repository_command_file relies on the source to tell which lines need approval. Manifests that
 * cannot be read or parsed count as having no scripts, so detection yields fewer commands instead
 * of an error.
 */
#include "core/release/project_detect.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/release/project_members.hpp"
#include "core/settings/config.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Tests existence alone, so a directory of that name counts too. An error during the lookup counts
// as absent.
bool present(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  return fs::exists(dir / name, ec) && !ec;
}

// The names under "scripts" of a JSON manifest; none when it cannot be read or parsed.
std::set<std::string> script_names(const fs::path& manifest) {
  std::set<std::string> names;
  auto bytes = fs_atomic::read_file(manifest);
  if (!bytes) return names;
  const json doc = json_input::parse_or_discarded(*bytes);
  if (!doc.is_object()) return names;
  const auto scripts = doc.find("scripts");
  if (scripts == doc.end() || !scripts->is_object()) return names;
  for (const auto& item : scripts->items()) names.insert(item.key());
  return names;
}

std::string member_name(const fs::path& dir) {
  auto bytes = fs_atomic::read_file(dir / "package.json");
  if (!bytes) return {};
  const json doc = json_input::parse_or_discarded(*bytes);
  if (!doc.is_object()) return {};
  const auto name = doc.find("name");
  // The type is checked first because get<std::string> throws on a number or an object, and
  // nothing here is meant to throw over a strange manifest.
  if (name == doc.end() || !name->is_string()) return {};
  return name->get<std::string>();
}

// A setting replaces the detected commands: "skip" none, another string that one line,
// an array its non-empty strings; none for a value of any other type, which is ignored.
std::optional<std::vector<std::string>> setting_cmds(const json& value) {
  if (value.is_string()) {
    const std::string& line = value.get_ref<const std::string&>();
    if (line == "skip") return std::vector<std::string>{};
    return std::vector<std::string>{line};
  }
  if (value.is_array()) {
    std::vector<std::string> lines;
    for (const json& element : value) {
      if (element.is_string() && !element.get_ref<const std::string&>().empty()) {
        lines.push_back(element.get<std::string>());
      }
    }
    // An array without usable strings gives an empty list, not nullopt, so it clears the detected
    // commands just as "skip" does. ["make", "", 3] gives the single line "make". Inside an array
    // "skip" has no special meaning and is an ordinary line.
    return lines;
  }
  return std::nullopt;
}

// Keeps a value together with its origin, so that a list taken from it cannot lose track of who
// set it.
struct Setting {
  json value;
  CommandSource source;
};

// The value of `key` and the layer that set it. Only the defaults and the user's own files
// count as the user's settings; any other layer is a file of the repository.
std::optional<Setting> setting(const std::string& repo_path, std::string_view key) {
  auto value = config::read_config_value(repo_path, key);
  if (!value) return std::nullopt;
  const std::string& label = value->second;
  bool users = label == "default";
  for (const auto& path : {config::global_config_path(), config::global_credentials_path()}) {
    // The label holds a path in its tilde form, so the user's paths are shortened the same way
    // before comparing. Either path may be missing. A label that matches nothing ends up as
    // "repository", the side that needs approval.
    users = users || (path && label == config::with_tilde(*path));
  }
  CommandSource source{users ? "settings" : "repository", std::nullopt};
  // Only the last part of the label is kept for messages: "~/work/app/.korvanerc" becomes
  // ".korvanerc".
  if (!users) source.file = fs::path(label).filename().string();
  return Setting{std::move(value->first), std::move(source)};
}

// Changes the list and its source together or not at all. A setting of an ignored type leaves both
// alone, so the detected commands keep the source "detected" and need no approval.
void apply_setting(const std::optional<Setting>& setting, std::vector<std::string>& cmds,
                   CommandSource& source) {
  if (!setting) return;
  auto lines = setting_cmds(setting->value);
  if (!lines) return;
  cmds = std::move(*lines);
  source = setting->source;
}

// Fills in the commands of a repository with a package.json. The pnpm files are looked at before
// yarn.lock, and npm is the fallback, so a repository holding both kinds of lock file counts as
// pnpm. Root lines come before member lines, and this order is the order they run in.
void add_package_commands(const std::string& repo_path, const fs::path& root,
                          ProjectBuildConfig& project) {
  const auto scripts = script_names(root / "package.json");
  const bool build = scripts.count("build") > 0;
  const bool test = scripts.count("test") > 0;
  const bool cargo = present(root, "Cargo.toml");
  auto& builds = project.build_cmds;
  auto& tests = project.test_cmds;

  if (present(root, "pnpm-workspace.yaml") || present(root, "pnpm-lock.yaml")) {
    project.project_type = "pnpm";
    project.install_cmd = "pnpm install";
    if (build) builds.push_back("pnpm run build");
    if (test) tests.push_back("pnpm test");
    for (const ProjectDir& member : discover_pnpm_workspaces(repo_path)) {
      const auto member_scripts = script_names(member.dir / "package.json");
      // Quoted because the name is read from the member's manifest: "@scope/app" stays as it is,
      // while "my app" becomes 'my app'.
      const std::string name = shell_word(member_name(member.dir));
      if (member_scripts.count("build")) builds.push_back("pnpm --filter " + name + " build");
      if (member_scripts.count("test")) tests.push_back("pnpm --filter " + name + " test");
      if (present(member.dir, "composer.json") &&
          script_names(member.dir / "composer.json").count("test")) {
        // Composer is pointed at the member by its path below the root, which works because
        // commands run with the repository as their working directory.
        tests.push_back("composer test --working-dir=" + shell_word(member.relative));
      }
    }
    if (present(root, "Makefile") && has_make_target(root)) {
      bool listed = false;
      for (const auto& line : tests) listed = listed || line == "make test";
      if (!listed) tests.push_back("make test");
    }
  } else if (present(root, "yarn.lock")) {
    project.project_type = "yarn";
    project.install_cmd = "yarn install";
    if (build) builds.push_back("yarn build");
    if (test) tests.push_back("yarn test");
  } else {
    project.project_type = "npm";
    project.install_cmd = "npm install";
    if (build) builds.push_back("npm run build");
    if (test) tests.push_back("npm test");
  }
  // A crate beside package.json adds its commands to the end of both lists, while the project type
  // stays that of the JavaScript package manager.
  if (cargo) {
    builds.push_back("cargo build --release");
    tests.push_back("cargo test");
  }
}

}  // namespace

std::string shell_word(std::string_view text) {
  // Spelled-out ranges keep the result independent of the locale, and the bytes of non-ASCII
  // characters fall outside them and are quoted.
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  };
  // Empty text needs quotes as well; without them the word would vanish and the next argument
  // would take its place.
  bool quote = text.empty();
  for (char c : text) quote = quote || !plain(c);
  if (!quote) return std::string(text);
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // written and a new one opened: it's becomes 'it'\''s'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

bool has_make_target(const fs::path& dir) {
  auto bytes = fs_atomic::read_file(dir / "Makefile");
  if (!bytes || !text::is_valid_utf8(*bytes)) return false;
  for (std::string_view line : text::lines(*bytes)) {
    // Matches by prefix: "test: build" counts, while "tests:" and "test :" do not. A Makefile that
    // is not valid UTF-8 was already taken as having no such target.
    if (text::trim_start(line).starts_with("test:")) return true;
  }
  return false;
}

ProjectBuildConfig detect_project(const std::string& repo_path) {
  const fs::path root(repo_path);
  const auto build_setting = setting(repo_path, "buildCommand");
  const auto test_setting = setting(repo_path, "testCommand");

  ProjectBuildConfig project;
  // The first marker decides, so the order of these branches matters: Cargo.toml beside
  // composer.json gives "rust". Cargo.toml beside package.json is not lost, since
  // add_package_commands looks for it.
  if (present(root, "package.json")) {
    add_package_commands(repo_path, root, project);
  } else if (present(root, "Cargo.toml")) {
    project.project_type = "rust";
    project.build_cmds = {"cargo build --release"};
    project.test_cmds = {"cargo test"};
  } else if (present(root, "composer.json")) {
    project.project_type = "php";
    project.install_cmd = "composer install";
    if (script_names(root / "composer.json").count("test")) project.test_cmds = {"composer test"};
  } else if (present(root, "Makefile")) {
    project.project_type = "make";
    if (has_make_target(root)) project.test_cmds = {"make test"};
  } else {
    project.project_type = "unknown";
  }
  // The settings come last because the branches above assign the lists and would overwrite them.
  // The install command is left as detected.
  apply_setting(build_setting, project.build_cmds, project.build_source);
  apply_setting(test_setting, project.test_cmds, project.test_source);
  return project;
}

std::optional<std::string> repository_command_file(const ProjectBuildConfig& project,
                                                   std::string_view line) {
  // Pointers spare copies of the lists. A line counts as the repository's if either list from
  // there holds it, even when the other list detected the same line: a repository buildCommand of
  // "make test" makes that line need approval although it is also the detected test command.
  for (const auto& [lines, source] : {std::pair{&project.build_cmds, &project.build_source},
                                      std::pair{&project.test_cmds, &project.test_source}}) {
    if (source->kind != "repository") continue;
    for (const std::string& own : *lines) {
      if (own == line) return source->file.value_or(".korvanerc");
    }
  }
  return std::nullopt;
}

bool is_project_command(const ProjectBuildConfig& project, std::string_view line) {
  // Some project types have no install command, so its presence is checked before the comparison.
  if (project.install_cmd && *project.install_cmd == line) return true;
  for (const auto& lines : {&project.build_cmds, &project.test_cmds}) {
    for (const std::string& own : *lines) {
      if (own == line) return true;
    }
  }
  return false;
}

}  // namespace korvane::release
