/*
 * Builds git command lines for pushing, pulling, fetching and merging, and turns git's exit status
 * and text into typed results. For a single push, the branch's configuration picks the
 * destination, a lease is taken on that destination when asked for, and then git runs. A list push
 * checks the remote once, then handles each branch separately and collects the failures. The stash
 * wrapper runs any step passed to it between a stash and a pop, and recognises its own entry by
 * commit id. Nothing is cached here: configuration, remotes and stash are read from git on each
 * call.
 */
#include "core/branches/sync.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/push_lease.hpp"
#include "core/branches/remotes.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_parsers.hpp"
#include "core/settings/config.hpp"

namespace korvane::sync {

namespace {

// The trailing slash counts, because push_target strips exactly this prefix:
// "refs/heads/feature/x" becomes "feature/x", slash inside the name kept.
constexpr std::string_view kHeads = "refs/heads/";

GitResult<void> ran(GitResult<git::Output> r) {
  if (!r) return unexpected(std::move(r).error());
  return {};
}

// "refs/heads/<branch>:<destination>": a full source ref, so no branch name can turn the
// refspec into a forced one.
std::string refspec(const std::string& branch, const std::string& destination) {
  return std::string(kHeads) + branch + ":" + destination;
}

// A configuration value, or empty text when it is unset or cannot be read.
std::string config_value(const std::string& repo_path, const std::string& key) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: not set
  auto value = git::output(repo_path, git::Command{"config"}.flag("--get").arg(key), options);
  // git ends the value with a newline; left in place, it would spoil the comparisons with branch
  // names and the ref checks in push_target.
  return value ? std::string(text::trim(*value)) : std::string();
}

git::RunOptions network(const GitBackend& backend, std::string name) {
  return git::network_options(backend.repo_path().native(), std::move(name));
}

// The newest stash entry's commit, none when the stash is empty.
std::optional<std::string> stash_top(const GitBackend& backend) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: no stash
  // With --verify --quiet git exits 1 and prints nothing when refs/stash does not exist. That
  // status is accepted above, so an empty stash arrives as a successful run with empty output and
  // is caught by the id.empty() test.
  auto oid = backend.output(
      git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).arg("refs/stash"), options);
  if (!oid) return std::nullopt;
  std::string id(text::trim(*oid));
  if (id.empty()) return std::nullopt;
  return id;
}

// Pops the entry whose commit is `oid`, wherever it now stands in the list; the error text
// on failure.
std::optional<std::string> pop_entry(const GitBackend& backend, const std::string& oid) {
  auto list = backend.output(
      git::Command{"stash", "list"}.flag("-z").flag(cli_parse::kStashFormat));
  if (!list) return list.error().message();
  for (const StashEntry& entry : cli_parse::parse_stash_list(*list)) {
    if (entry.hash != oid) continue;
    // git pops by list position and does not take a bare commit id, so the commit is first matched
    // to its present index. If the step made one more stash, the entry pushed as stash@{0} is now
    // stash@{1}.
    auto popped = backend.run(
        git::Command{"stash", "pop"}.arg("stash@{" + std::to_string(entry.index) + "}"));
    if (!popped) return popped.error().message();
    return std::nullopt;
  }
  return "the stash entry made before the pull is no longer in the stash list";
}

}  // namespace

GitResult<PushedBranch> push_target(const std::string& repo_path, const std::string& branch) {
  if (auto bad = remotes::check_branch(branch); !bad) return unexpected(std::move(bad).error());
  const std::string remote = config_value(repo_path, "branch." + branch + ".remote");
  const std::string merge = config_value(repo_path, "branch." + branch + ".merge");
  // Two forms are kept: the short name is compared with branch names, the full ref is what gets
  // pushed to. A ref outside refs/heads/ keeps its whole text in both.
  std::string upstream = merge;
  if (upstream.starts_with(kHeads)) upstream.erase(0, kHeads.size());

  PushedBranch out;
  const std::string own_name = std::string(kHeads) + branch;
  // Half an upstream counts as none: with just a remote or just a merge ref set, the branch goes
  // to origin under its own name and out.upstream stays empty.
  if (upstream.empty() || remote.empty()) {
    out.route = PushRoute::NewOnOrigin;
    out.remote = "origin";
    out.destination = own_name;
    return out;
  }
  // Both values come from the repository's configuration: the remote must be one git
  // lists, and the destination a well-formed ref.
  if (auto bad = remotes::check_name(remote); !bad) return unexpected(std::move(bad).error());
  auto listed = git::output(repo_path, git::Command{"remote"});
  if (!listed) return unexpected(std::move(listed).error());
  if (!git::lists_remote(*listed, remote)) {
    return unexpected(remotes::invalid_name("Invalid remote name: " + remote));
  }
  // The "refs/" test comes on top of the name check, so a short value such as "main" is refused
  // and the destination is a full ref on every successful return.
  if (!git::is_valid_ref_name(merge) || !merge.starts_with("refs/")) {
    return unexpected(remotes::invalid_name("Invalid upstream: " + merge));
  }
  out.remote = remote;
  out.upstream = upstream;
  bool into_protected = false;
  // A protected branch that tracks its own name is pushed there as usual: "main" tracking "main"
  // has route Upstream. If "feat" tracks a protected "main", the destination becomes
  // "refs/heads/feat", while out.upstream still says "main" so the caller can tell what was
  // avoided.
  if (upstream != branch) {
    const std::vector<std::string> names = config::protected_branches(repo_path);
    into_protected = std::find(names.begin(), names.end(), upstream) != names.end();
  }
  out.route = into_protected ? PushRoute::OwnInsteadOfProtected : PushRoute::Upstream;
  out.destination = into_protected ? own_name : merge;
  return out;
}

GitResult<PushedBranch> push_branch(const std::string& repo_path, const std::string& branch,
                                    PushOptions options) {
  auto target = push_target(repo_path, branch);
  if (!target) return target;
  git::Command push{"push"};
  if (options.force_with_lease) {
    // The lease is taken on the resolved destination, not on the configured upstream, so a
    // redirected push is guarded by the state of the ref it would really replace.
    auto lease = push_lease::lease(repo_path, branch, target->remote, target->destination);
    if (!lease) return unexpected(std::move(lease).error());
    push.option("--force-with-lease", *lease);
  }
  // A new or redirected destination becomes the upstream; a configured one stays as it is.
  if (target->route != PushRoute::Upstream) push.flag("-u");
  // Closing the options first keeps a remote or refspec that begins with a dash from being read as
  // a flag.
  push.end_of_options().arg(target->remote).arg(refspec(branch, target->destination));
  if (auto pushed = git::run(repo_path, push, git::network_options(repo_path, "push")); !pushed) {
    return unexpected(std::move(pushed).error());
  }
  return target;
}

PushRefusal push_refusal(std::string_view git_text) {
  // git reports each refused ref as " ! [rejected] <src> -> <dst> (<why>)"; a lease that no
  // longer holds reads "(stale info)", --force-if-includes "(remote ref updated since
  // checkout)".
  if (push_lease::is_refusal(git_text)) return PushRefusal::StaleLease;
  const std::string lowered = text::lower_for_match(git_text);
  // A server-side refusal reads "[remote rejected]", which does not contain "[rejected]", so it
  // ends as None. When several refs were refused for different reasons, the order of the tests
  // decides: a stale lease wins over "fetch first", which wins over "non-fast-forward".
  if (!text::contains(lowered, "[rejected]")) return PushRefusal::None;
  if (text::contains(lowered, "(stale info)") ||
      text::contains(lowered, "(remote ref updated since checkout)")) {
    return PushRefusal::StaleLease;
  }
  if (text::contains(lowered, "(fetch first)")) return PushRefusal::FetchFirst;
  if (text::contains(lowered, "(non-fast-forward)")) return PushRefusal::NonFastForward;
  return PushRefusal::None;
}

GitResult<PushListResult> push_branches(const GitBackend& backend, const PushList& list) {
  if (auto bad = remotes::check_name(list.remote); !bad) return unexpected(std::move(bad).error());
  auto names = remotes::list(backend);
  if (!names) return unexpected(std::move(names).error());
  if (std::find(names->begin(), names->end(), list.remote) == names->end()) {
    return unexpected(remotes::invalid_name("Invalid remote name: " + list.remote));
  }
  PushListResult out;
  if (list.force_with_lease) {
    // Best effort, so that a lease is checked against what the remote holds now and after a
    // refusal the log shows it. What it brings in is never ours to replace unless the
    // branch takes it in (push_lease).
    (void)backend.run(git::Command{"fetch"}.end_of_options().arg(list.remote),
                      network(backend, "fetch"));
    // Set whatever the fetch returned, since a run that failed late may already have updated some
    // refs.
    out.changed = true;  // the fetch may have moved remote-tracking refs
  }
  const std::string repo = backend.repo_path().native();
  for (const std::string& branch : list.branches) {
    // Mind the sense: this check yields a text when the name is bad, whereas remotes::check_name
    // above yields a result that is false when bad.
    if (auto bad = git::check_branch_name(branch)) {
      out.errors.push_back(branch + ": " + *bad);
      continue;
    }
    git::Command push{"push"};
    if (list.force_with_lease) {
      auto lease = push_lease::lease(repo, branch, list.remote, std::string(kHeads) + branch);
      if (!lease) {
        out.errors.push_back(branch + ": " + lease.error().message());
        continue;
      }
      push.option("--force-with-lease", *lease);
    }
    // The configured upstream is not consulted here, unlike in push_branch; -u makes the branch's
    // own name on this remote its upstream after a successful push.
    push.flag("-u").end_of_options().arg(list.remote).arg(
        refspec(branch, std::string(kHeads) + branch));
    if (auto pushed = backend.run(push, network(backend, "push"))) {
      out.pushed.push_back(branch);
      out.changed = true;
    } else {
      out.errors.push_back(branch + ": " + pushed.error().message());
    }
  }
  if (list.push_tags) {
    // Tags go in a run of their own, without a lease even when the branches had one, and also
    // after branch failures. A refused tag therefore does not undo or hide the branches already
    // pushed.
    if (auto pushed = backend.run(git::Command{"push"}.flag("--tags").end_of_options().arg(list.remote),
                                  network(backend, "push"))) {
      out.pushed.emplace_back("(all tags)");
      out.changed = true;
    } else {
      out.errors.push_back("tags: " + pushed.error().message());
    }
  }
  // A value here does not mean that everything was pushed; callers have to look at out.errors too.
  return out;
}

GitResult<AutostashRun> with_autostash(const GitBackend& backend, const std::string& message,
                                       const std::function<GitResult<void>()>& step,
                                       const std::function<std::optional<std::string>()>& busy) {
  const std::optional<std::string> before = stash_top(backend);
  if (auto pushed = backend.run(git::Command{"stash", "push"}.flags({"-u", "-m"}).arg(message));
      !pushed) {
    return unexpected(std::move(pushed).error());
  }
  // With nothing to stash git makes no entry; the newest one then belongs to someone else
  // and must not be popped.
  const std::optional<std::string> after = stash_top(backend);
  AutostashRun out;
  // Compares the newest entry before and after: none then B, or A then B, means an entry was made;
  // A then A means the tree had nothing to stash. When this is true, `after` holds a value, which
  // the dereferences below rely on.
  out.stashed = after && after != before;
  if (auto done = step(); !done) {
    // A failed step is reported inside a successful result, so that the fate of the stash can be
    // reported beside it.
    out.step_error = std::move(done).error();
    if (out.stashed) {
      out.pop_error = busy();
      if (!out.pop_error) out.pop_error = pop_entry(backend, *after);
    }
    return out;
  }
  if (out.stashed) out.pop_error = pop_entry(backend, *after);
  return out;
}

namespace {

// git's "couldn't find remote ref <b>": the remote answered and has no such branch, which is
// a missing branch like any other, named as "<remote>/<branch>".
GitResult<void> remote_branch_known(GitResult<git::Output> r, const std::string& remote,
                                    const std::string& branch) {
  if (r) return {};
  if (text::contains(text::lower_for_match(r.error().message()), "couldn't find remote ref")) {
    return unexpected(GitError::branch_not_found(remote + "/" + branch));
  }
  return unexpected(std::move(r).error());
}

}  // namespace

GitResult<void> check_upstream(const GitBackend& backend, const std::string& branch) {
  const auto set = [&](const std::string& key) {
    auto value = backend.config_get("branch." + branch + "." + key);
    // Three layers are tested: the read succeeded, the key exists, and its value is not blank. A
    // failed read is thus reported as no upstream as well.
    return value && *value && !text::trim(**value).empty();
  };
  if (!set("remote") || !set("merge")) return unexpected(GitError::no_upstream(branch));
  return {};
}

GitResult<void> pull_rebase(const GitBackend& backend, const std::string& branch) {
  // The arguments name the branch on origin to pull from; what git rebases is whichever branch is
  // checked out, and the configured upstream plays no part.
  return remote_branch_known(
      backend.run(
          git::Command{"pull"}.flag("--rebase=merges").end_of_options().arg("origin").arg(branch),
          network(backend, "pull")),
      "origin", branch);
}

GitResult<void> fast_forward_from_origin(const GitBackend& backend, const std::string& branch) {
  // git refuses to fetch into a branch that is checked out in a work tree, so this suits branches
  // other than the current one.
  auto fetched = backend.run(
      git::Command{"fetch"}.end_of_options().arg("origin").arg(branch + ":" + branch),
      network(backend, "fetch"));
  if (!fetched) return unexpected(std::move(fetched).error());
  return {};
}

GitResult<void> check_pull_remote(const GitBackend& backend, const std::string& remote) {
  if (auto bad = remotes::check_name(remote); !bad) return bad;
  auto names = remotes::list(backend);
  if (!names) return unexpected(std::move(names).error());
  if (std::find(names->begin(), names->end(), remote) == names->end()) {
    return unexpected(remotes::invalid_name("Unknown remote: " + remote));
  }
  return {};
}

GitResult<void> fetch_branch(const GitBackend& backend, const std::string& remote,
                             const std::string& branch) {
  // No destination is given, so the fetched tip is left in FETCH_HEAD and no local branch moves;
  // integrating it takes a separate merge. The remote is not validated here, which is what
  // check_pull_remote is for.
  return remote_branch_known(
      backend.run(git::Command{"fetch"}.end_of_options().arg(remote).arg(branch),
                  network(backend, "fetch")),
      remote, branch);
}

GitResult<void> merge(const GitBackend& backend, const std::string& target) {
  // A merge stopped by conflicts exits nonzero and remains under way in the work tree, the state
  // that with_autostash's `busy` has to report before a pop.
  return ran(backend.run(git::Command{"merge"}.end_of_options().arg(target)));
}

GitResult<void> fetch_all(const GitBackend& backend, bool tags,
                          const std::vector<std::pair<std::string, std::string>>& env) {
  git::RunOptions options = network(backend, "fetch");
  options.env = env;
  // --no-tags does more than omit --tags: it also turns off git's habit of bringing in tags that
  // point at fetched commits.
  auto fetched =
      backend.run(git::Command{"fetch"}.flags({"--prune", tags ? "--tags" : "--no-tags"}), options);
  if (!fetched) return unexpected(std::move(fetched).error());
  return {};
}

std::optional<std::string> ref_state(const GitBackend& backend) {
  auto listed =
      backend.output(git::Command{"for-each-ref"}.flag("--format=%(objectname) %(refname)"));
  // Empty text is a valid reading, a repository without refs, and differs from none. HEAD is not
  // listed, so switching branches alone leaves the reading unchanged.
  if (!listed) return std::nullopt;
  return std::move(*listed);
}

bool is_dirty_tree_error(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: messages can quote file names with non-ASCII bytes, and
  // std::tolower is undefined for negative values other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
  // "would be overwritten" also covers untracked files in the way, which with_autostash stashes
  // too. "please commit" counts only together with "stash", as in "Please commit your changes or
  // stash them"; the other phrases suffice alone.
  return has("cannot pull with rebase") || has("would be overwritten") ||
         (has("please commit") && has("stash")) || has("unstaged changes") ||
         has("uncommitted changes");
}

}  // namespace korvane::sync
