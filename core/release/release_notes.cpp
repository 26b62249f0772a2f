/*
 * Turns git output into release notes in one pass. The highest tag fixes the range, the log over
 * that range gives the plain list and the commit count, and the diffs are read only once an AI
 * request is certain. The plain notes are complete before the key is looked up, so the steps after
 * that can fall back to them. Trying out a prompt takes the same path from range to prompt text,
 * but hands errors to the caller instead of falling back.
 */
#include "core/release/release_notes.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ai/ai_client.hpp"
#include "core/ai/commit_message.hpp"
#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/settings/config.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

// Shared by both AI requests, so a prompt that is tried out runs under the same answer limit as
// the real notes.
constexpr std::uint32_t kNotesMaxTokens = 2048;
// A pattern for git's --grep, which matches line by line: "release: v1.5.0" is caught and "fix
// release: view" is not, but a commit with such a line in its body is caught as well.
constexpr std::string_view kReleaseCommitPattern = "^release: v";

// A failed run counts as no output: the notes are made from whatever could be read.
std::string git_or_empty(const std::string& repo, const git::Command& command) {
  auto out = git::output(repo, command);
  if (!out) return {};
  // Trimming drops the final line feed, so output of nothing but white space equals no output.
  return std::string(text::trim(*out));
}

// The log over `range` (the whole history of HEAD when absent) without merges and without
// the release commits of earlier finishes, one line per commit in `format`.
std::string release_log(const std::string& repo, const std::optional<std::string>& range,
                        std::string_view format) {
  git::Command command{"log"};
  // --invert-grep turns the --grep below into an exclusion; without it the log would hold the
  // release commits alone.
  command.option("--pretty", "format:" + std::string(format))
      .flags({"--no-merges", "--invert-grep"})
      .option("--grep", kReleaseCommitPattern)
      .end_of_options();
  if (range) command.arg(*range);
  return git_or_empty(repo, command);
}

// Blank lines are skipped, so an empty log counts 0 however it is split into lines.
std::uint64_t count_subjects(std::string_view subjects) {
  std::uint64_t count = 0;
  for (std::string_view line : text::lines(subjects)) {
    if (!text::trim(line).empty()) ++count;
  }
  return count;
}

struct Range {
  std::string tag;                   // the last tag, empty without one
  std::optional<std::string> commits;  // "{tag}..HEAD", absent without a tag
  std::string diff;                  // "{tag}..HEAD", or the last 50 commits without a tag
};

// With the tag v1.4.0 both ranges are "refs/tags/v1.4.0..HEAD". Without a tag `commits` stays
// absent, so the log covers the whole history while the diff starts at HEAD~50.
Range range_of(const std::string& repo) {
  Range range;
  range.tag = last_release_tag(repo);
  // Spelled as the tag ref, so a branch of the same name cannot stand in for it.
  const std::string base = range.tag.empty() ? "HEAD~50" : "refs/tags/" + range.tag;
  if (!range.tag.empty()) range.commits = base + "..HEAD";
  // In a history with fewer than 50 first-parent steps git cannot resolve HEAD~50; both diffs then
  // fail and read as empty.
  range.diff = base + "..HEAD";
  return range;
}

std::string diff_stat(const std::string& repo, const Range& range) {
  return git_or_empty(
      repo, git::Command{"diff"}.flags({"--no-ext-diff", "--stat"}).end_of_options().arg(range.diff));
}

// The source diff, capped. The file patterns are globs of our own, so they go after a "--"
// of their own rather than as literal paths.
std::string source_diff(const std::string& repo, const Range& range) {
  git::Command command{"diff"};
  // --no-ext-diff keeps a configured external diff program from replacing the patch text the
  // prompt needs.
  command.flag("--no-ext-diff").end_of_options().arg(range.diff).arg("--");
  // A "*" in a git pathspec also matches "/", so "*.ts" finds files in subfolders. Changes to
  // other file types reach the prompt through the stat alone.
  for (const char* pattern : {"*.rs", "*.ts", "*.tsx", "*.mjs"}) command.arg(pattern);
  return operations::truncate_large_diff(text::utf8_lossy(git_or_empty(repo, command)));
}

std::string previous_version_text(const Range& range) {
  return range.tag.empty() ? std::string("unknown") : text::utf8_lossy(range.tag);
}

// The non-empty string `name` of a JSON manifest.
std::optional<std::string> manifest_name(const fs::path& file) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) return std::nullopt;
  // Text that is no JSON gives a discarded value, which is no object either, so the next check
  // covers both cases.
  const nlohmann::json doc = json_input::parse_or_discarded(*bytes);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("name");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string name = it->get<std::string>();
  // Trimming serves only the blank test; a name with outer spaces is returned as written.
  if (text::trim(name).empty()) return std::nullopt;
  return name;
}

}  // namespace

// The static is built on the first call and lives to the end of the program, so the returned
// reference stays valid.
const std::string& default_release_system_prompt() {
  static const std::string prompt =
      "You are generating release notes for a software project.\n"
      "\n"
      "Write concise, polished release notes. Group changes into these sections (omit empty "
      "sections):\n"
      "\n"
      "### Features\n"
      "### Improvements\n"
      "### Fixes\n"
      "### Documentation\n"
      "### Internal\n"
      "\n"
      "Rules:\n"
      "- Write from the user's perspective \u2014 what changed for them, not implementation "
      "details\n"
      "- Each bullet should be one line, starting with a verb (Add, Fix, Improve, Update, "
      "Remove)\n"
      "- Don't include commit hashes\n"
      "- Don't include the version header \u2014 I'll add that myself\n"
      "- Be concise \u2014 aim for 1-2 sentences per bullet maximum\n"
      "- Combine related commits into single bullets where it makes sense\n"
      "- Skip trivial changes (typo fixes, formatting) unless they're the only changes";
  return prompt;
}

std::string last_release_tag(const std::string& repo_path) {
  // Version order puts v1.10.0 above v1.9.0, where plain text order would do the opposite; the
  // first line is therefore the highest tag.
  const std::string tags = git_or_empty(repo_path, git::Command{"tag"}.flag("--sort=-v:refname"));
  const auto lines = text::lines(tags);
  return lines.empty() ? std::string() : std::string(lines.front());
}

std::string project_display_name(const std::string& repo_path) {
  const fs::path root(repo_path);
  for (const char* manifest : {"package.json", "composer.json"}) {
    if (auto name = manifest_name(root / manifest)) return text::utf8_lossy(*name);
  }
  std::error_code ec;
  // Resolving the path gives "." the name of the real folder; if that fails, the path is only
  // tidied as text.
  fs::path folder = fs::weakly_canonical(root, ec);
  if (ec) folder = root.lexically_normal();
  // A path that ends in a separator has an empty last part: "/work/app/" steps up to "/work/app"
  // and gives "app".
  if (folder.filename().empty()) folder = folder.parent_path();
  return text::utf8_lossy(folder.filename().string());
}

std::string build_changelog_user_prompt(std::string_view project_name, std::string_view version,
                                        std::string_view previous_version,
                                        std::string_view subjects, std::string_view diff_stat,
                                        std::string_view diff) {
  std::string prompt = "Generating release notes for ";
  // The "v" is added here, so `version` comes without one: "app" and "1.5.0" give "app v1.5.0".
  prompt.append(project_name).append(" v").append(version);
  prompt.append(".\n\nThe previous version was ").append(previous_version);
  prompt.append(".\n\nHere are the commits in this release:\n\n").append(subjects);
  prompt.append("\n\nHere is the diff stat:\n\n").append(diff_stat);
  prompt.append("\n\n");
  // An empty diff drops its heading too, while the stat heading stays even over an empty stat.
  if (!diff.empty()) prompt.append("Here is the full diff of source changes:\n\n").append(diff);
  return prompt;
}

ReleaseNotes generate_changelog(const std::string& repo_path, std::string_view version,
                                bool use_ai) {
  // Read once and used for the logs and the diffs, so they share one starting point.
  const Range range = range_of(repo_path);
  ReleaseNotes plain;
  plain.notes = text::utf8_lossy(release_log(repo_path, range.commits, "- %s (%h)"));
  const std::string subjects = text::utf8_lossy(release_log(repo_path, range.commits, "%s"));
  plain.commit_count = count_subjects(subjects);
  plain.source = "commits";
  if (!use_ai) return plain;

  const auto key = config::anthropic_api_key(repo_path);
  if (!key) return plain;
  const std::string prompt = build_changelog_user_prompt(
      project_display_name(repo_path), version, previous_version_text(range), subjects,
      text::utf8_lossy(diff_stat(repo_path, range)), source_diff(repo_path, range));
  const std::string model = config::anthropic_model(repo_path);
  // A configured prompt replaces the built-in one as a whole; the two are not joined.
  const std::string system =
      config::config_value_unmasked(repo_path, "releaseSystemPrompt")
          .value_or(default_release_system_prompt());
  auto answer = operations::call_anthropic_text_cached(*key, model, system, prompt,
                                                       kNotesMaxTokens, "release");
  if (!answer) return plain;
  // The count still comes from git, not from the bullets the AI wrote.
  return ReleaseNotes{plain.commit_count, std::move(*answer), "ai"};
}

Expected<std::string, ServiceError> test_release_prompt_with(const std::string& repo_path,
                                                            std::string_view api_key,
                                                            std::string_view model,
                                                            std::string_view system_prompt) {
  const Range range = range_of(repo_path);
  const std::string subjects = text::utf8_lossy(release_log(repo_path, range.commits, "%s"));
  // Checked before the diffs are read, so an empty range costs no AI request.
  if (text::trim(subjects).empty()) {
    return unexpected(ServiceError("No commits found to generate release notes from."));
  }
  // "X.Y.Z" stands where the version would, since a trial belongs to no coming release.
  const std::string prompt = build_changelog_user_prompt(
      project_display_name(repo_path), "X.Y.Z", previous_version_text(range), subjects,
      text::utf8_lossy(diff_stat(repo_path, range)), source_diff(repo_path, range));
  return operations::call_anthropic_text_cached(api_key, model, system_prompt, prompt,
                                                kNotesMaxTokens, "test");
}

}  // namespace korvane::release
