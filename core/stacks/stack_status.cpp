/*
 * Measures a stack by running git and reading its output. get_stack_status resolves the base and
 * branches to object ids once, then walks the branches from the bottom up, comparing each id with
 * the one before it and carrying the need for a rebase upwards. In the helpers a failed git run
 * becomes an empty string, a zero or an empty set, so the walk goes on. get_conflict_file_names
 * stands apart from that walk and works on the two revisions it is given.
 */
#include "core/stacks/stack_status.hpp"

#include <set>
#include <tuple>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_parsers.hpp"
#include "core/stacks/stacks.hpp"

namespace korvane::stack {

namespace {

// Trimmed standard output of a successful run; empty when it failed.
std::string out_or_empty(std::string_view repo, const git::Command& command) {
  auto out = git::output(repo, command);
  if (!out) return {};
  return std::string(text::trim(*out));
}

// "behind\tahead" of "rev-list --left-right --count parent...branch".
std::pair<std::uint64_t, std::uint64_t> behind_ahead(std::string_view repo,
                                                     const std::string& parent,
                                                     const std::string& branch) {
  // The parent is on the left of the three dots, so the first number counts commits only the
  // parent has: "3\t2" means 3 behind and 2 ahead.
  const std::string counts = out_or_empty(
      repo, git::Command{"rev-list"}.flags({"--left-right", "--count"}).end_of_options().arg(
                parent + "..." + branch));
  const auto fields = text::split(counts, "\t");
  // A missing or unreadable field reads as 0, so a failed run looks the same as a branch level
  // with its parent.
  const auto field = [&](std::size_t i) -> std::uint64_t {
    return i < fields.size() ? text::parse_u64(fields[i]).value_or(0) : 0;
  };
  return {field(0), field(1)};
}

// Whether merging the two would leave conflict markers, by the three-tree merge on their
// merge base.
bool would_conflict(std::string_view repo, const std::string& branch, const std::string& parent) {
  const std::string base = out_or_empty(
      repo, git::Command{"merge-base"}.end_of_options().arg(branch).arg(parent));
  // Without a common ancestor, or when the run failed, there is no base to merge on and no
  // conflict is reported.
  if (base.empty()) return false;
  // merge-tree's three-tree form takes no "--end-of-options"; the texts are object ids.
  auto merged = git::output(repo, git::Command{"merge-tree"}.arg(base).arg(branch).arg(parent));
  return merged && merged->find("<<<<<<") != std::string::npos;
}

// Three dots make git diff from the merge base to the branch, so what the parent gained since they
// parted does not count as the branch's change.
DiffStats change_size(std::string_view repo, const std::string& parent,
                      const std::string& branch) {
  DiffStats stats;
  auto out = git::output(repo, git::Command{"diff"}
                                   .flags({"--numstat", "-z"})
                                   .end_of_options()
                                   .arg(parent + "..." + branch));
  if (!out) return stats;
  for (const auto& file : cli_parse::parse_numstat(*out)) {
    stats.additions += file.additions;
    stats.deletions += file.deletions;
    ++stats.files;
  }
  return stats;
}

std::set<std::string> changed_paths(std::string_view repo, const std::string& range) {
  std::set<std::string> paths;
  auto out = git::output(
      repo, git::Command{"diff"}.flags({"--name-only", "-z"}).end_of_options().arg(range));
  if (!out) return paths;
  // With -z git leaves unusual names unquoted and ends each with a NUL; the empty field after the
  // last NUL is dropped.
  for (const auto p : text::nul_fields(*out)) {
    if (!p.empty()) paths.emplace(p);
  }
  return paths;
}

}  // namespace

std::string_view to_string(Health health) {
  switch (health) {
    case Health::Synced: return "synced";
    case Health::NeedsRebase: return "needs_rebase";
    case Health::Conflict: return "conflict";
    case Health::Error: return "error";
  }
  return "error";
}

std::optional<std::string_view> action_needed(Health health) {
  switch (health) {
    case Health::Synced: return std::nullopt;
    case Health::NeedsRebase:
      return "Some branches are behind their parent \xE2\x80\x94 click Sync Stack";
    case Health::Conflict: return "One or more branches have conflicts that need manual resolution";
    case Health::Error: return "One or more branches no longer exist";
  }
  return std::nullopt;
}

std::optional<std::string_view> to_string(BehindReason reason) {
  switch (reason) {
    case BehindReason::None: return std::nullopt;
    case BehindReason::Direct: return "direct";
    case BehindReason::Transitive: return "transitive";
  }
  return std::nullopt;
}

GitResult<StackStatus> get_stack_status(std::string_view repo_path, const std::string& name) {
  auto spec = find_stack(repo_path, name);
  if (!spec) return unexpected(std::move(spec).error());

  StackStatus status;
  status.name = name;
  status.base = spec->base;

  // The base and every branch resolved in one run; from then on only object ids reach
  // git, so every figure describes the same commits and no name can be read as an option.
  std::vector<std::string> names{spec->base};
  // The base sits in front, so ids[i + 1] belongs to branch i and ids[i] to its parent.
  names.insert(names.end(), spec->branches.begin(), spec->branches.end());
  auto resolved = resolve_names(repo_path, names);
  std::vector<std::optional<std::string>> ids(names.size());
  // When the whole run fails the ids stay empty, and every branch is reported as missing.
  if (resolved) ids = std::move(*resolved);

  // Set once a branch needs a rebase and never reset, so each existing branch above it needs one
  // too.
  bool carried = false;
  for (std::size_t i = 0; i < spec->branches.size(); ++i) {
    BranchStatus entry;
    entry.name = spec->branches[i];
    entry.position = i + 1;
    const std::optional<std::string>& id = ids[i + 1];
    if (!id) {
      status.health = Health::Error;
      status.branches.push_back(std::move(entry));
      continue;
    }
    entry.exists_locally = true;
    // The parent is the base or the branch below, whether or not it exists.
    const std::optional<std::string>& parent = ids[i];
    if (parent) {
      std::tie(entry.commits_behind, entry.commits_ahead) = behind_ahead(repo_path, *parent, *id);
    }
    entry.needs_rebase = entry.commits_behind > 0 || carried;
    // A count above 0 implies that parent holds an id, so it can be dereferenced here.
    if (entry.commits_behind > 0) entry.has_conflict = would_conflict(repo_path, *id, *parent);
    if (entry.has_conflict) {
      status.health = Health::Conflict;
      carried = true;
    } else if (entry.needs_rebase) {
      if (status.health != Health::Conflict) status.health = Health::NeedsRebase;
      carried = true;
    }
    // With 0 commits behind, carried can only come from a lower branch. If the base is 2 commits
    // ahead of A, and B sits on A's tip, A is Direct and B, 0 behind, is Transitive.
    entry.behind_reason = entry.commits_behind > 0 ? BehindReason::Direct
                          : carried               ? BehindReason::Transitive
                                                  : BehindReason::None;
    if (parent) entry.diff_stats = change_size(repo_path, *parent, *id);
    status.branches.push_back(std::move(entry));
  }
  return status;
}

std::vector<std::string> get_conflict_file_names(std::string_view repo_path,
                                                 const std::string& branch,
                                                 const std::string& parent) {
  const std::string base = out_or_empty(
      repo_path, git::Command{"merge-base"}.end_of_options().arg(branch).arg(parent));
  if (base.empty()) return {};
  const auto ours = changed_paths(repo_path, base + ".." + branch);
  const auto theirs = changed_paths(repo_path, base + ".." + parent);
  std::vector<std::string> both;
  // Changed on both sides is wider than conflicting: edits to separate parts of one file may
  // merge, yet its path is listed. Walking a set keeps the result sorted.
  for (const auto& p : ours) {
    if (theirs.contains(p)) both.push_back(p);
  }
  return both;
}

}  // namespace korvane::stack
