#include "core/release/release_flow.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <system_error>
#include <utility>

#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/release/release_push.hpp"
#include "core/release/release_resume.hpp"
#include "core/release/version_files.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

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

ReleaseNames release_names(const std::string& repo_path, const std::string& version) {
  ReleaseBranches branches = release_branches(repo_path);
  ReleaseNames names;
  names.production = std::move(branches.production);
  names.develop = std::move(branches.develop);
  names.release_branch = branches.release_prefix + version;
  names.tag = "v" + version;
  return names;
}

namespace {

// Writes what the finish has done so far. The record only helps a later start recognise an
// interrupted finish (the refs are read too), so a record that cannot be written does not
// stop the finish; it is logged.
void note_progress(const std::string& repo_path, const FinishPlan& plan, const GitFlowResult& result) {
  FinishRecord record{plan.version, plan.names, plan.master_oid_before, plan.develop_oid_before,
                      plan.files, plan.done_before};
  for (const GitFlowStep& step : result.steps) {
    if (step.done) record.done.push_back(step.action);
  }
  if (auto saved = save_finish_record(repo_path, record); !saved) {
    debug::breadcrumb("release", "Release finish progress not recorded: " + saved.error().message);
  }
}

std::ptrdiff_t action_index(std::string_view action) {
  const auto* at = std::find(std::begin(kFinishActions), std::end(kFinishActions), action);
  return at == std::end(kFinishActions) ? -1 : at - std::begin(kFinishActions);
}

GitResult<void> run_action(const GitBackend& backend, const FinishPlan& plan, std::string_view action) {
  const ReleaseNames& n = plan.names;
  if (action == "stage") {
    if (plan.files.empty()) return {};
    return ignore_value(backend.output(git::Command{"add"}.paths(plan.files)));
  }
  if (action == "commit") return ignore_value(backend.create_commit("release: v" + plan.version, false));
  if (action == "checkout_production") return backend.checkout_branch(n.production);
  if (action == "merge_production") {
    return merge_release(backend, n.release_branch, "Merge " + n.release_branch + " into " + n.production);
  }
  if (action == "tag") return backend.create_tag(n.tag, plan.tag_target, n.tag);
  if (action == "checkout_develop") return backend.checkout_branch(n.develop);
  if (action == "merge_develop") {
    return merge_release(backend, n.release_branch, "Merge " + n.release_branch + " into " + n.develop);
  }
  return backend.delete_branch(n.release_branch, false);
}

std::string action_detail(const FinishPlan& plan, std::string_view action) {
  const ReleaseNames& n = plan.names;
  if (action == "stage") return "release files";
  if (action == "commit") return "release: v" + plan.version;
  if (action == "checkout_production") return n.production;
  if (action == "merge_production") return "Merge " + n.release_branch + " into " + n.production;
  if (action == "tag") return n.tag;
  if (action == "checkout_develop") return n.develop;
  if (action == "merge_develop") return "Merge " + n.release_branch + " into " + n.develop;
  return "Deleted " + n.release_branch;
}

GitFlowResult run_git_flow(const GitBackend& backend, const std::string& version,
                           const std::optional<std::vector<std::string>>& bumped,
                           std::string_view through) {
  const std::string repo_path = backend.repo_path().string();
  GitFlowResult result;
  StepLog log(result);
  FinishPlan plan;
  plan.version = version;
  plan.names = release_names(repo_path, version);
  const ReleaseNames& names = plan.names;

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
  plan.master_oid_before = result.master_oid_before;
  plan.develop_oid_before = result.develop_oid_before;

  // The release commit belongs on the release branch and nowhere else.
  if (auto off = off_branch(backend, names.release_branch)) {
    log.fail("on_branch", names.release_branch, std::move(*off));
    return result;
  }
  log.record("on_branch", names.release_branch, {});
  plan.files = files_to_stage(repo_path, bumped);
  note_progress(repo_path, plan, result);

  if (!run_finish_actions(backend, plan, kFinishActions[0], through, result)) return result;
  if (through != kFinishActions[std::size(kFinishActions) - 1]) return result;
  result.success = true;
  // Done: nothing is left for a later start to recognise.
  if (auto removed = remove_finish_record(repo_path); !removed) {
    debug::breadcrumb("release", "Release finish record not removed: " + removed.error().message);
  }
  return result;
}

}  // namespace

bool run_finish_actions(const GitBackend& backend, const FinishPlan& plan, std::string_view from,
                        std::string_view through, GitFlowResult& result) {
  const std::string repo_path = backend.repo_path().string();
  StepLog log(result);
  const std::ptrdiff_t first = action_index(from);
  const std::ptrdiff_t last = action_index(through);
  if (first < 0 || last < first) return true;
  for (std::ptrdiff_t i = first; i <= last; ++i) {
    const std::string_view action = kFinishActions[i];
    if (!log.record(std::string(action), action_detail(plan, action), run_action(backend, plan, action))) {
      return false;
    }
    note_progress(repo_path, plan, result);
  }
  return true;
}

GitFlowResult git_flow(const GitBackend& backend, const std::string& version,
                       const std::optional<std::vector<std::string>>& bumped) {
  return run_git_flow(backend, version, bumped, kFinishActions[std::size(kFinishActions) - 1]);
}

GitFlowResult git_flow(const GitBackend& backend, const std::string& version,
                       const std::optional<std::vector<std::string>>& bumped,
                       std::string_view stop_after) {
  return run_git_flow(backend, version, bumped, stop_after);
}

}  // namespace korvane::release
