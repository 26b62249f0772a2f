#include "core/release/release_flow.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/release/release_push.hpp"
#include "core/release/version_files.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

struct Names {
  std::string production;
  std::string develop;
  std::string release_branch;
  std::string tag;
};

// The names push, rollback and the wizard's preview use too.
Names derive_names(const std::string& repo_path, const std::string& version) {
  ReleaseBranches branches = release_branches(repo_path);
  Names names;
  names.production = std::move(branches.production);
  names.develop = std::move(branches.develop);
  names.release_branch = branches.release_prefix + version;
  names.tag = "v" + version;
  return names;
}

// The branch's commit id; empty when it does not resolve. Only the branch counts: a tag
// of the same name would win plain disambiguation, and a rollback to it would move the
// branch to the wrong commit.
std::string branch_id(const GitBackend& backend, const std::string& branch) {
  if (git::check_branch_name(branch)) return {};
  auto out = backend.output(git::Command{"rev-parse"}
                                .flags({"--verify", "--quiet"})
                                .end_of_options()
                                .arg("refs/heads/" + branch));
  if (!out) return {};
  return std::string(text::trim(*out));
}

// Why HEAD is not on `branch`, or nothing when it is.
std::optional<std::string> off_branch(const GitBackend& backend, const std::string& branch) {
  git::RunOptions options;
  options.accept = {0, 1};
  auto out = backend.run(git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"), options);
  if (!out) return out.error().message();
  const std::string head(text::trim(out->out));
  if (out->exit_code != 0 || !head.starts_with("refs/heads/")) {
    return "Not on the release branch " + branch + ": HEAD is detached";
  }
  const std::string current = head.substr(std::string_view("refs/heads/").size());
  if (current == branch) return std::nullopt;
  return "Not on the release branch " + branch + ": " + text::utf8_lossy(current) +
         " is checked out";
}

class StepLog {
 public:
  explicit StepLog(GitFlowResult& result) : result_(result) {}

  // Logs the step; false (and the result's error set) when it failed.
  bool record(std::string action, std::string detail, const GitResult<void>& outcome) {
    if (outcome) {
      result_.steps.push_back({std::move(action), std::move(detail), true, std::nullopt});
      return true;
    }
    return fail(std::move(action), std::move(detail), outcome.error().message());
  }

  bool fail(std::string action, std::string detail, std::string error) {
    result_.steps.push_back({std::move(action), std::move(detail), false, error});
    result_.success = false;
    result_.error = std::move(error);
    return false;
  }

 private:
  GitFlowResult& result_;
};

template <class T>
GitResult<void> ignore_value(GitResult<T> outcome) {
  if (!outcome) return unexpected(std::move(outcome).error());
  return {};
}

GitResult<void> merge_release(const GitBackend& backend, const std::string& release_branch,
                              const std::string& message) {
  return ignore_value(backend.output(git::Command{"merge"}
                                         .flag("--no-ff")
                                         .option("--message", message)
                                         .end_of_options()
                                         .arg(release_branch)));
}

}  // namespace

std::string release_develop_branch(const gitflow::GitflowConfig& config) {
  if (config.detected && !config.develop_branch.empty()) return config.develop_branch;
  return "develop";
}

bool is_release_version(std::string_view version) {
  static const std::regex pattern(R"(^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?$)");
  return std::regex_match(version.begin(), version.end(), pattern);
}

std::vector<std::string> release_files(const std::string& repo_path) {
  const std::string shell_dir(kShellConfigDir);
  const std::vector<std::string> candidates = {
      "package.json",
      "package-lock.json",
      "CHANGELOG.md",
      "Cargo.lock",
      shell_dir + "/" + std::string(kShellConfigName),
      shell_dir + "/Cargo.toml",
      "crates/korvane-core/Cargo.toml",
      "crates/korvane-native/Cargo.toml",
      // The bump rewrites these too; left out, they would miss the release commit and
      // ride along uncommitted into the checkout of production.
      "composer.json",
      "Cargo.toml",
      "pnpm-lock.yaml",
      "yarn.lock",
  };
  std::vector<std::string> out;
  for (const std::string& rel : candidates) {
    std::error_code ec;
    if (fs::exists(fs::path(repo_path) / rel, ec) && !ec) out.push_back(rel);
  }
  // And every file the bump rewrites: the manifests of workspace members too, which would
  // otherwise stay out of the release commit.
  for (const VersionFile& f : detect_version_files(repo_path)) {
    if (std::find(out.begin(), out.end(), f.file) == out.end()) out.push_back(f.file);
  }
  return out;
}

std::vector<std::string> files_to_stage(const std::string& repo_path,
                                        const std::optional<std::vector<std::string>>& bumped) {
  if (!bumped || bumped->empty()) return release_files(repo_path);
  std::vector<std::string> candidates = *bumped;
  candidates.emplace_back("CHANGELOG.md");
  std::vector<std::string> out;
  for (const std::string& rel : candidates) {
    if (rel.empty() || std::find(out.begin(), out.end(), rel) != out.end()) continue;
    std::error_code ec;
    // git adds only what is inside the work tree and refuses the rest on its own; a file
    // the bump named that is gone is no reason to stop the finish.
    if (fs::exists(fs::path(repo_path) / rel, ec) && !ec) out.push_back(rel);
  }
  return out;
}

GitFlowResult git_flow(const GitBackend& backend, const std::string& version,
                       const std::optional<std::vector<std::string>>& bumped) {
  const std::string repo_path = backend.repo_path().string();
  GitFlowResult result;
  StepLog log(result);
  const Names names = derive_names(repo_path, version);

  // Nothing reaches git before the names made from the version are known to be sound.
  std::optional<std::string> bad;
  if (!is_release_version(version)) {
    bad = "Invalid version: " + version;
  } else if (auto refused = git::check_branch_name(names.release_branch)) {
    bad = std::move(refused);
  } else if (auto refused_tag = git::check_tag_name(names.tag)) {
    bad = std::move(refused_tag);
  }
  if (bad) {
    log.fail("on_branch", names.release_branch, std::move(*bad));
    return result;
  }

  result.master_oid_before = branch_id(backend, names.production);
  result.develop_oid_before = branch_id(backend, names.develop);

  // The release commit belongs on the release branch and nowhere else.
  if (auto off = off_branch(backend, names.release_branch)) {
    log.fail("on_branch", names.release_branch, std::move(*off));
    return result;
  }
  log.record("on_branch", names.release_branch, {});

  const std::vector<std::string> files = files_to_stage(repo_path, bumped);
  GitResult<void> staged;
  if (!files.empty()) staged = ignore_value(backend.output(git::Command{"add"}.paths(files)));
  if (!log.record("stage", "release files", staged)) return result;

  const std::string commit_message = "release: v" + version;
  if (!log.record("commit", commit_message,
                  ignore_value(backend.create_commit(commit_message, false)))) {
    return result;
  }
  if (!log.record("checkout_production", names.production,
                  backend.checkout_branch(names.production))) {
    return result;
  }
  const std::string into_production =
      "Merge " + names.release_branch + " into " + names.production;
  if (!log.record("merge_production", into_production,
                  merge_release(backend, names.release_branch, into_production))) {
    return result;
  }
  if (!log.record("tag", names.tag, backend.create_tag(names.tag, "HEAD", names.tag))) {
    return result;
  }
  if (!log.record("checkout_develop", names.develop, backend.checkout_branch(names.develop))) {
    return result;
  }
  const std::string into_develop = "Merge " + names.release_branch + " into " + names.develop;
  if (!log.record("merge_develop", into_develop,
                  merge_release(backend, names.release_branch, into_develop))) {
    return result;
  }
  if (!log.record("cleanup", "Deleted " + names.release_branch,
                  backend.delete_branch(names.release_branch, false))) {
    return result;
  }
  result.success = true;
  return result;
}

}  // namespace korvane::release
