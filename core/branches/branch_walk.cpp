/*
 * Answers a batch of branch questions from two git runs: a listing that gives each local branch an
 * index, then one history walk that carries a bit set of those indices from children to parents.
 * When a commit comes up, its bits name the branches that reach it, which yields both the
 * containing branches of a tip and the count of commits held by one branch alone. The index into
 * the listing ties the bits, counters and names together, so the listing has to be complete before
 * the walk begins.
 */
#include "core/branches/branch_walk.hpp"

#include <set>
#include <unordered_map>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_reads.hpp"

namespace korvane::branch_safety {

using git::Command;
using reads::kHeads;

GitResult<std::optional<std::map<std::string, WalkFacts>>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches) {
  // `git branch` rather than for-each-ref: the containment listing keeps its order
  // (branch.sort).
  const auto listing =
      reads::read(repo_path, Command{"branch"}.option("--format", "%(objectname) %(refname)"));
  if (!listing) return unexpected(listing.error());
  std::vector<std::string> names;                                    // listing order
  // Several branches may share a tip, so one commit maps to a list of indices into `names`.
  std::unordered_map<std::string, std::vector<std::size_t>> tips;    // commit -> branches
  for (auto line : text::lines(*listing)) {
    line = text::trim(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view ref = line.substr(space + 1);
    // With a detached HEAD, `git branch` also lists an entry that is no ref; the prefix test drops
    // it before it can take an index.
    if (ref.size() <= kHeads.size() || ref.substr(0, kHeads.size()) != kHeads) continue;
    tips[std::string(line.substr(0, space))].push_back(names.size());
    names.emplace_back(ref.substr(kHeads.size()));
  }
  // An empty optional means the walk was declined, while an empty map means that none of the asked
  // branches exists.
  if (names.size() < min_branches) return std::optional<std::map<std::string, WalkFacts>>();
  const std::set<std::string_view> asked_for(branches.begin(), branches.end());
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;  // commit -> asked branches
  std::vector<bool> asked(names.size(), false);
  for (const auto& [commit, at] : tips) {
    for (const std::size_t i : at) {
      if (asked_for.count(names[i]) != 0) {
        wanted[commit].push_back(i);
        asked[i] = true;
      }
    }
  }
  std::map<std::string, WalkFacts> out;
  if (wanted.empty()) return std::optional(std::move(out));

  // Children come before parents in topological order, so when a commit is printed the set
  // of branches reaching it (one bit per branch) is complete; it is then handed on to the
  // parents and forgotten.
  const auto walk = git::output(
      repo_path, Command{"rev-list"}.flags({"--topo-order", "--parents", "--branches"}));
  if (!walk) return unexpected(walk.error());
  // Rounded up to whole 64-bit words: 64 branches take one word, 65 take two.
  const std::size_t words = (names.size() + 63) / 64;
  std::unordered_map<std::string, std::vector<std::uint64_t>> reaching;
  std::vector<std::uint32_t> own(names.size(), 0);
  for (const auto line : text::lines(*walk)) {
    // "<commit> <parent>...", one blank between ids.
    const auto ids = text::split(line, " ");
    if (ids.front().empty()) continue;
    const std::string commit(ids[0]);
    std::vector<std::uint64_t> bits;
    if (auto it = reaching.find(commit); it != reaching.end()) {
      // Taking the entry out keeps only commits still waiting to be printed in memory, not the
      // whole history.
      bits = std::move(it->second);
      reaching.erase(it);
    } else {
      bits.assign(words, 0);
    }
    if (const auto it = tips.find(commit); it != tips.end()) {
      for (const std::size_t i : it->second) bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Reached by exactly one branch: a commit of that branch alone.
    std::size_t set_word = words;
    bool single = true;
    for (std::size_t w = 0; w < words && single; ++w) {
      if (bits[w] == 0) continue;
      // x & (x - 1) clears the lowest set bit: 0100 becomes 0, a single branch, but 0110 leaves
      // 0100, so at least two branches reach the commit.
      if (set_word != words || (bits[w] & (bits[w] - 1)) != 0) single = false;
      set_word = w;
    }
    if (single && set_word != words) {
      // Word 1 with bit 3 set gives index 67.
      const std::size_t i =
          set_word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[set_word]));
      if (asked[i]) ++own[i];
    }
    if (const auto it = wanted.find(commit); it != wanted.end()) {
      for (const std::size_t at : it->second) {
        // The entry is created even if no other branch contains the tip, so the final loop finds
        // it. A branch on the same tip counts as containing.
        auto& list = out[names[at]].containing;
        for (std::size_t j = 0; j < names.size(); ++j) {
          if (j != at && (bits[j / 64] >> (j % 64) & 1)) list.push_back(names[j]);
        }
      }
    }
    for (std::size_t p = 1; p < ids.size(); ++p) {
      auto& parent = reaching[std::string(ids[p])];
      if (parent.empty()) parent.assign(words, 0);
      // Merged with OR because a parent may already hold bits from another child.
      for (std::size_t w = 0; w < words; ++w) parent[w] |= bits[w];
    }
  }
  // The counters are final only after the last commit of the walk, hence this separate pass.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto it = out.find(names[i]); it != out.end()) it->second.own_commits = own[i];
  }
  return std::optional(std::move(out));
}

}  // namespace korvane::branch_safety
