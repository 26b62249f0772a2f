/*
 * Lists, adds, changes, renames and removes a repository's remotes, and sets branch upstreams, by
 * running git. A command reads its arguments and hands a closure to `with_backend`;
 * `remote_branch_exists` needs no backend and uses `off_main_cmd`. Inside the closure, names and
 * URLs are checked before they reach git, and git failures that are reported pass through
 * `git_error`, which masks credentials. The commands that change remotes call
 * `forget_remote_listings` once git has succeeded, so later listings don't rest on the old
 * configuration.
 */
#include "app/commands/remotes.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/branch_safety.hpp"
#include "core/git.hpp"
#include "core/git_args.hpp"
#include "core/git_backend.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// Goes before names and URLs in the git arguments, so that git reads what follows as operands even
// when it begins with a dash.
std::string eoo() { return std::string(git::kEndOfOptions); }

// The same error with its message passed through `redact`: the text a failed git run
// answers may repeat the URL it was given, credentials included.
template <class Redact>
CommandError redacted(const CommandError& e, Redact redact) {
  std::string message = redact(e.message());
  // Nothing was masked, so the original error goes back whole instead of being rebuilt.
  if (message == e.message()) return e;
  if (e.details()) {
    return CommandError::structured(e.code(), std::move(message), e.operation(), *e.details());
  }
  return CommandError::structured(e.code(), std::move(message), e.operation());
}

// A command that gave git a URL passes it here too, so that the user info of that very URL is
// masked. With the empty default just the general pass of `git::redact_secrets` applies.
CommandError git_error(const GitError& e, std::string_view url = {}) {
  return redacted(CommandError::from_git_error(e),
                  [url](const std::string& m) { return redact_url_credentials(m, url); });
}

CommandError internal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

// As in the checks below, nullopt means the name passed, and a value is the error to answer.
std::optional<CommandError> check_branch(std::string_view name) {
  if (auto bad = git::check_branch_name(name)) {
    return CommandError::structured(ErrorCode::BranchNotFound, std::move(*bad));
  }
  return std::nullopt;
}

// A name for a remote that does not exist yet.
std::optional<CommandError> check_new_remote(std::string_view name) {
  // Only the form is checked; git itself refuses to add a remote, or rename one, to a name already
  // in use.
  if (auto bad = git::check_remote_name(name)) return internal(std::move(*bad));
  return std::nullopt;
}

// Refuses an empty URL and one that starts with a dash; the empty test must come first because
// `front()` needs a character. Anything else, such as the relative path `../other.git`, is left
// for git to judge.
std::optional<CommandError> check_url(std::string_view url) {
  if (url.empty() || url.front() == '-') {
    return internal("Invalid remote URL: " + git::redact_secrets(url));
  }
  return std::nullopt;
}

// The remotes `git remote` prints, in its order.
Expected<std::vector<std::string>, CommandError> list_remotes(const Backend& backend) {
  auto out = backend->run_raw({"remote"});
  if (!out) return unexpected(git_error(out.error()));
  std::vector<std::string> names;
  for (std::string_view line : text::lines(*out)) {
    // The views point into `*out`, which ends with this function, so the names are copied into
    // strings.
    const std::string_view name = text::trim(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

// A remote that must already exist: well formed and listed by `git remote`. The
// repository's configuration may hold names the page never showed, and git reads an
// unknown "remote" as a URL or a path.
std::optional<CommandError> check_existing_remote(const Backend& backend, std::string_view name) {
  // The form check comes first because it needs no git run. A failed listing is returned as an
  // error too, so nullopt means the name was really found.
  if (auto bad = check_new_remote(name)) return bad;
  auto names = list_remotes(backend);
  if (!names) return std::move(names).error();
  if (std::find(names->begin(), names->end(), name) == names->end()) {
    return internal("No such remote: " + std::string(name));
  }
  return std::nullopt;
}

// Builds one row from the heads the remote reports or, when there are none, from the local
// remote-tracking branches. If that fallback fails as well, its output counts as empty and the row
// is answered with no branches.
Expected<json, CommandError> remote_row(const Backend& backend, const std::string& repo_path,
                                        const std::string& name) {
  std::vector<std::string> branches;
  const branch_safety::RemoteHeads heads = branch_safety::get_remote_refs(repo_path, name);
  constexpr std::string_view kHeads = "refs/heads/";
  for (const auto& [ref, id] : heads) {
    // For the remote `origin`, `refs/heads/main` becomes `origin/main`; refs outside `refs/heads/`
    // are passed over.
    if (text::starts_with(ref, kHeads)) branches.push_back(name + "/" + ref.substr(kHeads.size()));
  }
  // The test is on `heads`, not on `branches`: a remote that reported refs, but none under
  // `refs/heads/`, gets an empty list without the fallback.
  if (heads.empty()) {
    // The remote could not be listed (or has nothing): what the last fetch left behind.
    auto out = backend->run_raw(
        {"branch", "-r", "--format=%(refname:short)", "--list", eoo(), name + "/*"});
    const std::string listing = out ? *out : std::string();
    for (std::string_view line : text::lines(listing)) {
      const std::string_view b = text::trim(line);
      // The remote's symbolic HEAD shortens to the bare remote name.
      if (b.empty() || b == name || text::contains(b, "HEAD")) continue;
      branches.emplace_back(b);
    }
  } else {
    // Just this path sorts; the fallback keeps the order git printed.
    std::sort(branches.begin(), branches.end());
  }
  return json{{"branches", std::move(branches)}, {"name", name}};
}

using Reply = Expected<json, CommandError>;
using Work = std::function<Reply(const Backend&)>;

// Gets the repository's backend and runs `work` off the task thread.
CommandResult with_backend(RepoPool& pool, const std::string& repo_path, Work work) {
  // Work that needs the repository path captures its own copy, so the one passed in here is
  // ignored.
  return off_main_on_backend(
      pool, repo_path,
      [work = std::move(work)](const Backend& backend, const std::string&) {
        return work(backend);
      });
}

CommandResult get_remotes(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  return with_backend(pool, *repo, [repo = *repo](const Backend& b) -> Reply {
    auto names = list_remotes(b);
    if (!names) return unexpected(std::move(names).error());
    json rows = json::array();
    // Rows are built one after another, so the reply waits for the listing of each remote in turn.
    for (const auto& name : *names) {
      auto row = remote_row(b, repo, name);
      if (!row) return unexpected(std::move(row).error());
      rows.push_back(std::move(*row));
    }
    return rows;
  });
}

CommandResult get_remote_url(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  return with_backend(pool, *repo, [name = *name](const Backend& b) -> Reply {
    if (auto bad = check_existing_remote(b, name)) return unexpected(std::move(*bad));
    // With neither `--push` nor `--all`, git prints just the first fetch URL of the remote.
    auto out = b->run_raw({"remote", "get-url", eoo(), name});
    if (!out) return unexpected(git_error(out.error()));
    // The stored URL, credentials included: the page shows it for editing.
    return json(std::string(text::trim(*out)));
  });
}

CommandResult set_remote_url(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  KORVANE_ARG(url, std::string, "url");
  auto work = [repo = *repo, name = *name, url = *url](const Backend& b) -> Reply {
    if (auto bad = check_existing_remote(b, name)) return unexpected(std::move(*bad));
    if (auto bad = check_url(url)) return unexpected(std::move(*bad));
    // Without `--push` git changes the fetch URL; a push URL configured separately keeps its
    // value.
    auto out = b->run_raw({"remote", "set-url", eoo(), name, url});
    if (!out) return unexpected(git_error(out.error(), url));
    // Listings kept so far may come from the old URL. They are dropped after git has accepted the
    // new one, so a refused change leaves them in place.
    forget_remote_listings(repo);
    return json("Remote " + name + " URL updated");
  };
  return with_backend(pool, *repo, std::move(work));
}

// Adding and fetching are two git runs with no rollback between them. After a fetch error the
// caller can't simply repeat the call: the remote exists by then and git refuses the duplicate
// name.
CommandResult add_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  KORVANE_ARG(url, std::string, "url");
  KORVANE_ARG(fetch_after, bool, "fetchAfter");
  auto work = [repo = *repo, name = *name, url = *url,
               fetch = *fetch_after](const Backend& b) -> Reply {
    if (auto bad = check_new_remote(name)) return unexpected(std::move(*bad));
    if (auto bad = check_url(url)) return unexpected(std::move(*bad));
    auto added = b->run_raw({"remote", "add", eoo(), name, url});
    if (!added) return unexpected(git_error(added.error(), url));
    // A listing kept under this name may belong to an earlier remote.
    forget_remote_listings(repo);
    if (fetch) {
      // A failed fetch leaves the new remote configured.
      auto fetched = b->run_raw({"fetch", eoo(), name});
      if (!fetched) return unexpected(git_error(fetched.error(), url));
    }
    return json("Remote " + name + " added");
  };
  return with_backend(pool, *repo, std::move(work));
}

CommandResult remove_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  return with_backend(pool, *repo, [repo = *repo, name = *name](const Backend& b) -> Reply {
    if (auto bad = check_existing_remote(b, name)) return unexpected(std::move(*bad));
    // Git also deletes the remote's tracking branches and the settings that refer to it.
    auto out = b->run_raw({"remote", "remove", eoo(), name});
    if (!out) return unexpected(git_error(out.error()));
    forget_remote_listings(repo);
    return json("Remote " + name + " removed");
  });
}

CommandResult rename_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(old_name, std::string, "oldName");
  KORVANE_ARG(new_name, std::string, "newName");
  auto work = [repo = *repo, from = *old_name, to = *new_name](const Backend& b) -> Reply {
    // The old name must be listed, the new one need only be well formed. On success git moves the
    // tracking branches along: renaming `origin` to `backup` turns `origin/main` into
    // `backup/main`.
    if (auto bad = check_existing_remote(b, from)) return unexpected(std::move(*bad));
    if (auto bad = check_new_remote(to)) return unexpected(std::move(*bad));
    auto out = b->run_raw({"remote", "rename", eoo(), from, to});
    if (!out) return unexpected(git_error(out.error()));
    forget_remote_listings(repo);
    return json("Remote renamed from " + from + " to " + to);
  };
  return with_backend(pool, *repo, std::move(work));
}

// Both names are checked before any work is handed off. An empty listing answers `false` rather
// than an error, so `false` alone does not tell a missing branch from a remote that could not be
// listed.
CommandResult remote_branch_exists(const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(remote, std::string, "remote");
  KORVANE_ARG(branch, std::string, "branch");
  if (auto bad = check_new_remote(*remote)) return unexpected(Failure(std::move(*bad)));
  if (auto bad = check_branch(*branch)) return unexpected(Failure(std::move(*bad)));
  // get_remote_refs lists only a remote that `git remote` names; anything else is empty.
  return off_main_cmd([repo = *repo, remote = *remote, branch = *branch]() -> Reply {
    const auto heads = branch_safety::get_remote_refs(repo, remote);
    // The full ref name is compared, so a tag `refs/tags/v1` does not count as a branch named
    // `v1`.
    return json(heads.count("refs/heads/" + branch) > 0);
  });
}

CommandResult set_upstream(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(branch, std::string, "branch");
  KORVANE_ARG(remote, std::string, "remote");
  KORVANE_ARG(remote_branch, std::string, "remoteBranch");
  // The branch names can be checked right away; the remote has to wait for the closure because
  // looking it up takes a git run.
  if (auto bad = check_branch(*branch)) return unexpected(Failure(std::move(*bad)));
  if (auto bad = check_branch(*remote_branch)) return unexpected(Failure(std::move(*bad)));
  auto work = [branch = *branch, remote = *remote,
               remote_branch = *remote_branch](const Backend& b) -> Reply {
    if (auto bad = check_existing_remote(b, remote)) return unexpected(std::move(*bad));
    // `origin` and `main` give `origin/main`, the short name of the tracking branch.
    const std::string upstream = remote + "/" + remote_branch;
    auto done = b->set_upstream(branch, upstream);
    if (!done) return unexpected(git_error(done.error()));
    return json("Set upstream for " + branch + " \xE2\x86\x92 " + upstream);
  };
  return with_backend(pool, *repo, std::move(work));
}

}  // namespace

std::string redact_url_credentials(std::string_view text, std::string_view url) {
  std::string out(text);
  const auto scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    const auto start = scheme_end + 3;
    const auto authority_end = std::min(url.find('/', start), url.size());
    // The last `@` counts, so a password that itself contains one is covered whole: `u:p@q@host`
    // gives `u:p@q`.
    const auto at = url.substr(0, authority_end).rfind('@');
    // A bare user name ("git@") is no secret and may be a word of the message itself.
    const std::string userinfo =
        at != std::string_view::npos && at > start ? std::string(url.substr(start, at - start))
                                                   : std::string();
    // A colon means a password follows; without one, 16 characters or more are treated as a token.
    // So `git` (3 characters) stays readable and a 40-character token is masked. Empty user info
    // fails both tests, which matters because searching for an empty string below would match
    // forever.
    if (userinfo.find(':') != std::string::npos || userinfo.size() >= 16) {
      // The next search starts 3 characters on, just past the `***` written, so replaced text is
      // not searched again.
      for (auto pos = out.find(userinfo); pos != std::string::npos;
           pos = out.find(userinfo, pos + 3)) {
        out.replace(pos, userinfo.size(), "***");
      }
    }
  }
  return git::redact_secrets(out);
}

// The lambdas hold a plain pointer to the pool, so the pool must outlive the registered commands.
void register_remote_commands(Registry& registry, RepoPool& pool) {
  RepoPool* p = &pool;
  registry.add_async("get_remotes", [p](const Args& a) { return get_remotes(*p, a); });
  registry.add_async("get_remote_url", [p](const Args& a) { return get_remote_url(*p, a); });
  registry.add_async("set_remote_url", [p](const Args& a) { return set_remote_url(*p, a); });
  registry.add_async("add_remote", [p](const Args& a) { return add_remote(*p, a); });
  registry.add_async("remove_remote", [p](const Args& a) { return remove_remote(*p, a); });
  registry.add_async("rename_remote", [p](const Args& a) { return rename_remote(*p, a); });
  registry.add_async("remote_branch_exists", [](const Args& a) { return remote_branch_exists(a); });
  registry.add_async("set_upstream", [p](const Args& a) { return set_upstream(*p, a); });
}

void register_remote_commands(Registry& registry) {
  register_remote_commands(registry, repo_pool());
}

}  // namespace korvane::app::commands
