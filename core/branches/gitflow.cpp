/*
 * Works out a git-flow configuration from three sources in falling priority: the merged settings,
 * git's own "gitflow.*" keys, and finally the names of the local branches. The first source that
 * decides ends the search, so later ones are not even read. The resulting prefixes sort branch
 * names into kinds, and initialisation writes a configuration back under the same setting keys
 * that detection reads first, then creates the develop branch if asked.
 */
#include "core/branches/gitflow.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/settings/config.hpp"

namespace korvane::gitflow {

namespace {

using nlohmann::json;

// In the same order as the prefix array in branch_type, which pairs the two by index; a kind added
// or moved here must be moved there too.
constexpr std::string_view kKinds[] = {"feature", "hotfix", "bugfix", "release", "support"};

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The non-empty string at `key` of the merged settings, else `fallback`.
std::string string_or(const json& merged, const char* key, std::string fallback) {
  // A missing key, a value of another type and an empty string all lead to the fallback, so a
  // malformed setting never throws.
  const auto it = merged.find(key);
  if (it == merged.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fallback;
  }
  return it->get<std::string>();
}

// The git-flow tool's own settings, "gitflow.*" as `git config` lists them; empty when
// git fails or none are set.
std::map<std::string, std::string> git_gitflow_settings(std::string_view repo_path) {
  std::map<std::string, std::string> out;
  git::RunOptions options;
  options.accept = {0, 1};  // 1: no such setting
  const auto listed = git::output(
      repo_path, git::Command{"config"}.flag("--get-regexp").arg("^gitflow\\."), options);
  if (!listed) return out;
  // Untrimmed: the last line may be a key with an empty value, "key " with its blank.
  const std::string listing = text::utf8_lossy(*listed);
  for (std::string_view line : text::lines(listing)) {
    // Only the first blank separates, so a value may itself contain blanks. A key set without any
    // value is printed without a blank and skipped. When a key is listed twice the later line
    // wins.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    out[std::string(line.substr(0, blank))] = std::string(line.substr(blank + 1));
  }
  return out;
}

}  // namespace

// A failed git run and a repository without branches both give an empty list; callers can't tell
// them apart. lstrip=2 removes just "refs/heads/", so refs/heads/feature/x comes out as
// "feature/x".
std::vector<std::string> list_local_branches(std::string_view repo_path) {
  // lstrip=2 rather than :short, which writes "heads/x" when a tag "x" also exists.
  const auto listed = git::output(repo_path, git::Command{"for-each-ref"}
                                                 .option("--format", "%(refname:lstrip=2)")
                                                 .arg("refs/heads/"));
  std::vector<std::string> out;
  if (!listed) return out;
  const std::string names = text::utf8_lossy(*listed);
  for (std::string_view line : text::lines(text::trim(names))) {
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// "main" wins when both names exist, and is also the answer when neither does, so the result may
// name a branch that is not there.
std::string detect_production_branch(const std::vector<std::string>& branches) {
  if (holds(branches, "main")) return "main";
  if (holds(branches, "master")) return "master";
  return "main";
}

GitflowConfig detect_gitflow(std::string_view repo_path) {
  return detect_gitflow_inner(repo_path, std::nullopt);
}

// The given list replaces the git listing altogether; an empty one counts as given and triggers no
// read.
GitflowConfig detect_gitflow_with_branches(std::string_view repo_path,
                                           const std::vector<std::string>& branches) {
  return detect_gitflow_inner(repo_path, branches);
}

GitflowConfig detect_gitflow_inner(std::string_view repo_path,
                                   const std::optional<std::vector<std::string>>& given) {
  std::optional<std::vector<std::string>> listed;
  // Reads the branches on first use and keeps them, so a configuration settled without names costs
  // no git run. The returned reference points into `given` or `listed`, both of which outlive its
  // uses here.
  const auto branches = [&]() -> const std::vector<std::string>& {
    if (given) return *given;
    if (!listed) listed = list_local_branches(repo_path);
    return *listed;
  };

  const json merged = config::merged_config_map(repo_path);
  std::string mode;
  if (const auto it = merged.find("gitflowMode"); it != merged.end() && it->is_string()) {
    mode = it->get<std::string>();
  }
  // An explicit "disabled" stops before git's own settings or branch names could report git-flow.
  // A mode that is absent, not a string or any other word goes on to detection.
  if (mode == "disabled") return GitflowConfig{};
  if (mode == "enabled") {
    GitflowConfig c;
    c.detected = true;
    c.source = "config";
    c.develop_branch = string_or(merged, "gitflowDevelopBranch", "develop");
    c.prefixes.feature = string_or(merged, "gitflowFeaturePrefix", "feature/");
    c.prefixes.hotfix = string_or(merged, "gitflowHotfixPrefix", "hotfix/");
    c.prefixes.bugfix = string_or(merged, "gitflowBugfixPrefix", "bugfix/");
    c.prefixes.release = string_or(merged, "gitflowReleasePrefix", "release/");
    c.prefixes.support = string_or(merged, "gitflowSupportPrefix", "support/");
    const auto production = merged.find("gitflowProductionBranch");
    // Written out instead of calling string_or, whose fallback argument would be computed every
    // time and so list the branches even when a production name is set.
    c.production_branch = production != merged.end() && production->is_string() &&
                                  !production->get_ref<const std::string&>().empty()
                              ? production->get<std::string>()
                              : detect_production_branch(branches());
    return c;
  }

  const auto settings = git_gitflow_settings(repo_path);
  // The master key alone decides whether git's settings count; the other keys merely refine the
  // result. Unlike string_or, `value` keeps a key that is present but empty, so an empty prefix
  // stays empty.
  if (const auto master = settings.find("gitflow.branch.master"); master != settings.end()) {
    const auto value = [&](const std::string& key, std::string fallback) {
      const auto it = settings.find(key);
      return it == settings.end() ? std::move(fallback) : it->second;
    };
    GitflowConfig c;
    c.detected = true;
    c.source = "auto";
    c.production_branch = master->second;
    c.develop_branch = value("gitflow.branch.develop", "develop");
    c.prefixes.feature = value("gitflow.prefix.feature", "feature/");
    c.prefixes.hotfix = value("gitflow.prefix.hotfix", "hotfix/");
    c.prefixes.bugfix = value("gitflow.prefix.bugfix", "bugfix/");
    c.prefixes.release = value("gitflow.prefix.release", "release/");
    c.prefixes.support = value("gitflow.prefix.support", "support/");
    return c;
  }

  const auto& names = branches();
  const GitflowPrefixes defaults;
  // "develop" is not enough on its own; a production branch has to stand beside it.
  const bool develop_and_production =
      holds(names, "develop") && (holds(names, "main") || holds(names, "master"));
  // A single name with a default prefix suffices: a repository holding just "main" and
  // "hotfix/login" is detected, one holding just "main" is not and gets the source "none".
  const bool prefixed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    for (const std::string* p : {&defaults.feature, &defaults.hotfix, &defaults.bugfix,
                                 &defaults.release, &defaults.support}) {
      if (n.starts_with(*p)) return true;
    }
    return false;
  });
  GitflowConfig c;
  c.detected = develop_and_production || prefixed;
  c.source = c.detected ? "auto" : "none";
  // Filled in even when nothing was detected; the develop branch and prefixes keep the defaults of
  // the struct.
  c.production_branch = detect_production_branch(names);
  return c;
}

// The first matching prefix wins, not the longest. With "f/" for feature and "f/b/" for bugfix,
// "f/b/x" is a feature.
std::optional<std::string> branch_type(const GitflowConfig& config, std::string_view name) {
  const std::string* prefixes[] = {&config.prefixes.feature, &config.prefixes.hotfix,
                                   &config.prefixes.bugfix, &config.prefixes.release,
                                   &config.prefixes.support};
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (name.starts_with(*prefixes[i])) return std::string(kKinds[i]);
  }
  return std::nullopt;
}

// The settings are written before any branch work, so they remain in place when a later step
// returns an error.
GitResult<void> init_gitflow(std::string_view repo_path, const GitflowConfig& c,
                             bool create_develop) {
  const std::vector<std::pair<std::string, json>> values = {
      {"gitflowMode", "enabled"},
      {"gitflowDevelopBranch", c.develop_branch},
      {"gitflowProductionBranch", c.production_branch},
      {"gitflowFeaturePrefix", c.prefixes.feature},
      {"gitflowHotfixPrefix", c.prefixes.hotfix},
      {"gitflowBugfixPrefix", c.prefixes.bugfix},
      {"gitflowReleasePrefix", c.prefixes.release},
      {"gitflowSupportPrefix", c.prefixes.support},
  };
  if (auto written = config::write_config_values_batch(repo_path, values, false); !written) {
    return unexpected(GitError::from_message(std::move(written).error().message));
  }
  if (!create_develop) return {};
  // An existing develop branch is success and is left where it points, which lets initialisation
  // be repeated.
  if (holds(list_local_branches(repo_path), c.develop_branch)) return {};
  if (c.production_branch.empty()) {
    return unexpected(
        GitError::from_message("Cannot create develop branch: no production branch specified"));
  }
  // Both names may come from a cloned repository's settings file: neither may become an
  // option of git.
  if (auto bad = git::check_branch_name(c.develop_branch)) {
    return unexpected(GitError::from_message(std::move(*bad)));
  }
  // Checked as a revision rather than a branch name because it serves as the start point of the
  // new branch.
  if (auto bad = git::check_revision(c.production_branch)) {
    return unexpected(GitError::from_message(std::move(*bad)));
  }
  // `git branch` creates the branch without switching to it, so HEAD and the working tree stay as
  // they are.
  auto made = git::run(repo_path, git::Command{"branch"}
                                      .end_of_options()
                                      .arg(c.develop_branch)
                                      .arg(c.production_branch));
  if (!made) return unexpected(std::move(made).error());
  return {};
}

}  // namespace korvane::gitflow
