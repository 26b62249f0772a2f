#include "core/timemachine/upstream.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::upstream {

namespace {

constexpr std::string_view kRemotes = "refs/remotes/";

// The leaving commits `tip ^base` (`listing` is "--count" or "--parents", or empty for the
// ids alone); only those no remote-tracking branch (nor `up`) holds when `unpushed_only`.
// "--not --remotes --not" puts every remote-tracking branch on the excluded side and turns
// back for the ids, which follow the end of the options. git stops walking the remote
// branches once no leaving commit is left to tell apart, so a big history costs no more
// than the commits newer than those.
git::Command leaving_walk(const std::string& tip, const std::string& base,
                          const std::optional<Upstream>& up, bool unpushed_only,
                          std::string_view listing = {}) {
  git::Command command{"rev-list"};
  if (!listing.empty()) command.flag(listing);
  if (unpushed_only) command.flags({"--not", "--remotes", "--not"});
  command.end_of_options().arg(tip).arg("^" + base);
  if (unpushed_only && up) command.arg("^" + up->ref);
  return command;
}

std::string short_name(std::string_view ref) {
  for (const std::string_view prefix : {kRemotes, std::string_view("refs/heads/")}) {
    if (ref.starts_with(prefix)) return std::string(ref.substr(prefix.size()));
  }
  return std::string(ref);
}

// The commits a --contains asks about: a ref that holds any leaving commit holds one of
// these, the pushed commits whose parents are not pushed leaving commits. There is usually
// one; a history of many merges is cut short rather than given as a huge argument list.
constexpr std::size_t kContainsCap = 64;

}  // namespace

std::optional<Upstream> of_head(std::string_view repo) {
  git::RunOptions options;
  options.name = "rev-parse (upstream)";
  options.accept = {0, 1};  // --quiet: 1 is "none", detached or not there
  auto r = git::run(repo,
                    git::Command{"rev-parse"}
                        .flags({"--verify", "--quiet", "--symbolic-full-name"})
                        .arg("@{upstream}"),
                    options);
  if (!r || r->exit_code != 0) return std::nullopt;
  const std::string ref(text::trim(r->out));
  if (!ref.starts_with("refs/")) return std::nullopt;
  Upstream up;
  up.ref = ref;
  up.name = short_name(ref);
  return up;
}

GitResult<std::uint64_t> count_leaving(std::string_view repo, const std::string& tip,
                                       const std::string& base) {
  const git::Command command = leaving_walk(tip, base, std::nullopt, false, "--count");
  git::RunOptions options;
  options.name = "rev-list --count (leaving)";
  auto out = git::output(repo, command, options);
  if (!out) return unexpected(std::move(out).error());
  return text::parse_u64(text::trim(*out)).value_or(0);
}

GitResult<std::uint64_t> count_unpushed(std::string_view repo, const std::string& tip,
                                        const std::string& base,
                                        const std::optional<Upstream>& up) {
  const git::Command command = leaving_walk(tip, base, up, true, "--count");
  git::RunOptions options;
  options.name = "rev-list --count (leaving, on no remote)";
  auto out = git::output(repo, command, options);
  if (!out) return unexpected(std::move(out).error());
  return text::parse_u64(text::trim(*out)).value_or(0);
}

GitResult<std::vector<std::string>> pushed_to(std::string_view repo, const std::string& tip,
                                              const std::string& base,
                                              const std::optional<Upstream>& up) {
  git::RunOptions walk_options;
  walk_options.name = "rev-list --parents (leaving)";
  auto leaving = git::output(repo, leaving_walk(tip, base, up, false, "--parents"),
                             walk_options);
  if (!leaving) return unexpected(std::move(leaving).error());
  git::RunOptions unpushed_options;
  unpushed_options.name = "rev-list (leaving, on no remote)";
  auto unpushed = git::output(repo, leaving_walk(tip, base, up, true), unpushed_options);
  if (!unpushed) return unexpected(std::move(unpushed).error());

  std::unordered_set<std::string_view> not_pushed;
  for (const auto line : text::lines(*unpushed)) {
    const auto id = text::trim(line);
    if (!id.empty()) not_pushed.insert(id);
  }
  // The pushed leaving commits, each with its parents.
  std::unordered_map<std::string_view, std::vector<std::string_view>> pushed;
  std::vector<std::string_view> order;
  for (const auto line : text::lines(*leaving)) {
    const auto words = text::split_whitespace(line);
    if (words.empty() || not_pushed.count(words.front()) != 0) continue;
    order.push_back(words.front());
    pushed.emplace(words.front(), std::vector<std::string_view>(words.begin() + 1, words.end()));
  }
  std::vector<std::string> holders;
  if (pushed.empty()) return holders;

  git::Command contains{"for-each-ref"};
  contains.option("--format", "%(refname)%00%(symref)");
  std::size_t asked = 0;
  for (const auto id : order) {
    const auto& parents = pushed.at(id);
    const bool root = std::none_of(parents.begin(), parents.end(),
                                   [&](std::string_view p) { return pushed.count(p) != 0; });
    if (!root) continue;
    contains.flag_value("--contains", id);
    if (++asked == kContainsCap) break;
  }
  contains.arg(kRemotes);
  if (up && !up->ref.starts_with(kRemotes)) contains.arg(up->ref);
  git::RunOptions options;
  options.name = "for-each-ref --contains (pushed leaving commits)";
  auto refs = git::output(repo, contains, options);
  if (!refs) return unexpected(std::move(refs).error());
  std::set<std::string> names;
  for (const auto line : text::lines(*refs)) {
    const auto fields = text::nul_fields(line);
    if (fields.empty() || fields.front().empty()) continue;
    if (fields.size() > 1 && !text::trim(fields[1]).empty()) continue;  // origin/HEAD
    names.insert(short_name(fields.front()));
  }
  holders.assign(names.begin(), names.end());
  return holders;
}

}  // namespace korvane::upstream
