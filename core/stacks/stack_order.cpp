#include "core/stacks/stack_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::stack {

namespace {

struct Branch {
  std::string name;
  std::string tip;
};

// The local branches in git's order with their tips. Lines that name no branch (a
// detached HEAD, a rebase under way) are left out.
GitResult<std::vector<Branch>> local_branches(std::string_view repo) {
  auto out = git::output(
      repo, git::Command{"branch"}.option("--format", "%(objectname) %(refname) %(refname:short)"));
  if (!out) return unexpected(std::move(out).error());
  std::vector<Branch> branches;
  for (const auto line : text::lines(*out)) {
    // Ref names hold no blanks, so the three fields split cleanly.
    const auto f = text::split(line, " ");
    if (f.size() != 3 || !f[1].starts_with("refs/heads/") || f[2].empty()) continue;
    branches.push_back({std::string(f[2]), std::string(f[0])});
  }
  return branches;
}

// Every commit reachable from the tips, with its parents, from one history walk; and for
// any commit the set of its ancestors (itself included) as a bit set over the walk.
class History {
 public:
  static GitResult<History> walk(std::string_view repo, const std::vector<std::string>& tips) {
    History h;
    std::string input;
    for (const auto& t : tips) input += t + "\n";
    git::RunOptions options;
    options.name = "stack_suggest";
    options.input = input;
    auto out = git::output(repo, git::Command{"rev-list"}.flags({"--parents", "--stdin"}), options);
    if (!out) return unexpected(std::move(out).error());
    h.text_ = std::make_unique<std::string>(std::move(*out));
    std::vector<std::vector<std::string_view>> rows;
    for (const auto line : text::lines(*h.text_)) {
      auto ids = text::split(line, " ");
      if (ids.empty() || ids[0].empty()) continue;
      h.index_.emplace(ids[0], rows.size());
      rows.push_back(std::move(ids));
    }
    h.parents_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t k = 1; k < rows[i].size(); ++k) {
        // A parent beyond a shallow boundary is not in the walk.
        if (const auto p = h.index_.find(rows[i][k]); p != h.index_.end()) {
          h.parents_[i].push_back(p->second);
        }
      }
    }
    return h;
  }

  std::size_t words() const { return (parents_.size() + 63) / 64; }

  std::optional<std::size_t> index_of(std::string_view id) const {
    const auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  std::vector<std::uint64_t> ancestors(std::size_t start) const {
    std::vector<std::uint64_t> bits(words(), 0);
    std::vector<std::size_t> todo{start};
    bits[start / 64] |= std::uint64_t{1} << (start % 64);
    while (!todo.empty()) {
      const std::size_t c = todo.back();
      todo.pop_back();
      for (const std::size_t p : parents_[c]) {
        std::uint64_t& word = bits[p / 64];
        const std::uint64_t bit = std::uint64_t{1} << (p % 64);
        if ((word & bit) == 0) {
          word |= bit;
          todo.push_back(p);
        }
      }
    }
    return bits;
  }

 private:
  // The walk's output, which index_ points into; on the heap so a move keeps it in place.
  std::unique_ptr<std::string> text_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::vector<std::size_t>> parents_;
};

bool has(const std::vector<std::uint64_t>& bits, std::size_t i) {
  return (bits[i / 64] >> (i % 64)) & 1;
}

// Commits in `a` and not in `b`.
std::uint64_t count_missing(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::uint64_t n = 0;
  for (std::size_t w = 0; w < a.size(); ++w) n += std::popcount(a[w] & ~b[w]);
  return n;
}

bool intersects(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (std::size_t w = 0; w < a.size(); ++w) {
    if ((a[w] & b[w]) != 0) return true;
  }
  return false;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string> detect_stack_order(std::string_view repo_path,
                                            const std::vector<std::string>& branches) {
  std::vector<std::pair<std::int64_t, std::string>> counted;
  counted.reserve(branches.size());
  for (const auto& b : branches) {
    std::int64_t n = 0;
    if (auto out = git::output(repo_path,
                               git::Command{"rev-list"}.flag("--count").end_of_options().arg(b))) {
      n = text::parse_i64(text::trim(*out)).value_or(0);
    }
    counted.emplace_back(n, b);
  }
  std::stable_sort(counted.begin(), counted.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> order;
  order.reserve(counted.size());
  for (auto& [n, b] : counted) order.push_back(std::move(b));
  return order;
}

std::string suggestion_name(const std::vector<std::string>& branches) {
  if (branches.empty()) return "stack";
  std::string_view prefix = branches.front();
  for (const auto& b : branches) {
    std::size_t n = 0;
    while (n < prefix.size() && n < b.size() && prefix[n] == b[n]) ++n;
    prefix = prefix.substr(0, n);
  }
  // Back to a whole character: two names may share the first bytes of different letters.
  std::size_t end = prefix.size();
  if (end < branches.front().size()) {
    while (end > 0 && is_continuation(static_cast<unsigned char>(branches.front()[end]))) --end;
  }
  prefix = prefix.substr(0, end);
  while (!prefix.empty()) {
    const char c = prefix.back();
    if (c != '-' && c != '/' && c != '_' && !(c >= '0' && c <= '9')) break;
    prefix.remove_suffix(1);
  }
  if (prefix.size() < 3) return "stack";
  return std::string(prefix);
}

GitResult<std::vector<Suggestion>> suggest_stacks(std::string_view repo_path,
                                                  const std::vector<std::string>& protected_names) {
  auto listed = local_branches(repo_path);
  if (!listed) return unexpected(std::move(listed).error());
  const std::vector<Branch>& all = *listed;
  const std::set<std::string> protected_set(protected_names.begin(), protected_names.end());

  std::vector<std::size_t> candidates;  // indexes into `all`
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!protected_set.contains(all[i].name)) candidates.push_back(i);
  }
  if (candidates.empty()) return std::vector<Suggestion>{};

  // One walk over the history of every branch answers every ancestry question and every
  // count below; no git run per pair of branches.
  std::vector<std::string> tips;
  for (const auto& b : all) tips.push_back(b.tip);
  std::sort(tips.begin(), tips.end());
  tips.erase(std::unique(tips.begin(), tips.end()), tips.end());
  auto history = History::walk(repo_path, tips);
  std::vector<std::optional<std::size_t>> tip_at(all.size());
  // Per commit, not per branch: branches often share a tip.
  std::unordered_map<std::size_t, std::vector<std::uint64_t>> ancestors_of_tip;
  if (history) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      tip_at[i] = history->index_of(all[i].tip);
      if (tip_at[i] && !ancestors_of_tip.contains(*tip_at[i])) {
        ancestors_of_tip.emplace(*tip_at[i], history->ancestors(*tip_at[i]));
      }
    }
  }
  const auto ancestors = [&](std::size_t branch) -> const std::vector<std::uint64_t>& {
    return ancestors_of_tip.at(*tip_at[branch]);
  };
  constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::optional<std::size_t>> parent(all.size());

  // The nearest other branch whose tip is in the candidate's history.
  for (const std::size_t c : candidates) {
    if (!tip_at[c]) continue;
    std::optional<std::size_t> best;
    std::uint64_t best_count = kUnknown;
    for (std::size_t q = 0; q < all.size(); ++q) {
      if (q == c || !tip_at[q] || all[q].tip == all[c].tip) continue;
      if (!has(ancestors(c), *tip_at[q])) continue;
      const std::uint64_t n = count_missing(ancestors(c), ancestors(q));
      if (!best || n < best_count) {
        best = q;
        best_count = n;
      }
    }
    parent[c] = best;
  }
  // Otherwise the protected branch it forked from with the fewest commits of its own since.
  for (const std::size_t c : candidates) {
    if (parent[c] || !tip_at[c]) continue;
    std::optional<std::size_t> best;
    std::uint64_t best_count = kUnknown;
    for (std::size_t q = 0; q < all.size(); ++q) {
      if (q == c || !protected_set.contains(all[q].name) || !tip_at[q]) continue;
      if (!intersects(ancestors(c), ancestors(q))) continue;  // no common history
      if (has(ancestors(q), *tip_at[c])) continue;             // already contained in q
      const std::uint64_t n = count_missing(ancestors(c), ancestors(q));
      if (!best || n < best_count) {
        best = q;
        best_count = n;
      }
    }
    parent[c] = best;
  }

  std::vector<bool> is_candidate(all.size(), false);
  for (const std::size_t c : candidates) is_candidate[c] = true;
  std::vector<bool> has_child(all.size(), false);
  for (const std::size_t c : candidates) {
    if (parent[c] && is_candidate[*parent[c]]) has_child[*parent[c]] = true;
  }
  std::vector<std::size_t> roots;
  for (const std::size_t c : candidates) {
    if (parent[c] && is_candidate[*parent[c]]) continue;
    if (parent[c] || has_child[c]) roots.push_back(c);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [&](std::size_t x, std::size_t y) { return all[x].name < all[y].name; });

  std::vector<Suggestion> suggestions;
  std::vector<bool> placed(all.size(), false);
  for (const std::size_t root : roots) {
    if (placed[root]) continue;
    std::vector<std::size_t> chain{root};
    placed[root] = true;
    for (;;) {
      std::optional<std::size_t> next;
      for (const std::size_t c : candidates) {
        if (!placed[c] && parent[c] == chain.back()) {
          next = c;
          break;
        }
      }
      if (!next) break;
      chain.push_back(*next);
      placed[*next] = true;
    }
    if (chain.size() < 2) continue;
    Suggestion s;
    s.base = parent[root] ? all[*parent[root]].name : std::string();
    for (const std::size_t i : chain) s.branches.push_back(all[i].name);
    s.name = suggestion_name(s.branches);
    suggestions.push_back(std::move(s));
  }
  return suggestions;
}

}  // namespace korvane::stack
