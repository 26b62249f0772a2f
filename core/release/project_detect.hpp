#pragma once
// What kind of project a repository holds and the commands that install its dependencies,
// build it and run its tests, read from the marker files at the top of the work tree, the
// script names of package.json and composer.json, a Makefile's test target and the members
// of a pnpm workspace. The settings buildCommand and testCommand replace the detected build
// and test commands; which settings layer set them is kept, since a repository's own
// settings file comes with a clone and may name any command at all. Only reads; nothing
// here fails.
//
// The commands are shell lines. A member's name and path come from files of the repository,
// so they enter a line as one quoted shell word: a name such as "x; rm -rf ~" stays a name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::release {

// Where a command list came from.
struct CommandSource {
  // "repository" (the repository's own settings file), "settings" (the user's settings or
  // the built-in defaults) or "detected" (the project's files).
  std::string kind = "detected";
  std::optional<std::string> file;  // with "repository": that file, relative to the work tree
  friend bool operator==(const CommandSource&, const CommandSource&) = default;
};

struct ProjectBuildConfig {
  std::string project_type;  // "pnpm", "yarn", "npm", "rust", "php", "make" or "unknown"
  std::optional<std::string> install_cmd;  // reported only; never replaced by a setting
  std::vector<std::string> build_cmds;
  std::vector<std::string> test_cmds;
  CommandSource build_source = {};
  CommandSource test_source = {};
  friend bool operator==(const ProjectBuildConfig&, const ProjectBuildConfig&) = default;
};

ProjectBuildConfig detect_project(const std::string& repo_path);

// The repository settings file that set `line`, byte for byte, as one of the build or test
// commands; none for any other line.
std::optional<std::string> repository_command_file(const ProjectBuildConfig& project,
                                                   std::string_view line);

// Whether `line` is, byte for byte, one of the project's install, build or test commands.
bool is_project_command(const ProjectBuildConfig& project, std::string_view line);

// `text` as one POSIX shell word: unchanged when it holds only characters the shell never
// reads specially, else in single quotes (a quote inside written '\''); '' for no text.
std::string shell_word(std::string_view text);

// Whether the directory's Makefile has a line that starts, after leading white space, with
// "test:".
bool has_make_target(const std::filesystem::path& dir);

}  // namespace korvane::release
