#include "core/timemachine/quick_undo.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/timemachine/timeline.hpp"
#include "core/timemachine/upstream.hpp"

namespace korvane::quick_undo {

namespace {

constexpr std::array<std::string_view, 6> kUndoable = {"commit", "amend", "merge",
                                                       "reset",  "rebase", "cherry_pick"};

bool starts_rebase(std::string_view subject) {
  return text::lower_for_match(subject).starts_with("rebase");
}

// "Commit: Fix Login" reads "commit: Fix Login" after "Undo ": only the summary's own
// leading word (always an ASCII capital) changes; the message and any revision stay as
// written ("Merge branch 'topic'", "HEAD~1").
std::string after_undo(std::string summary) {
  if (!summary.empty() && summary[0] >= 'A' && summary[0] <= 'Z') summary[0] += 'a' - 'A';
  return summary;
}

// Where HEAD was before the newest step. For a rebase that is before its whole run of
// entries (one per picked commit), read in growing pages until the run ends; one entry back
// would land inside the rebase, often on the very commit HEAD is at.
GitResult<std::string> target_of(std::string_view repo_path,
                                 std::vector<timeline::ReflogEntry> entries) {
  if (!starts_rebase(entries.front().subject)) return entries[1].hash;
  std::uint64_t page = entries.size();
  for (;;) {
    const auto run_end = std::find_if(entries.begin(), entries.end(),
                                      [](const auto& e) { return !starts_rebase(e.subject); });
    if (run_end != entries.end()) return run_end->hash;
    if (entries.size() < page) return entries.back().hash;  // the run reaches the oldest entry
    page *= 8;
    auto more = timeline::read_reflog(repo_path, page);
    if (!more) return unexpected(std::move(more).error());
    entries = std::move(*more);
  }
}

// Whether HEAD names a commit instead of a branch; a run that cannot tell counts as not.
bool detached_head(std::string_view repo_path) {
  git::RunOptions options;
  options.name = "symbolic-ref (quick undo)";
  options.accept = {0, 1};  // --quiet: 1 is "detached"
  auto r = git::run(repo_path, git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"), options);
  return r && r->exit_code == 1;
}

}  // namespace

GitResult<Proposal> get_quick_undo(std::string_view repo_path) {
  Proposal none;
  auto entries = timeline::read_reflog(repo_path, 2);
  if (!entries) return unexpected(std::move(entries).error());
  if (entries->size() < 2) return none;

  const std::string current = entries->front().hash;
  const std::string subject = entries->front().subject;
  std::string type = timeline::classify_action(subject);
  if (std::find(kUndoable.begin(), kUndoable.end(), type) == kUndoable.end()) return none;
  auto target = target_of(repo_path, std::move(*entries));
  if (!target) return unexpected(std::move(target).error());
  // A step that left HEAD where it was has nothing to undo.
  if (*target == current) return none;

  git::RunOptions status_options;
  status_options.name = "status (quick undo)";
  auto status = git::output(repo_path, git::Command{"status"}.flag("--porcelain"), status_options);
  if (!status) return unexpected(std::move(status).error());
  if (!text::trim(*status).empty()) return none;

  // The undo takes the commits of target..current off the branch. When a remote already
  // holds one of them (pushed with or without an upstream, to any remote, under any name)
  // or the branch's upstream does, undoing would rewrite what was pushed.
  // A detached HEAD moved back rewrites no branch, so nothing pushed changes.
  if (!detached_head(repo_path)) {
    const auto up = upstream::of_head(repo_path);
    auto leaving = upstream::count_leaving(repo_path, current, *target);
    auto unpushed = upstream::count_unpushed(repo_path, current, *target, up);
    if (leaving && unpushed && *unpushed < *leaving) return none;
  }

  Proposal p;
  p.available = true;
  p.current_hash = current;
  // A rebase is undone whole, so it is named whole, not by its last entry ("Rebase
  // completed").
  p.description =
      type == "rebase" ? "Undo rebase" : "Undo " + after_undo(timeline::summarize_action(subject));
  p.target_hash = std::move(*target);
  p.type = std::move(type);
  return p;
}

}  // namespace korvane::quick_undo
