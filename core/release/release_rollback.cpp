#include "core/release/release_rollback.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_records.hpp"
#include "core/github/github_releases.hpp"
#include "core/github/github_target.hpp"
#include "core/release/project_version.hpp"
#include "core/release/release_flow.hpp"
#include "core/release/release_push.hpp"

namespace korvane::release {

namespace {

using Log = std::vector<std::string>;

// Runs git; the failure's message, or nothing when it succeeded.
std::optional<std::string> run(const std::string& repo, const git::Command& command) {
  auto out = git::output(repo, command);
  if (!out) return out.error().message();
  return std::nullopt;
}

bool ref_exists(const std::string& repo, const std::string& full_ref) {
  return git::output(repo, git::Command{"rev-parse"}
                               .flags({"--verify", "--quiet"})
                               .end_of_options()
                               .arg(full_ref))
      .has_value();
}

// The branch HEAD is on; empty when detached or unreadable.
std::string current_branch(const std::string& repo) {
  git::RunOptions options;
  options.accept = {0, 1};
  auto out = git::run(repo, git::Command{"symbolic-ref"}.flags({"--quiet", "--short"}).arg("HEAD"),
                      options);
  if (!out || out->exit_code != 0) return {};
  return std::string(text::trim(out->out));
}

// A full object id as git writes it. Anything else is refused, never handed to git as a
// revision to move a branch to.
bool is_object_id(std::string_view oid) {
  if (oid.size() != 40 && oid.size() != 64) return false;
  return std::all_of(oid.begin(), oid.end(),
                     [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// The tracked paths with changes in the index or the work tree (both sides of a rename).
Expected<std::vector<std::string>, std::string> changed_paths(const std::string& repo) {
  auto out = git::output(
      repo, git::Command{"status"}.flags({"--porcelain=v1", "-z", "--untracked-files=no"}));
  if (!out) return unexpected(out.error().message());
  std::vector<std::string> paths;
  const std::vector<std::string_view> fields = text::split(*out, std::string_view("\0", 1));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    if (entry.size() < 4) continue;
    paths.emplace_back(entry.substr(3));
    // A rename or copy names its source in the next field.
    if ((entry[0] == 'R' || entry[0] == 'C') && i + 1 < fields.size()) {
      paths.emplace_back(fields[++i]);
    }
  }
  return paths;
}

// The remote a release is pushed to.
constexpr const char* kRemote = "origin";

class Rollback {
 public:
  Rollback(const std::string& repo, const RollbackRequest& request)
      : repo_(repo), request_(request), names_(release_branches(repo)) {
    finish_ = unfinished_finish();
    if (request_.version) {
      // What the run recorded; the work tree may say anything by now.
      version_ = *request_.version;
      if (finish_) finish_version_ = version_;
    } else {
      version_ = detect_current_version(repo).version;
      // After a failed finish the work tree may be production's or a merge's: the finish's
      // own release branch says which version is being released.
      if (finish_ && finish_version_) version_ = *finish_version_;
    }
    tag_ = "v" + version_;
    release_branch_ = request_.release_branch.value_or(names_.release_prefix + version_);
  }

  std::string run_all() {
    // A recorded version that is none names no tag or branch of this run's: nothing is
    // touched rather than something that only looks like it.
    if (request_.version && !is_release_version(*request_.version)) {
      return text::utf8_lossy("Did not roll back: invalid version " + *request_.version);
    }
    if (finish_) undo_failed_finish();
    for (auto it = request_.completed_steps.rbegin(); it != request_.completed_steps.rend(); ++it) {
      if (*it == "github_release") {
        undo_github_release();
        if (request_.github_release_created.value_or(false)) undo_remote_tag();
      } else if (*it == "push") {
        undo_remote_tag();
        log_.push_back("Warning: pushed changes cannot be automatically rolled back");
      } else if (*it == "git_flow") {
        undo_git_flow();
      } else if (*it == "changelog") {
        undo_changelog();
      } else if (*it == "bump") {
        undo_bump();
      }
    }
    std::string out;
    for (std::size_t i = 0; i < log_.size(); ++i) {
      if (i > 0) out += '\n';
      out += log_[i];
    }
    return out;
  }

 private:
  // The work tree still says the version from before the release: a tag, release branch or
  // GitHub release named after it belongs to an earlier release, not to this one.
  static constexpr const char* kPreviousVersion =
      "it is named after the version from before the release";
  bool reads_previous_version() const {
    return !request_.previous_version.empty() && version_ == request_.previous_version;
  }

  // Logs a failed action; false so callers can fold it into their step's outcome.
  bool failed(std::string line) {
    log_.push_back(text::utf8_lossy(line));
    return false;
  }

  void undo_github_release() {
    // A release found already published, or made by someone else, is not this run's to
    // delete.
    if (!request_.github_release_created.value_or(false)) {
      log_.push_back("Kept GitHub release " + text::utf8_lossy(tag_) +
                     ": this release did not create it");
      return;
    }
    if (reads_previous_version()) {
      log_.push_back("Kept GitHub release " + text::utf8_lossy(tag_) + ": " + kPreviousVersion);
      return;
    }
    if (auto deleted = delete_github_release(repo_, tag_); !deleted) {
      failed("Failed to delete GitHub release: " + deleted.error().message);
      return;
    }
    log_.push_back("Deleted GitHub release (best-effort)");
  }

  void undo_git_flow() {
    // The summary line stands only for a rollback that did all it says.
    bool ok = true;
    if (reads_previous_version()) {
      ok = false;
      log_.push_back("Kept tag " + text::utf8_lossy(tag_) + ": " + kPreviousVersion);
    } else {
      ok = delete_tag();
    }
    const BranchOutcome branch = delete_release_branch();
    ok = branch.ok && !branch.kept_because && ok;
    if (branch.kept_because) {
      log_.push_back("Kept " + text::utf8_lossy(release_branch_) + ": " + *branch.kept_because);
    }
    if (!request_.master_oid.empty()) ok = reset(names_.production, request_.master_oid) && ok;
    if (!request_.develop_oid.empty()) ok = reset(names_.develop, request_.develop_oid) && ok;
    ok = checkout_develop() && ok;
    if (ok) log_.push_back("Rolled back git flow (reset branches, deleted tag)");
  }

  // The release tag on origin, when this run put it there: it goes when it names the same
  // commit there as here, peeled, so a tag someone else made or moved stays. Runs before the
  // git flow undo deletes the local tag it is compared with.
  void undo_remote_tag() {
    if (remote_tag_checked_) return;
    remote_tag_checked_ = true;
    const std::string tag = text::utf8_lossy(tag_);
    if (auto bad = git::check_tag_name(tag_)) {
      failed("Failed to delete tag on origin: " + *bad);
      return;
    }
    const std::string ref = "refs/tags/" + tag_;
    // No local tag: this run made none that could have gone out, and there is nothing to
    // compare a remote one with.
    auto local = git::output(repo_, git::Command{"rev-parse"}
                                        .flags({"--verify", "--quiet"})
                                        .end_of_options()
                                        .arg(ref + "^{commit}"));
    if (!local) return;
    if (reads_previous_version()) {
      log_.push_back("Kept tag " + tag + " on origin: " + kPreviousVersion);
      return;
    }
    // Where a push goes, which is where the deletion will go.
    auto address =
        git::output(repo_, git::Command{"remote", "get-url"}.flag("--push").arg(kRemote));
    if (!address) {
      failed("Failed to check tag " + tag + " on origin: " +
             git::redact_secrets(address.error().message()));
      return;
    }
    // The peeled line only comes when asked for by name.
    auto listed = git::output(repo_,
                              git::Command{"ls-remote"}
                                  .flag("--tags")
                                  .end_of_options_dashdash()
                                  .arg(std::string(text::trim(*address)))
                                  .arg(ref)
                                  .arg(ref + "^{}"),
                              git::network_options(repo_, "release rollback"));
    if (!listed) {
      failed("Failed to check tag " + tag + " on origin: " +
             git::redact_secrets(listed.error().message()));
      return;
    }
    std::string remote_commit;
    for (const std::string_view line : text::lines(*listed)) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) continue;
      const std::string_view name = line.substr(tab + 1);
      // An annotated tag's peeled line names its commit; a lightweight tag has none.
      if (name == ref + "^{}" || (name == ref && remote_commit.empty())) {
        remote_commit = std::string(line.substr(0, tab));
      }
    }
    if (remote_commit.empty()) return;
    if (text::trim(*local) != remote_commit) {
      log_.push_back("Kept tag " + tag + " on origin: it names another commit there (" +
                     remote_commit.substr(0, 12) + ") than the release tag here");
      return;
    }
    if (auto pushed = git::output(repo_,
                                  git::Command{"push"}.end_of_options().arg(kRemote).arg(":" + ref),
                                  git::network_options(repo_, "release rollback"));
        !pushed) {
      failed("Failed to delete tag " + tag + " on origin: " +
             git::redact_secrets(pushed.error().message()));
      return;
    }
    log_.push_back("Deleted tag " + tag + " on origin");
  }

  using FinishStep = RollbackRequest::FinishStep;

  // The step log of a finish that stopped part-way, when there is one to undo.
  const std::vector<FinishStep>* unfinished_finish() {
    if (!request_.failed_finish || request_.failed_finish->empty()) return nullptr;
    const auto& steps = request_.completed_steps;
    // A finish that completed is undone whole by its own step name.
    if (std::find(steps.begin(), steps.end(), "git_flow") != steps.end()) return nullptr;
    for (const FinishStep& step : *request_.failed_finish) {
      if (step.action != "on_branch" || !step.done) continue;
      const std::string& branch = step.detail;
      if (branch.size() > names_.release_prefix.size() && branch.starts_with(names_.release_prefix)) {
        const std::string version = branch.substr(names_.release_prefix.size());
        if (is_release_version(version)) finish_version_ = version;
      }
    }
    return &*request_.failed_finish;
  }

  bool finish_did(std::string_view action) const {
    return std::any_of(finish_->begin(), finish_->end(),
                       [&](const FinishStep& s) { return s.action == action && s.done; });
  }

  bool merge_in_progress() const {
    return ref_exists(repo_, "MERGE_HEAD");
  }

  // Undoes what the failed finish shows as done, so the bump and changelog undos that
  // follow find the release branch as they left it: a merge git stopped on is aborted, the
  // tag goes only when it was made, and a branch moves back only when its merge went in.
  void undo_failed_finish() {
    if (!finish_version_) {
      failed("Did not roll back git flow: its step log names no release branch");
      return;
    }
    bool ok = true;
    std::vector<std::string> done;
    if (merge_in_progress()) {
      if (auto error = run(repo_, git::Command{"merge"}.flag("--abort"))) {
        ok = failed("Failed to abort the merge: " + *error);
      } else {
        done.push_back("aborted the merge");
      }
    }
    if (finish_did("tag")) {
      if (delete_tag()) {
        done.push_back("deleted tag " + tag_);
      } else {
        ok = false;
      }
    }
    const std::pair<const char*, const std::string*> moved[] = {
        {"merge_production", &names_.production}, {"merge_develop", &names_.develop}};
    for (const auto& [action, branch] : moved) {
      if (!finish_did(action)) continue;
      const std::string& oid = branch == &names_.production ? request_.master_oid
                                                            : request_.develop_oid;
      if (oid.empty()) {
        ok = failed("Did not reset " + *branch + ": its commit from before the release is unknown");
      } else if (reset(*branch, oid)) {
        done.push_back("reset " + *branch);
      } else {
        ok = false;
      }
    }
    // Staged but not committed: the changelog and bump undos restore from the index.
    if (finish_did("stage") && !finish_did("commit")) {
      const std::vector<std::string> staged = files_to_stage(repo_, request_.files_modified);
      if (!staged.empty()) {
        if (auto error = run(repo_, git::Command{"reset"}.flag("--quiet").arg("HEAD").paths(staged))) {
          ok = failed("Failed to unstage the release files: " + *error);
        } else {
          done.push_back("unstaged the release files");
        }
      }
    }
    if (done.empty()) return;
    std::string line = ok ? "Rolled back the failed git flow (" : "Partly rolled back the failed git flow (";
    for (std::size_t i = 0; i < done.size(); ++i) line += (i ? ", " : "") + done[i];
    log_.push_back(text::utf8_lossy(line + ")"));
  }

  void undo_changelog() {
    if (auto error = run(repo_, git::Command{"checkout"}.path("CHANGELOG.md"))) {
      // A changelog the release created is not in git: once the branches are reset it is
      // gone already, and that is the state to restore.
      std::error_code ec;
      auto listed = git::output(repo_, git::Command{"ls-files"}.path("CHANGELOG.md"));
      const bool tracked = !listed || !listed->empty();
      if (tracked || std::filesystem::exists(std::filesystem::path(repo_) / "CHANGELOG.md", ec)) {
        failed("Failed to restore CHANGELOG.md: " + *error);
        return;
      }
    }
    log_.push_back("Restored CHANGELOG.md");
  }

  void undo_bump() {
    const std::string develop = text::utf8_lossy(names_.develop);
    const std::string release = text::utf8_lossy(release_branch_);
    // The bump left its files changed on the release branch; elsewhere nothing of it is
    // in the work tree and git carries or refuses local changes on the checkout by itself.
    if (current_branch(repo_) == release_branch_) {
      auto changed = changed_paths(repo_);
      if (!changed) {
        failed("Failed to revert to " + develop + ": " + changed.error());
        return;
      }
      const std::vector<std::string> bumped = bump_files();
      std::vector<std::string> restore;
      std::vector<std::string> other;
      for (const std::string& path : *changed) {
        const bool ours = std::find(bumped.begin(), bumped.end(), path) != bumped.end();
        std::vector<std::string>& into = ours ? restore : other;
        if (std::find(into.begin(), into.end(), path) == into.end()) into.push_back(path);
      }
      if (!other.empty()) {
        std::string listed;
        for (const std::string& path : other) listed += (listed.empty() ? "" : ", ") + path;
        failed("Did not revert to " + develop +
               ": uncommitted changes besides the version files (" + listed + ")");
        return;
      }
      if (!restore.empty()) {
        if (auto error = run(repo_, git::Command{"checkout"}.arg("HEAD").paths(restore))) {
          failed("Failed to restore the version files: " + *error);
          return;
        }
      }
    }
    if (!checkout_develop()) return;
    const BranchOutcome deleted = delete_release_branch();
    if (!deleted.ok) return;
    if (deleted.kept_because) {
      log_.push_back("Reverted to " + develop + ", kept " + release + ": " + *deleted.kept_because);
      return;
    }
    log_.push_back("Reverted to " + develop + ", deleted " + release);
  }

  // The files the bump wrote: as it reported them, else the release files there are now.
  std::vector<std::string> bump_files() const {
    if (request_.files_modified && !request_.files_modified->empty()) {
      return *request_.files_modified;
    }
    std::vector<std::string> files = release_files(repo_);
    std::erase(files, std::string("CHANGELOG.md"));
    return files;
  }

  bool delete_tag() {
    if (auto bad = git::check_tag_name(tag_)) return failed("Failed to delete tag: " + *bad);
    if (!ref_exists(repo_, "refs/tags/" + tag_)) return true;
    if (auto error = run(repo_, git::Command{"tag"}.flag("-d").end_of_options().arg(tag_))) {
      return failed("Failed to delete tag " + tag_ + ": " + *error);
    }
    return true;
  }

  struct BranchOutcome {
    bool ok = true;
    std::optional<std::string> kept_because;
  };

  // Deletes the release branch when it is the one this release made: named after a version
  // other than the one before the release, and holding no commit besides the release
  // commit that develop lacks. A branch that is already gone is no failure.
  BranchOutcome delete_release_branch() {
    const std::string& branch = release_branch_;
    if (auto bad = git::check_branch_name(branch)) {
      return {failed("Failed to delete branch: " + *bad), std::nullopt};
    }
    const std::string ref = "refs/heads/" + branch;
    if (!ref_exists(repo_, ref)) return {};
    if (reads_previous_version()) return {true, kPreviousVersion};
    auto own = git::output(repo_, git::Command{"log"}
                                      .flag("--format=%s")
                                      .end_of_options()
                                      .arg("refs/heads/" + names_.develop + ".." + ref));
    if (!own) return {true, "its commits could not be compared with " + names_.develop};
    const std::string release_commit = "release: v" + version_;
    for (const std::string_view subject : text::lines(*own)) {
      if (subject != release_commit) return {true, "it holds commits of its own"};
    }
    if (auto error = run(repo_, git::Command{"branch"}.flag("-D").end_of_options().arg(branch))) {
      return {failed("Failed to delete branch " + branch + ": " + *error), std::nullopt};
    }
    return {};
  }

  // The branch HEAD is on moves with its index and work tree (local changes kept, or the
  // reset refused); any other branch is moved alone.
  bool reset(const std::string& branch, const std::string& oid) {
    if (auto bad = git::check_branch_name(branch)) {
      return failed("Failed to reset " + branch + ": " + *bad);
    }
    if (!is_object_id(oid)) {
      return failed("Failed to reset " + branch + ": invalid commit id " + oid);
    }
    std::optional<std::string> error;
    if (current_branch(repo_) == branch) {
      error = run(repo_, git::Command{"reset"}.flag("--keep").arg(oid));
    } else {
      error = run(repo_,
                  git::Command{"update-ref"}.end_of_options().arg("refs/heads/" + branch).arg(oid));
    }
    if (error) return failed("Failed to reset " + branch + " to " + oid + ": " + *error);
    return true;
  }

  bool checkout_develop() {
    const std::string& develop = names_.develop;
    if (current_branch(repo_) == develop) return true;
    if (auto bad = git::check_branch_name(develop)) {
      return failed("Failed to check out " + develop + ": " + *bad);
    }
    // Plain: local changes are carried over or the checkout is refused, never discarded.
    if (auto error = run(repo_, git::Command{"checkout"}.arg(develop).paths({}))) {
      return failed("Failed to check out " + develop + ": " + *error);
    }
    return true;
  }

  const std::string& repo_;
  const RollbackRequest& request_;
  const ReleaseBranches names_;
  std::string version_;
  std::string tag_;
  std::string release_branch_;
  std::optional<std::string> finish_version_;
  const std::vector<FinishStep>* finish_ = nullptr;
  bool remote_tag_checked_ = false;
  Log log_;
};

}  // namespace

std::string rollback(const std::string& repo_path, const RollbackRequest& request) {
  return Rollback(repo_path, request).run_all();
}

Expected<void, ServiceError> delete_github_release(std::string_view repo_path,
                                                  std::string_view tag) {
  auto target = github::resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  const std::string context = "Failed to find GitHub release for tag " + std::string(tag);
  auto segment = github::path_segment(tag);
  if (!segment) return unexpected(ServiceError(segment.error()).in_context(context));
  auto found = github::rest_get(target->token, target->path + "/releases/tags/" + *segment);
  if (!found) return unexpected(github::format_github_error(context, std::move(found.error())));
  const auto id = github::read::opt_u64(github::read::member(*found, "id"));
  if (!id) return unexpected(ServiceError("No release ID found for tag " + std::string(tag)));
  return github::delete_release_by_id(repo_path, *id);
}

}  // namespace korvane::release
