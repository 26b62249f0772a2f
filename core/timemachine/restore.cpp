#include "core/timemachine/restore.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/work_tree.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/timemachine/timeline.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "core/timemachine/upstream.hpp"

namespace korvane::restore {

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// "1 unpushed commit", "3 unpushed commits": the count with its noun in the number it takes.
std::string commits(std::uint64_t n, std::string_view kind = "") {
  std::string text = std::to_string(n) + " ";
  if (!kind.empty()) text.append(kind).append(" ");
  return text + (n == 1 ? "commit" : "commits");
}

// Trimmed standard output of a run that must succeed.
GitResult<std::string> read(std::string_view repo, const git::Command& command,
                            std::string name) {
  git::RunOptions options;
  options.name = std::move(name);
  auto out = git::output(repo, command, options);
  if (!out) return unexpected(std::move(out).error());
  return trimmed(*out);
}

// The full id `rev` names as a commit; none when git answers that there is no such commit.
// A run that cannot answer at all (not a repository) is the error.
GitResult<std::optional<std::string>> commit_id(std::string_view repo, std::string_view rev,
                                                std::string name) {
  git::RunOptions options;
  options.name = std::move(name);
  options.accept = {0, 1};  // --quiet: 1 is "no such commit", not a failure
  auto r = git::run(repo,
                    git::Command{"rev-parse"}
                        .flags({"--verify", "--quiet"})
                        .end_of_options()
                        .arg(std::string(rev) + "^{commit}"),
                    options);
  if (!r) return unexpected(std::move(r).error());
  std::string id = trimmed(r->out);
  if (r->exit_code != 0 || id.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(id));
}

// The target's full commit id. Nothing else may run first: until it is an id, the text is
// whatever the page sent.
GitResult<std::string> resolve_target(std::string_view repo, const std::string& target) {
  if (auto bad = git::check_revision(target)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  auto id = commit_id(repo, target, "rev-parse (restore target)");
  if (!id) return unexpected(std::move(id).error());
  if (!*id) {
    return unexpected(
        GitError::described(GitErrorKind::BranchNotFound, "unknown revision: " + target));
  }
  return std::move(**id);
}

// "HEAD" when detached, empty when git cannot say.
std::string current_branch(std::string_view repo) {
  auto out = read(repo, git::Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD"),
                  "rev-parse (current branch)");
  return out ? *out : std::string();
}

GitResult<bool> is_dirty(std::string_view repo) {
  auto out = read(repo, git::Command{"status"}.flag("--porcelain"), "status (restore)");
  if (!out) return unexpected(std::move(out).error());
  return !out->empty();
}

// Every commit of target..head counted, the newest kCommitsAfterCap described. One walk of
// the range (a second, for the list, would cost as much again when the target is far back);
// the list is then read for those ids alone.
void read_commits_after(std::string_view repo, const std::string& target_id,
                        const std::string& head, SafetyReport& report) {
  git::RunOptions walk;
  walk.name = "rev-list (commits after target)";
  auto ids = git::output(repo, git::Command{"rev-list"}.arg(target_id + ".." + head), walk);
  if (!ids) return;
  git::Command describe{"log"};
  describe.flag("--no-walk=unsorted").option("--format", "%H%x00%h%x00%s%x00%an%x00%ar%x00");
  std::size_t listed = 0;
  for (const auto line : text::lines(*ids)) {
    const auto id = text::trim(line);
    if (id.empty()) continue;
    ++report.commits_after_count;
    if (listed < kCommitsAfterCap) {
      describe.arg(id);
      ++listed;
    }
  }
  if (listed == 0) return;
  git::RunOptions options;
  options.name = "log (commits after target)";
  auto out = git::output(repo, describe, options);
  if (!out) return;
  const auto fields = text::nul_fields(*out);
  for (std::size_t i = 0; i + 5 <= fields.size(); i += 5) {
    auto field = [&](std::size_t k) { return text::utf8_lossy(trimmed(fields[i + k])); };
    report.commits_after.push_back(CommitAfter{field(0), field(1), field(2), field(3), field(4)});
  }
}

}  // namespace

// Files the index does not track at paths the target tracks (or at a leading directory of
// one: a file where the target has a directory; or inside a directory where the target has
// a file). Read-only: ls-tree, ls-files and check-ignore write nothing.
GitResult<std::vector<ReplacedFile>> read_replaced(std::string_view repo,
                                                   const std::string& target_id) {
  auto top = work_tree::top(repo);
  if (!top) return unexpected(std::move(top).error());
  git::RunOptions tree_options;
  tree_options.name = "ls-tree (restore target)";
  auto tree = git::output(*top,
                          git::Command{"ls-tree"}
                              .flags({"-r", "-z", "--full-tree", "--name-only"})
                              .end_of_options()
                              .arg(target_id),
                          tree_options);
  if (!tree) return unexpected(std::move(tree).error());
  git::RunOptions index_options;
  index_options.name = "ls-files (restore)";
  auto index = git::output(*top, git::Command{"ls-files"}.flag("-z"), index_options);
  if (!index) return unexpected(std::move(index).error());
  std::set<std::string_view> tracked;
  for (const auto path : text::nul_fields(*index)) {
    if (!path.empty()) tracked.insert(path);
  }

  namespace fs = std::filesystem;
  const fs::path root(*top);
  std::set<std::string> found;
  auto status_of = [&](std::string_view path) {
    std::error_code ec;
    const auto status = fs::symlink_status(root / fs::path(std::string(path)), ec);
    return ec ? fs::file_status(fs::file_type::not_found) : status;
  };
  auto occupied = [&](std::string_view path) {
    const auto status = status_of(path);
    return fs::exists(status) && !fs::is_directory(status);
  };
  // Directories at paths where the target has a file: the reset removes them with all they
  // hold, so the files in them the index does not track are replaced too. A directory of
  // tracked files alone adds nothing: those files are the index's to remove.
  std::vector<std::string> directories;
  for (const auto path : text::nul_fields(*tree)) {
    if (path.empty() || tracked.count(path) != 0) continue;
    // A leading directory of the path held by a file (or a link) is replaced as well, and
    // nothing below it is looked at: that would be read through the link.
    bool blocked = false;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos && !blocked;
         slash = path.find('/', slash + 1)) {
      const auto lead = path.substr(0, slash);
      if (tracked.count(lead) == 0 && occupied(lead)) {
        found.emplace(lead);
        blocked = true;
      }
    }
    if (blocked) continue;
    const auto status = status_of(path);
    if (fs::is_directory(status)) {
      directories.emplace_back(path);
    } else if (fs::exists(status)) {
      found.emplace(path);
    }
  }
  if (!directories.empty()) {
    // Without --exclude-standard every file the index does not track is listed, ignored
    // ones too; check-ignore below tells them apart.
    git::RunOptions others_options;
    others_options.name = "ls-files (restore, directories the target replaces)";
    auto others = git::output(
        *top, git::Command{"ls-files"}.flags({"--others", "-z"}).paths(directories),
        others_options);
    if (!others) return unexpected(std::move(others).error());
    for (const auto path : text::nul_fields(*others)) {
      if (!path.empty()) found.emplace(path);
    }
  }
  std::vector<ReplacedFile> replaced;
  if (found.empty()) return replaced;

  const std::vector<std::string> paths(found.begin(), found.end());
  const std::string input = git::nul_list(paths);
  git::RunOptions ignore_options;
  ignore_options.name = "check-ignore (restore)";
  ignore_options.input = input;
  ignore_options.accept = {0, 1};  // 1: none of them is ignored
  auto ignored_out =
      git::run(*top, git::Command{"check-ignore"}.flags({"-z", "--stdin"}), ignore_options);
  if (!ignored_out) return unexpected(std::move(ignored_out).error());
  std::set<std::string_view> ignored;
  for (const auto path : text::nul_fields(ignored_out->out)) {
    if (!path.empty()) ignored.insert(path);
  }
  for (const auto& path : paths) {
    replaced.push_back(ReplacedFile{path, ignored.count(path) != 0});
  }
  return replaced;
}

std::vector<std::string> replaced_paths(const std::vector<ReplacedFile>& files, bool ignored) {
  std::vector<std::string> paths;
  for (const auto& f : files) {
    if (f.ignored == ignored) paths.push_back(f.path);
  }
  return paths;
}

// "a, b, c and 4 more".
std::string name_list(const std::vector<std::string>& paths) {
  std::string out;
  const std::size_t shown = std::min(paths.size(), kReplacedNamesCap);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += paths[i];
  }
  if (paths.size() > shown) out += " and " + std::to_string(paths.size() - shown) + " more";
  return out;
}

namespace {

// Where the restore takes HEAD. Back to before a step that left another branch, that
// branch is checked out again as it is now; a branch of that name that is gone, or a name
// that never was a branch (the id a detached HEAD was at), gives a detached HEAD at the
// target. A step that stayed on the current branch resets that branch.
GitResult<Plan> plan_restore(std::string_view repo, const std::string& target_id,
                             const std::string& branch, const std::string& switch_to) {
  Plan plan;
  plan.destination = target_id;
  if (switch_to.empty() || switch_to == branch) return plan;
  // The step left a detached HEAD (a restore made while detached says so).
  if (switch_to == "HEAD") {
    plan.move = Move::Detach;
    return plan;
  }
  if (auto bad = git::check_branch_name(switch_to)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  auto tip = commit_id(repo, "refs/heads/" + switch_to, "rev-parse (branch to switch to)");
  if (!tip) return unexpected(std::move(tip).error());
  if (!*tip) {
    plan.move = Move::Detach;
    return plan;
  }
  plan.move = Move::Switch;
  plan.branch = switch_to;
  plan.destination = std::move(**tip);
  return plan;
}

// Whether `ancestor` is in the history of `id`.
bool in_history(std::string_view repo, const std::string& ancestor, const std::string& id) {
  git::RunOptions options;
  options.name = "merge-base (restore target in history)";
  options.accept = {0, 1};
  auto r = git::run(repo, git::Command{"merge-base"}.flag("--is-ancestor").arg(ancestor).arg(id),
                    options);
  return r && r->exit_code == 0;
}

}  // namespace

const char* to_string(Level level) {
  switch (level) {
    case Level::Safe: return "safe";
    case Level::Warning: return "warning";
    case Level::Dangerous: return "dangerous";
  }
  return "warning";
}

void rate(const SafetyFacts& f, Level& level, std::vector<Reason>& reasons) {
  reasons.clear();
  // A switch or a detach leaves every branch where it is: nothing of a branch is unwound,
  // so a protected or a pushed branch is no reason for caution.
  const bool stays = f.move != Move::Reset;
  const std::uint64_t pushed = f.commits_after - std::min(f.unpushed, f.commits_after);
  if (stays) {
    reasons.push_back({Level::Safe, f.move == Move::Switch
                                        ? "'" + f.switch_to + "' is checked out again " +
                                              kEmDash + " no branch moves"
                                        : std::string("HEAD is detached at this point ") +
                                              kEmDash + " no branch moves"});
  }
  if (f.commits_after == 0 && !f.dirty && f.replaced.empty()) {
    level = Level::Safe;
    if (!stays) reasons.push_back({Level::Safe, "No changes have been made since this point"});
  } else if (pushed > 0) {
    level = Level::Dangerous;
    reasons.push_back({Level::Dangerous, commits(pushed) + (pushed == 1 ? " has" : " have") +
                                             " been pushed to remote " + kEmDash +
                                             " restoring requires force-push"});
    if (!f.pushed_to.empty()) {
      reasons.push_back({Level::Dangerous, "Pushed to " + name_list(f.pushed_to)});
    }
  } else if (f.protected_branch && !stays) {
    level = Level::Dangerous;
    reasons.push_back({Level::Dangerous, "'" + f.branch + "' is a protected branch " + kEmDash +
                                             " restore with extreme caution"});
  } else {
    level = Level::Warning;
  }
  // Without an upstream and with nothing on any remote, the commits may still have gone to
  // a remote this repository never fetched from.
  if (f.commits_after > 0 && !f.has_upstream && pushed == 0) {
    const std::string who = f.branch.empty() || f.branch == "HEAD"
                                ? std::string("a detached HEAD")
                                : "'" + f.branch + "'";
    reasons.push_back({Level::Warning, commits(f.commits_after) +
                                           " will be moved to the reflog (still recoverable); " +
                                           who + " has no upstream to compare with"});
  } else if (f.unpushed > 0) {
    reasons.push_back({Level::Warning,
                       commits(f.unpushed, "unpushed") +
                           " will be moved to the reflog (still recoverable)"});
  }
  if (f.dirty) {
    reasons.push_back({Level::Warning, "Uncommitted changes will be stashed before restore"});
  }
  if (const auto untracked = replaced_paths(f.replaced, false); !untracked.empty()) {
    reasons.push_back({Level::Warning,
                       "Untracked files this commit tracks will be replaced by its version; "
                       "yours stay in the stash: " +
                           name_list(untracked)});
  }
  if (const auto ignored = replaced_paths(f.replaced, true); !ignored.empty()) {
    reasons.push_back({Level::Warning,
                       "Ignored files this commit tracks will be replaced by its version; "
                       "yours are kept in the stash: " +
                           name_list(ignored)});
  }
  if (f.orig_head) reasons.push_back({Level::Safe, "ORIG_HEAD is available for recovery"});
  if (f.commits_after == 0 && f.dirty && !stays) {
    reasons.push_back({Level::Safe, std::string("HEAD hasn't moved ") + kEmDash +
                                        " only uncommitted changes exist"});
  }
}

GitResult<SafetyReport> analyze_safety(std::string_view repo, const std::string& target,
                                       const std::string& switch_to) {
  SafetyReport report;
  report.target = target;
  auto target_id = resolve_target(repo, target);
  if (!target_id) return unexpected(std::move(target_id).error());
  report.target_id = std::move(*target_id);

  auto head = read(repo, git::Command{"rev-parse"}.arg("HEAD"), "rev-parse (HEAD)");
  if (!head) return unexpected(std::move(head).error());
  report.current_head = std::move(*head);
  report.branch = current_branch(repo);
  auto plan = plan_restore(repo, report.target_id, report.branch, switch_to);
  if (!plan) return unexpected(std::move(plan).error());
  report.plan = std::move(*plan);
  auto dirty = is_dirty(repo);
  if (!dirty) return unexpected(std::move(dirty).error());
  report.dirty = *dirty;
  auto orig = commit_id(repo, "ORIG_HEAD", "rev-parse (ORIG_HEAD)");
  report.orig_head = orig && *orig;

  auto replaced = read_replaced(repo, report.plan.destination);
  if (!replaced) return unexpected(std::move(replaced).error());
  report.replaced = std::move(*replaced);

  // What moves: the checked-out branch on a reset, HEAD itself when it is detached. A
  // switch or a detach from a branch leaves that branch, and every other, where it is.
  const bool detached = report.branch == "HEAD";
  const bool moves = report.plan.move == Move::Reset || detached;
  const auto up = detached ? std::nullopt : upstream::of_head(repo);
  if (up) report.upstream = up->name;
  if (moves) {
    // Against the id read above, not "HEAD": the count and the list describe one state.
    read_commits_after(repo, report.plan.destination, report.current_head, report);
  }
  report.unpushed_count = report.commits_after_count;
  if (report.commits_after_count > 0) {
    report.target_in_history = in_history(repo, report.plan.destination, report.current_head);
    // A detached HEAD moved back rewrites no branch: what a remote holds stays as it is.
    if (!detached) {
      auto unpushed =
          upstream::count_unpushed(repo, report.current_head, report.plan.destination, up);
      if (unpushed) report.unpushed_count = std::min(*unpushed, report.commits_after_count);
    }
    if (report.unpushed_count < report.commits_after_count) {
      auto holders =
          upstream::pushed_to(repo, report.current_head, report.plan.destination, up);
      if (holders) report.pushed_to = std::move(*holders);
    }
  }
  report.pushed = report.unpushed_count < report.commits_after_count;
  report.protected_branch =
      report.branch == "main" || report.branch == "master" || report.branch == "develop";

  SafetyFacts facts;
  facts.move = report.plan.move;
  facts.switch_to = report.plan.branch;
  facts.commits_after = report.commits_after_count;
  facts.has_upstream = report.upstream.has_value();
  facts.unpushed = report.unpushed_count;
  facts.pushed_to = report.pushed_to;
  facts.dirty = report.dirty;
  facts.pushed = report.pushed;
  facts.protected_branch = report.protected_branch;
  facts.orig_head = report.orig_head;
  facts.branch = report.branch;
  facts.replaced = report.replaced;
  rate(facts, report.level, report.reasons);
  return report;
}

GitResult<Preview> preview_restore(std::string_view repo, const std::string& target,
                                   const std::string& switch_to) {
  auto report = analyze_safety(repo, target, switch_to);
  if (!report) return unexpected(std::move(report).error());
  Preview preview;
  const bool dirty = report->dirty;
  const Plan& plan = report->plan;
  if (const auto ignored = replaced_paths(report->replaced, true); !ignored.empty()) {
    std::string command =
        "git stash push --all -m '" + std::string(kIgnoredStashMessage) + "' --";
    for (const auto& path : ignored) command += " '" + path + "'";
    preview.steps.push_back({"Stash ignored files the commit would replace", std::move(command)});
  }
  if (dirty) {
    preview.steps.push_back({"Stash uncommitted changes",
                             "git stash push --include-untracked -m '" +
                                 std::string(kAutoStashMessage) + "'"});
  }
  const std::string from = report->branch.empty() ? std::string("HEAD") : report->branch;
  switch (plan.move) {
    case Move::Reset:
      preview.steps.push_back(
          {"Reset HEAD to " + target.substr(0, std::min<std::size_t>(7, target.size())),
           "git reset --hard " + target});
      preview.resulting_branch = report->branch;
      preview.resulting_head = target;
      break;
    case Move::Switch:
      preview.steps.push_back({"Switch back to branch " + plan.branch + " (from " + from + ")",
                               "git checkout " + plan.branch});
      preview.resulting_branch = plan.branch;
      preview.resulting_head = plan.destination;
      break;
    case Move::Detach:
      preview.steps.push_back({"Detach HEAD at " + plan.destination.substr(0, 7) + " (from " +
                                   from + ")",
                               "git checkout --detach " + plan.destination});
      preview.resulting_branch = "HEAD";
      preview.resulting_head = plan.destination;
      break;
  }
  if (dirty) preview.steps.push_back({"Restore stashed changes", "git stash pop"});
  preview.safety = std::move(*report);
  return preview;
}

namespace {

// The commit ids of the stash entries, newest first (stash@{0} first).
GitResult<std::vector<std::string>> stash_ids(std::string_view repo) {
  git::RunOptions options;
  options.name = "stash list (restore)";
  auto listing =
      git::output(repo, git::Command{"stash", "list"}.option("--format", "%H"), options);
  if (!listing) return unexpected(std::move(listing).error());
  std::vector<std::string> ids;
  for (const auto line : text::lines(*listing)) ids.push_back(trimmed(line));
  return ids;
}

// The paths a failed pop left in conflict (unmerged in the index), in git's order.
std::vector<std::string> unmerged_paths(std::string_view repo) {
  git::RunOptions options;
  options.name = "diff --diff-filter=U (restore)";
  auto out = git::output(
      repo, git::Command{"diff"}.flags({"--name-only", "--diff-filter=U", "-z"}), options);
  std::vector<std::string> paths;
  if (!out) return paths;
  for (const auto field : text::nul_fields(*out)) {
    if (!field.empty()) paths.push_back(text::utf8_lossy(field));
  }
  return paths;
}

// What a restore says when its auto-stash did not go back on: which files stood in the way
// and where the work is now, so that nothing reads as lost or as done.
std::string unapplied_warning(std::string_view repo, const std::string& stashed_id,
                              std::vector<std::string> in_the_way, const GitError& why) {
  for (auto& path : unmerged_paths(repo)) {
    if (std::find(in_the_way.begin(), in_the_way.end(), path) == in_the_way.end()) {
      in_the_way.push_back(std::move(path));
    }
  }
  std::string warning = "The restore is done, but your stashed changes could not be re-applied";
  if (in_the_way.empty()) {
    warning += ": " + std::string(text::trim(why.message()));
    if (!warning.ends_with('.')) warning += '.';
  } else {
    warning += ": " + name_list(in_the_way) + (in_the_way.size() == 1 ? " conflicts." : " conflict.");
  }
  if (auto ids = stash_ids(repo)) {
    const auto at = std::find(ids->begin(), ids->end(), stashed_id);
    if (at != ids->end()) {
      warning += " They are kept in the stash (stash@{" + std::to_string(at - ids->begin()) + "}).";
    }
  }
  return warning;
}

}  // namespace

// Pops the stash entry whose commit is `id`, wherever it now sits in the list: another
// stash pushed meanwhile must not be the one applied and dropped. Fails when the entry is
// gone or does not apply.
GitResult<void> pop_entry(std::string_view repo, const std::string& id) {
  auto ids = stash_ids(repo);
  if (!ids) return unexpected(std::move(ids).error());
  const auto at = std::find(ids->begin(), ids->end(), id);
  if (at == ids->end()) {
    return unexpected(GitError::described(GitErrorKind::Failed, "the auto-stash entry is gone"));
  }
  git::RunOptions options;
  options.name = "stash pop (restore)";
  const auto index = static_cast<std::size_t>(at - ids->begin());
  auto popped = git::run(
      repo, git::Command{"stash", "pop"}.arg("stash@{" + std::to_string(index) + "}"), options);
  if (!popped) return unexpected(std::move(popped).error());
  return {};
}

// Pushes one stash entry and answers the id of the entry it made; empty when it made none
// (changes the stash does not take, a submodule's, leave the list unchanged). The count,
// not the top id, tells: the same changes stashed in the same second give the same id as
// an entry left from earlier. A failure is "Failed to stash changes: {}", ending in "; your
// changes are in the stash" when the push saved an entry before failing (its own reset of
// the tree refused).
GitResult<std::string> push_entry(std::string_view repo, const git::Command& push,
                                  const git::RunOptions& options) {
  auto before = stash_ids(repo);
  if (!before) {
    return unexpected(
        GitError::from_message("Failed to stash changes: " + before.error().message()));
  }
  auto pushed = git::run(repo, push, options);
  if (!pushed) {
    std::string message = "Failed to stash changes: " + pushed.error().message();
    if (auto now = stash_ids(repo); now && now->size() > before->size()) {
      message += "; your changes are in the stash";
    }
    return unexpected(GitError::from_message(std::move(message)));
  }
  auto after = stash_ids(repo);
  if (!after) {
    return unexpected(GitError::from_message("Failed to stash changes: " +
                                             after.error().message() +
                                             "; your changes are in the stash"));
  }
  if (after->size() == before->size() + 1) return after->front();
  return std::string();
}

GitResult<RestoreResult> execute_restore(std::string_view repo, const std::string& target,
                                         const std::string& switch_to) {
  auto target_id = resolve_target(repo, target);
  if (!target_id) return unexpected(std::move(target_id).error());

  RestoreResult result;
  result.restored_to = target;
  auto head = read(repo, git::Command{"rev-parse"}.arg("HEAD"), "rev-parse (HEAD)");
  if (!head) return unexpected(std::move(head).error());
  result.previous_head = std::move(*head);
  const std::string branch = current_branch(repo);
  auto plan = plan_restore(repo, *target_id, branch, switch_to);
  if (!plan) return unexpected(std::move(plan).error());
  auto dirty = is_dirty(repo);
  if (!dirty) return unexpected(std::move(dirty).error());
  auto replaced = read_replaced(repo, plan->destination);
  if (!replaced) {
    return unexpected(
        GitError::from_message("Failed to stash changes: " + replaced.error().message()));
  }
  const std::vector<std::string> ignored = replaced_paths(*replaced, true);

  // Ignored files the reset would write over go into an entry of their own: the work's
  // entry leaves ignored files alone, and taking every one of them (--all without paths)
  // would sweep whole build trees into the stash.
  std::string ignored_id;
  if (!ignored.empty()) {
    const std::string input = git::nul_list(ignored);
    git::RunOptions options;
    options.name = "stash push (restore, ignored files)";
    options.input = input;
    auto pushed = push_entry(repo,
                             git::Command{"stash", "push"}
                                 .flag("--all")
                                 .option("--message", kIgnoredStashMessage)
                                 .pathspecs_from_stdin(),
                             options);
    if (!pushed) return unexpected(std::move(pushed).error());
    ignored_id = std::move(*pushed);
    if (ignored_id.empty()) {
      // Every one of them still there would be lost to the reset.
      return unexpected(GitError::from_message(
          "Failed to stash changes: ignored files were not stashed: " + name_list(ignored)));
    }
  }

  // Untracked files too: the hard reset (or the checkout) overwrites an untracked file that
  // the destination tracks at the same path, so it is kept in the stash.
  std::string stashed_id;
  if (*dirty) {
    git::RunOptions options;
    options.name = "stash push (restore)";
    auto pushed = push_entry(repo,
                             git::Command{"stash", "push"}
                                 .flag("--include-untracked")
                                 .option("--message", kAutoStashMessage),
                             options);
    if (!pushed) {
      std::string message = pushed.error().message();
      if (!ignored_id.empty() && !pop_entry(repo, ignored_id) &&
          !message.ends_with("; your changes are in the stash")) {
        message += "; your changes are in the stash";
      }
      return unexpected(GitError::from_message(std::move(message)));
    }
    stashed_id = std::move(*pushed);
  }

  git::RunOptions move_options;
  git::Command move{"reset"};
  std::string failed;
  switch (plan->move) {
    case Move::Reset:
      move_options.name = "reset (restore)";
      move.flag("--hard").arg(*target_id);
      failed = "Failed to reset to " + target;
      break;
    case Move::Switch:
      // The name was checked and names a branch: "--" keeps it from being read as a path.
      move_options.name = "checkout (restore, switch back)";
      move = git::Command{"checkout"};
      move.arg(plan->branch).paths({});
      failed = "Failed to switch to " + plan->branch;
      break;
    case Move::Detach:
      move_options.name = "checkout (restore, detach)";
      move = git::Command{"checkout"};
      move.flag("--detach").arg(*target_id);
      failed = "Failed to switch to " + target;
      break;
  }
  auto moved = git::run(repo, move, move_options);
  if (!moved) {
    std::string message = failed + ": " + moved.error().message();
    bool kept = false;
    if (!stashed_id.empty() && !pop_entry(repo, stashed_id)) kept = true;
    if (!ignored_id.empty() && !pop_entry(repo, ignored_id)) kept = true;
    if (kept) message += "; your changes are in the stash";
    return unexpected(GitError::from_message(std::move(message)));
  }

  // Only now: a restore that did not happen must not appear in the timeline. `to` is the
  // id HEAD moved to; a relative target ("HEAD~2") would name another commit by the time
  // anyone reads the log.
  nlohmann::json event = {{"ts", stack::chrono_now_iso()},
                          {"op", "time_machine_restore"},
                          {"from", result.previous_head},
                          {"to", plan->destination},
                          {"branch", text::utf8_lossy(branch)},
                          {"stashed", !stashed_id.empty() || !ignored_id.empty()}};
  // Going back to before this restore means checking `branch` out again, not moving the
  // branch checked out now.
  if (plan->move == Move::Switch) event["switchedTo"] = text::utf8_lossy(plan->branch);
  if (plan->move == Move::Detach) event["switchedTo"] = "HEAD";
  // The time of the reflog entry the move just wrote: the timeline shows that entry as
  // this restore, not as a reset of its own.
  if (auto newest = timeline::read_reflog(repo, 1);
      newest && !newest->empty() && newest->front().hash == plan->destination) {
    event["reflogTime"] = newest->front().time;
  }
  (void)timemachine::record_event(repo, event);

  std::vector<std::string> warnings;
  if (!stashed_id.empty()) {
    // Untracked files of the work that the destination tracks: the reset wrote its version
    // at those paths, so the pop cannot put them back.
    if (auto popped = pop_entry(repo, stashed_id)) {
      result.stash_applied = true;
    } else {
      warnings.push_back(unapplied_warning(repo, stashed_id, replaced_paths(*replaced, false),
                                           popped.error()));
    }
  }
  // Not popped: the restored commit's version now sits at each of those paths.
  if (!ignored_id.empty()) {
    warnings.push_back("Restored successfully. The restored commit's version replaced your "
                       "ignored files; yours are in the stash (\"" +
                       std::string(kIgnoredStashMessage) + "\"): " + name_list(ignored));
  }
  if (!warnings.empty()) {
    std::string warning = warnings.front();
    for (std::size_t i = 1; i < warnings.size(); ++i) warning += " " + warnings[i];
    result.warning = std::move(warning);
  }
  return result;
}

}  // namespace korvane::restore
