#include "core/branches/squash_finder.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_reads.hpp"

namespace korvane::branch_safety {
namespace {

using git::Command;
using reads::for_each_output_line;
using reads::is_ancestor;
using reads::kHeads;
using reads::read;
using reads::resolve;


// Patch ids (as `git patch-id --stable` prints them) of the non-merge commits that `revs`
// selects, and the commits among them that change nothing (git gives those no patch id,
// while cherry counts all of them as one patch).
struct PatchIds {
  std::unordered_map<std::string, std::vector<std::string>> by_patch;  // id -> commits
  std::vector<std::string> empty_commits;
};

using PatchSink = std::function<void(std::string_view patch, std::string_view commit)>;

// Calls `each(patch id, commit)` for every line of patch-id output.
void for_each_patch(std::string_view ids, const PatchSink& each) {
  for (const auto line : text::lines(ids)) {
    const auto fields = text::split_whitespace(line);
    if (fields.size() == 2) each(fields[0], fields[1]);
  }
}

// The patches of commits as cherry hashes them: no rename detection, no user diff drivers
// or colours, binary changes in full so different binary changes differ. Merges and commits
// without a diff give no patch.
Command patch_log() {
  return Command{"log"}
      .flags({"-p", "--no-merges", "--no-renames", "--no-color", "--no-ext-diff", "--no-textconv",
              "--binary", "--full-index", "--no-relative", "--submodule=short",
              "--no-show-signature"})
      .option("--format", "commit %H");
}

// patch-id reads this much of the log at a time, so a history's patches (binary ones in
// full) never sit in memory whole.
constexpr std::size_t kPatchSlice = std::size_t{8} << 20;

GitResult<void> hash_slice(std::string_view repo, std::string_view patches,
                           const PatchSink& each) {
  git::RunOptions feed;
  feed.input = patches;
  const auto ids = git::output(repo, Command{"patch-id"}.flag("--stable"), feed);
  if (!ids) return unexpected(ids.error());
  for_each_patch(*ids, each);
  return {};
}

// `each(patch id, commit)` for every commit with a diff that `log` (a patch_log()) prints,
// streamed into patch-id a slice of whole commits at a time.
GitResult<void> hash_patches(std::string_view repo, const Command& log, const PatchSink& each,
                             std::optional<std::string_view> input = std::nullopt) {
  constexpr std::string_view header = "\ncommit ";
  std::string pending;
  std::size_t boundary = 0;  // where the last complete commit in `pending` ends
  std::optional<GitError> failed;  // a slice patch-id could not hash
  git::RunOptions options;
  options.input = input;
  options.on_stdout = [&](std::string_view piece) {
    // Only the new bytes (and a header's worth before them) are searched for a header, so
    // one commit's patch larger than a slice is not searched again with every piece.
    const std::size_t from = pending.size() < header.size() ? 0 : pending.size() - header.size();
    pending.append(piece);
    for (auto at = pending.find(header, from); at != std::string::npos;
         at = pending.find(header, at + 1)) {
      boundary = at + 1;
    }
    if (pending.size() < kPatchSlice || boundary == 0) return true;
    if (auto hashed = hash_slice(repo, std::string_view(pending).substr(0, boundary), each);
        !hashed) {
      failed = std::move(hashed).error();
      return false;
    }
    pending.erase(0, boundary);
    boundary = 0;
    return true;
  };
  const auto run = git::run(repo, log, options);
  if (!run) return unexpected(run.error());
  if (failed) return unexpected(std::move(*failed));
  if (pending.empty()) return {};
  return hash_slice(repo, pending, each);
}


GitResult<PatchIds> patch_ids(std::string_view repo, const std::vector<std::string>& revs) {
  std::vector<std::string> listed;
  if (auto run = for_each_output_line(
          repo, Command{"rev-list"}.flag("--no-merges").end_of_options().args(revs),
          [&](std::string_view line) {
            line = text::trim(line);
            if (!line.empty()) listed.emplace_back(line);
          });
      !run) {
    return unexpected(std::move(run).error());
  }
  PatchIds out;
  if (listed.empty()) return out;
  std::unordered_set<std::string> hashed;
  if (auto run = hash_patches(repo, Command(patch_log()).end_of_options().args(revs),
                              [&](std::string_view patch, std::string_view commit) {
                                out.by_patch[std::string(patch)].emplace_back(commit);
                                hashed.emplace(commit);
                              });
      !run) {
    return unexpected(std::move(run).error());
  }
  for (auto& commit : listed) {
    if (hashed.count(commit) == 0) out.empty_commits.push_back(std::move(commit));
  }
  return out;
}

// What a path counts as when patches are compared: patch-id drops white space from every
// line, file names included, so names that differ only there hash alike.
std::string path_key(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) out.push_back(c);
  }
  return out;
}

// For every non-merge commit of `revs`: `each(commit, path keys it changes)` (no rename
// detection, so a commit's patch names exactly these paths; an empty list for a commit that
// changes nothing). One tree comparison per commit, no file contents read.
template <typename Each>
GitResult<void> for_each_changed_paths(std::string_view repo, const std::vector<std::string>& revs,
                            Each each) {
  // NUL-separated: "\1<commit>", then per changed path a raw status (":<modes> <ids> <s>")
  // and the path. A path may hold any byte but NUL, but only ever follows a status, so it is
  // never taken for a commit.
  std::string commit;
  std::vector<std::string> keys;
  bool path_next = false;
  std::string partial;
  const auto token = [&](std::string_view t) {
    if (path_next) {
      keys.push_back(path_key(t));
      path_next = false;
      return;
    }
    if (!t.empty() && t.front() == '\n') t.remove_prefix(1);  // before a commit's first status
    if (!t.empty() && t.front() == ':') {
      path_next = true;
    } else if (!t.empty() && t.front() == '\1') {
      if (!commit.empty()) each(commit, keys);
      commit = std::string(t.substr(1));
      keys.clear();
    }
  };
  git::RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    std::size_t start = 0;
    for (auto nul = piece.find('\0'); nul != std::string_view::npos;
         nul = piece.find('\0', start)) {
      if (partial.empty()) {
        token(piece.substr(start, nul - start));
      } else {
        partial.append(piece.substr(start, nul - start));
        token(partial);
        partial.clear();
      }
      start = nul + 1;
    }
    partial.append(piece.substr(start));
    return true;
  };
  const auto run = git::run(
      repo,
      Command{"log"}
          .flags({"--no-merges", "--no-renames", "--raw", "--no-abbrev", "-z", "--no-relative",
                  "--no-show-signature"})
          .option("--format", "%x01%H")
          .end_of_options()
          .args(revs),
      options);
  if (!run) return unexpected(run.error());
  if (!partial.empty()) token(partial);
  if (!commit.empty()) each(commit, keys);
  return {};
}

// The "-" of `git cherry`, asked of git itself.
GitResult<bool> cherry_marks_equivalent(std::string_view repo, const std::string& base_ref,
                                        const std::string& branch_ref) {
  const auto run = read(repo, Command{"cherry"}.end_of_options().arg(base_ref).arg(branch_ref));
  if (!run) return unexpected(run.error());
  for (const auto line : text::lines(*run)) {
    if (line.rfind("- ", 0) == 0) return true;
  }
  return false;
}

// Base indexes shared across requests, by repository, base tip and boundary: the base side
// of a clean-up costs one log of its history until the base moves.
struct IndexCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const SquashFinder::BaseIndex>> entries;
};

IndexCache& index_cache() {
  static IndexCache* instance = new IndexCache();  // never destroyed: used from pool threads
  return *instance;
}

constexpr std::size_t kIndexCacheLimit = 16;
}  // namespace


struct SquashFinder::BaseIndex {
  // False: no common history to bound the base side by; every branch asks cherry.
  bool usable = false;
  std::set<std::string> branch_tips;  // the tips the boundary was computed for
  // The patch ids of the base's commits since that boundary that could equal a patch of the
  // branches: those changing a path some branch commit changes (all of them when a branch
  // holds a commit without a diff, which matches every such base commit).
  PatchIds ids;
  bool restricted = false;  // only those base commits were hashed
  // The base's commits since that boundary, with their parents; empty when the walk failed.
  std::unordered_map<std::string, std::vector<std::string>> parents;
};

namespace {

// Adds "commit parent..." lines of `rev-list --parents` to `out`.
void add_parents(std::unordered_map<std::string, std::vector<std::string>>& out,
                 std::string_view line) {
  const auto fields = text::split(text::trim(line), " ");
  if (fields.empty() || fields.front().empty()) return;
  auto& parents = out[std::string(fields.front())];
  for (std::size_t i = 1; i < fields.size(); ++i) parents.emplace_back(fields[i]);
}

// commit -> parents for the commits `revs` selects.
GitResult<std::unordered_map<std::string, std::vector<std::string>>> walk_parents(
    std::string_view repo, const std::vector<std::string>& revs) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  if (auto run = for_each_output_line(
          repo, Command{"rev-list"}.flag("--parents").end_of_options().args(revs),
          [&](std::string_view line) { add_parents(out, line); });
      !run) {
    return unexpected(std::move(run).error());
  }
  return out;
}

std::atomic<std::uint64_t> g_base_commits_hashed{0};

}  // namespace

// The commits of the batch's branches that a base lacks, walked and hashed once for every
// branch together: per branch, that walk and its diffs cost about as much as the branch's
// whole check.
struct SquashFinder::BranchSide {
  bool usable = false;
  std::unordered_map<std::string, std::vector<std::string>> parents;  // commit -> parents
  std::unordered_map<std::string, std::string> patch_of;              // commit -> patch id
  // What their non-merge commits change (path_key()), and whether one of them has no diff.
  std::unordered_set<std::string> paths;
  bool has_empty_commit = false;

  // What `patch_ids({tip, ^base})` answers, from the shared walk; `boundary` receives the
  // commits where the branch's history joins the base's.
  PatchIds own(const std::string& tip, std::vector<std::string>& boundary) const {
    PatchIds out;
    std::vector<const std::string*> stack{&tip};
    std::unordered_set<std::string_view> seen{tip};
    while (!stack.empty()) {
      const std::string& commit = *stack.back();
      stack.pop_back();
      const auto it = parents.find(commit);
      if (it == parents.end()) {  // the base has it
        boundary.push_back(commit);
        continue;
      }
      if (it->second.size() <= 1) {
        if (const auto p = patch_of.find(commit); p != patch_of.end()) {
          out.by_patch[p->second].push_back(commit);
        } else {
          out.empty_commits.push_back(commit);
        }
      }
      for (const auto& parent : it->second) {
        if (seen.insert(parent).second) stack.push_back(&parent);
      }
    }
    return out;
  }
};

SquashFinder::SquashFinder(std::string repo_path, std::vector<std::string> branches)
    : repo_(std::move(repo_path)), branches_(std::move(branches)) {}

SquashFinder::~SquashFinder() = default;

void SquashFinder::list_tips() {
  if (listed_) return;
  listed_ = true;
  const std::set<std::string_view> wanted(branches_.begin(), branches_.end());
  const auto listing = read(repo_, Command{"for-each-ref"}
                                       .option("--format", "%(objectname) %(refname)")
                                       .arg("refs/heads/"));
  if (!listing) return;
  for (const auto line : text::lines(*listing)) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const auto ref = line.substr(space + 1);
    if (ref.rfind(kHeads, 0) == 0 && wanted.count(ref.substr(kHeads.size()))) {
      tips_.emplace(ref.substr(kHeads.size()), line.substr(0, space));
    }
  }
}

std::shared_ptr<const SquashFinder::BaseIndex> SquashFinder::index_for(const std::string& base_tip,
                                                                       const BranchSide& side) {
  std::lock_guard lock(mutex_);  // one computation per base; other bases wait briefly
  if (const auto it = indexes_.find(base_tip); it != indexes_.end()) return it->second;
  auto index = std::make_shared<BaseIndex>();
  list_tips();
  for (const auto& [name, tip] : tips_) index->branch_tips.insert(tip);
  // The index depends on the base and the tips alone: a later request finds it before the
  // common ancestors below (seconds of walking over a long history) are sought again.
  std::string key = repo_ + '\0' + base_tip;
  for (const auto& tip : index->branch_tips) key += '\0' + tip;
  {
    std::lock_guard cached(index_cache().mutex);
    if (const auto it = index_cache().entries.find(key); it != index_cache().entries.end()) {
      indexes_[base_tip] = it->second;
      return it->second;
    }
  }
  // Every commit cherry could compare against for any branch of the batch lies on the
  // base after the common ancestors of the base and all those branches.
  std::vector<std::string> bases;
  if (!index->branch_tips.empty()) {
    const auto common = read(repo_, Command{"merge-base"}
                                        .flags({"--all", "--octopus"})
                                        .arg(base_tip)
                                        .args(std::vector<std::string>(
                                            index->branch_tips.begin(),
                                            index->branch_tips.end())));
    if (common) {
      for (auto line : text::lines(*common)) {
        line = text::trim(line);
        if (!line.empty()) bases.emplace_back(line);
      }
    }
  }
  if (!bases.empty()) {
    std::vector<std::string> revs{base_tip};
    for (const auto& c : bases) revs.push_back("^" + c);
    std::optional<PatchIds> ids;
    if (side.usable && !side.has_empty_commit) {
      // Equal patches change the same paths, so only the base commits changing a path the
      // branches change are hashed: their names are listed from tree comparisons alone,
      // which costs a fraction of the diffs of the whole history.
      std::string wanted;
      const bool listed = side.paths.empty() ||
                          for_each_changed_paths(
                              repo_, revs,
                              [&](const std::string& commit, const std::vector<std::string>& keys) {
                                if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
                                      return side.paths.count(k) != 0;
                                    })) {
                                  wanted += commit;
                                  wanted += '\n';
                                }
                              });
      if (listed) {
        ids.emplace();
        index->restricted = true;
        g_base_commits_hashed += static_cast<std::uint64_t>(
            std::count(wanted.begin(), wanted.end(), '\n'));
        if (!wanted.empty() &&
            !hash_patches(repo_, Command(patch_log()).flags({"--no-walk", "--stdin"}),
                          [&](std::string_view patch, std::string_view commit) {
                            ids->by_patch[std::string(patch)].emplace_back(commit);
                          },
                          std::string_view(wanted))) {
          ids.reset();
        }
      }
    } else {
      if (auto got = patch_ids(repo_, revs)) ids = std::move(*got);
      if (ids) {
        std::uint64_t n = ids->empty_commits.size();
        for (const auto& [patch, commits] : ids->by_patch) n += commits.size();
        g_base_commits_hashed += n;
      }
    }
    if (ids) {
      index->ids = std::move(*ids);
      index->usable = true;
      if (auto walk = walk_parents(repo_, revs)) index->parents = std::move(*walk);
      std::lock_guard cached(index_cache().mutex);
      if (index_cache().entries.size() >= kIndexCacheLimit) index_cache().entries.clear();
      index_cache().entries[key] = index;
    }
  }
  indexes_[base_tip] = index;
  return index;
}

std::shared_ptr<const SquashFinder::BranchSide> SquashFinder::side_for(
    const std::string& base_tip) {
  std::lock_guard lock(mutex_);
  if (const auto it = sides_.find(base_tip); it != sides_.end()) return it->second;
  auto side = std::make_shared<BranchSide>();
  list_tips();
  std::set<std::string> tips;
  for (const auto& [name, tip] : tips_) tips.insert(tip);
  std::vector<std::string> revs(tips.begin(), tips.end());
  revs.push_back("^" + base_tip);
  auto walk = walk_parents(repo_, revs);
  const bool hashed =
      walk && hash_patches(repo_, Command(patch_log()).end_of_options().args(revs),
                           [&](std::string_view patch, std::string_view commit) {
                             side->patch_of.emplace(commit, patch);
                           });
  const bool listed =
      hashed && for_each_changed_paths(
                    repo_, revs, [&](const std::string& commit, const std::vector<std::string>& keys) {
                      if (side->patch_of.count(commit) == 0) side->has_empty_commit = true;
                      side->paths.insert(keys.begin(), keys.end());
                    });
  if (listed) {
    side->parents = std::move(*walk);
    side->usable = true;
  } else {
    side->patch_of.clear();
    side->paths.clear();
  }
  sides_[base_tip] = side;
  return side;
}

GitResult<bool> SquashFinder::has_equivalent(const std::string& base_ref, std::string_view branch) {
  const std::string branch_ref = std::string(kHeads) + std::string(branch);
  std::optional<std::string> base_tip;
  std::optional<std::string> tip;
  {
    std::lock_guard lock(mutex_);
    list_tips();
    auto it = base_tips_.find(base_ref);
    if (it == base_tips_.end()) {
      it = base_tips_.emplace(base_ref, resolve(repo_, base_ref + "^{commit}")).first;
    }
    base_tip = it->second;
    if (const auto listed = tips_.find(std::string(branch)); listed != tips_.end()) {
      tip = listed->second;
    }
  }
  if (!tip) tip = resolve(repo_, branch_ref + "^{commit}");
  if (!base_tip || !tip) return false;
  const auto side = side_for(*base_tip);
  const auto index = index_for(*base_tip, *side);
  // An index of only the commits the side's paths allow answers only for that side.
  if (!index->usable || index->branch_tips.count(*tip) == 0 ||
      (index->restricted && !side->usable)) {
    return cherry_marks_equivalent(repo_, base_ref, branch_ref);
  }
  std::vector<std::string> boundary;
  GitResult<PatchIds> own =
      side->usable ? GitResult<PatchIds>(side->own(*tip, boundary))
                   : patch_ids(repo_, {*tip, "^" + *base_tip});
  if (!own) return unexpected(std::move(own).error());
  // The base commits the branch holds: those its boundary reaches within the base's walk.
  // Asking git instead walks the whole history down to the root for every commit the
  // branch does not hold (seconds each without a commit graph).
  std::optional<std::unordered_set<std::string_view>> held;
  const bool walked = side->usable && !index->parents.empty();
  // A commit git cannot place counts as held, so it is no evidence of a squash merge; the
  // failure is then what this answers.
  std::optional<GitError> unplaced;
  const auto holds = [&](const std::string& c) {
    if (!walked) {
      auto held_by_tip = is_ancestor(repo_, c, *tip);
      if (held_by_tip) return *held_by_tip;
      if (!unplaced) unplaced = std::move(held_by_tip).error();
      return true;
    }
    if (!held) {
      held.emplace();
      std::vector<std::string_view> stack(boundary.begin(), boundary.end());
      while (!stack.empty()) {
        const std::string_view commit = stack.back();
        stack.pop_back();
        const auto it = index->parents.find(std::string(commit));
        if (it == index->parents.end() || !held->insert(it->first).second) continue;
        for (const auto& parent : it->second) stack.emplace_back(parent);
      }
    }
    return held->count(c) != 0;
  };
  // A base commit with the same patch counts only when the branch lacks it, as cherry
  // compares against the base's commits since the fork point of this very branch.
  const auto lacked = [&](const std::vector<std::string>& commits) {
    return std::any_of(commits.begin(), commits.end(),
                       [&](const std::string& c) { return !holds(c); });
  };
  for (const auto& [patch, commits] : own->by_patch) {
    (void)commits;
    if (const auto it = index->ids.by_patch.find(patch); it != index->ids.by_patch.end()) {
      if (lacked(it->second)) return true;
    }
  }
  const bool empty_match = !own->empty_commits.empty() && lacked(index->ids.empty_commits);
  if (!empty_match && unplaced) return unexpected(std::move(*unplaced));
  return empty_match;
}


std::uint64_t squash_base_commits_hashed() { return g_base_commits_hashed.load(); }

}  // namespace korvane::branch_safety
