#include "app/commands/branches/remotes.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/branches/remote_refusal.hpp"
#include "app/commands/shared.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/branches/push_lease.hpp"
#include "core/branches/remotes.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// The same error with its message passed through `redact`: the text a failed git run
// answers may repeat the URL it was given, credentials included.
template <class Redact>
CommandError redacted(const CommandError& e, Redact redact) {
  std::string message = redact(e.message());
  if (message == e.message()) return e;
  if (e.details()) {
    return CommandError::structured(e.code(), std::move(message), e.operation(), *e.details());
  }
  return CommandError::structured(e.code(), std::move(message), e.operation());
}

CommandError git_error(const GitError& e, std::string_view url = {}) {
  return redacted(CommandError::from_git_error(e),
                  [url](const std::string& m) { return redact_url_credentials(m, url); });
}

using Reply = Expected<json, CommandError>;
using Work = std::function<Reply(const GitBackend&)>;

// Gets the repository's backend and runs `work` off the task thread.
CommandResult with_backend(RepoPool& pool, const std::string& repo_path, Work work) {
  return off_main_on_backend(
      pool, repo_path,
      [work = std::move(work)](const Backend& backend, const std::string&) {
        return work(*backend);
      });
}

// A refusal or a failed run, then the success answer.
Reply done(const GitResult<void>& r, json answer, std::string_view url = {}) {
  if (!r) return unexpected(git_error(r.error(), url));
  return answer;
}

CommandResult get_remotes(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  return with_backend(pool, *repo, [](const GitBackend& b) -> Reply {
    auto listed = remotes::list_with_branches(b);
    if (!listed) return unexpected(git_error(listed.error()));
    json rows = json::array();
    for (auto& row : *listed) {
      rows.push_back(json{{"branches", std::move(row.branches)}, {"name", std::move(row.name)}});
    }
    return rows;
  });
}

CommandResult get_remote_url(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  return with_backend(pool, *repo, [name = *name](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, name); !known) {
      return unexpected(git_error(known.error()));
    }
    auto url = remotes::get_url(b, name);
    if (!url) return unexpected(git_error(url.error()));
    // The page shows the address (for editing, among others) and may log it: a password or
    // token in it goes out as "***", which set_remote_url puts back.
    return json(git::redact_secrets(*url));
  });
}

// The address to store for an edit of `name`'s address: one the page got from
// get_remote_url still carries "***" for the credentials, which stand for the stored ones.
Expected<std::string, CommandError> address_meant(const GitBackend& b, const std::string& name,
                                                  const std::string& edited) {
  if (edited.find("***@") == std::string::npos) return edited;
  auto stored = remotes::get_url(b, name);
  if (!stored) return unexpected(git_error(stored.error()));
  auto meant = git::restore_masked_userinfo(edited, *stored);
  if (!meant) {
    return unexpected(git_error(GitError::described(
        GitErrorKind::Other,
        "Invalid remote URL: \"***\" stands for the hidden credentials of the same host; "
        "enter the password or token itself")));
  }
  return std::move(*meant);
}

CommandResult set_remote_url(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  KORVANE_ARG(url, std::string, "url");
  auto work = [repo = *repo, name = *name, edited = *url](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, name); !known) {
      return unexpected(git_error(known.error()));
    }
    auto url = address_meant(b, name, edited);
    if (!url) return unexpected(std::move(url).error());
    if (auto bad = remotes::check_url(*url); !bad) return unexpected(git_error(bad.error()));
    auto set = remotes::set_url(b, name, *url);
    if (set) forget_remote_listings(repo);
    return done(set, "Remote " + name + " URL updated", *url);
  };
  return with_backend(pool, *repo, std::move(work));
}

CommandResult add_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  KORVANE_ARG(url, std::string, "url");
  KORVANE_ARG(fetch_after, bool, "fetchAfter");
  auto work = [repo = *repo, name = *name, url = *url,
               fetch = *fetch_after](const GitBackend& b) -> Reply {
    if (auto bad = remotes::check_name(name); !bad) return unexpected(git_error(bad.error()));
    if (auto bad = remotes::check_url(url); !bad) return unexpected(git_error(bad.error()));
    if (auto added = remotes::add(b, name, url); !added) {
      return unexpected(git_error(added.error(), url));
    }
    // A listing kept under this name may belong to an earlier remote.
    forget_remote_listings(repo);
    // A failed fetch leaves the new remote configured.
    if (fetch) return done(remotes::fetch(b, name), "Remote " + name + " added", url);
    return json("Remote " + name + " added");
  };
  return with_backend(pool, *repo, std::move(work));
}

CommandResult remove_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(name, std::string, "name");
  return with_backend(pool, *repo, [repo = *repo, name = *name](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, name); !known) {
      return unexpected(git_error(known.error()));
    }
    auto removed = remotes::remove(b, name);
    if (removed) forget_remote_listings(repo);
    return done(removed, "Remote " + name + " removed");
  });
}

CommandResult rename_remote(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(old_name, std::string, "oldName");
  KORVANE_ARG(new_name, std::string, "newName");
  auto work = [repo = *repo, from = *old_name, to = *new_name](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, from); !known) {
      return unexpected(git_error(known.error()));
    }
    if (auto bad = remotes::check_name(to); !bad) return unexpected(git_error(bad.error()));
    auto renamed = remotes::rename(b, from, to);
    if (renamed) forget_remote_listings(repo);
    return done(renamed, "Remote renamed from " + from + " to " + to);
  };
  return with_backend(pool, *repo, std::move(work));
}

CommandResult remote_branch_exists(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(remote, std::string, "remote");
  KORVANE_ARG(branch, std::string, "branch");
  if (auto bad = remotes::check_name(*remote); !bad) return unexpected(Failure(git_error(bad.error())));
  if (auto bad = remotes::check_branch(*branch); !bad) {
    return unexpected(Failure(git_error(bad.error())));
  }
  // "false" only when the remote answered without the branch: an unknown remote or one that
  // could not be asked is a failure of its own, so the page never reads "could not ask" as "no".
  return with_backend(pool, *repo, [remote = *remote, branch = *branch](const GitBackend& b) -> Reply {
    auto has = remotes::has_branch(b, remote, branch);
    if (!has) return unexpected(git_error(has.error()));
    return json(*has);
  });
}

// Deletes a branch on a remote only where nothing is lost: unforced, when some local branch
// contains the tip the remote holds now; forced (the user confirmed), whatever it holds, but
// still only while it holds the tip the user saw (`expectedTip`, else the remote-tracking
// branch). Either way the remote refuses the deletion if the branch moved in between.
CommandResult delete_remote_branch(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(remote, std::string, "remote");
  KORVANE_ARG(branch, std::string, "branch");
  KORVANE_ARG(force, bool, "force");
  auto expected = args.optional<std::string>("expectedTip");
  if (!expected) return unexpected(expected.error());
  if (auto bad = remotes::check_branch(*branch); !bad) {
    return unexpected(Failure(git_error(bad.error())));
  }
  auto work = [repo = *repo, remote = *remote, branch = *branch, force = *force,
               expected = *expected](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, remote); !known) {
      return unexpected(git_error(known.error()));
    }
    const std::string shown = remote + "/" + branch;
    const std::string failed_head = "Failed to delete remote branch '" + shown + "': ";
    const std::string refused_head = "Remote branch '" + shown + "' was not deleted";
    constexpr const char* kOp = "delete-remote-branch";
    std::optional<std::string> tip;
    if (force && expected) {
      auto seen = push_lease::known_tip(repo, remote, branch, *expected, std::nullopt);
      if (!seen) return unexpected(git_error(seen.error()));
      tip = seen->tip;
    } else if (force) {
      auto tracked = push_lease::tracked_tip(b, remote, branch);
      if (!tracked) return unexpected(git_error(tracked.error()));
      tip = std::move(*tracked);
    }
    if (!tip) {
      auto now = push_lease::remote_tip(repo, remote, branch, std::nullopt);
      if (!now) {
        const CommandError e = git_error(now.error());
        return unexpected(CommandError::structured(e.code(), failed_head + e.message(), kOp));
      }
      if (!now->tip) {
        return unexpected(CommandError::structured(ErrorCode::BranchNotFound,
                                                   failed_head + remote + " has no branch '" +
                                                       branch + "'",
                                                   kOp, json{{"branch", shown}}));
      }
      // Forced without a tip the user saw (never fetched), what it holds is shown first; a
      // confirmation then names the tip.
      if (!now->contained()) {
        return unexpected(remote_commits_refused(refused_head, *now, std::nullopt, kOp));
      }
      tip = now->tip;
    }
    auto deleted = remotes::delete_branch(b, remote, branch, *tip);
    if (!deleted) {
      if (auto refused = moved_meanwhile(repo, deleted.error(), refused_head, remote, branch,
                                         std::nullopt, kOp)) {
        return unexpected(std::move(*refused));
      }
      return unexpected(CommandError::git_failure(failed_head + deleted.error().message(), kOp));
    }
    return json{{"deleted", std::move(deleted->deleted)},
                {"unsetUpstream", std::move(deleted->unset_upstream)}};
  };
  return with_backend(pool, *repo, std::move(work));
}

CommandResult set_upstream(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(branch, std::string, "branch");
  KORVANE_ARG(remote, std::string, "remote");
  KORVANE_ARG(remote_branch, std::string, "remoteBranch");
  if (auto bad = remotes::check_branch(*branch); !bad) {
    return unexpected(Failure(git_error(bad.error())));
  }
  if (auto bad = remotes::check_branch(*remote_branch); !bad) {
    return unexpected(Failure(git_error(bad.error())));
  }
  auto work = [branch = *branch, remote = *remote,
               remote_branch = *remote_branch](const GitBackend& b) -> Reply {
    if (auto known = remotes::check_listed(b, remote); !known) {
      return unexpected(git_error(known.error()));
    }
    const std::string upstream = remote + "/" + remote_branch;
    // Both ends must be there: the local branch, and the remote-tracking branch a fetch made.
    if (auto found = commit_resolve::resolve_local_branch(b, branch); !found) {
      return unexpected(git_error(found.error()));
    }
    if (auto tracked = commit_resolve::resolve_commit(b, "refs/remotes/" + upstream); !tracked) {
      const bool missing = tracked.error().kind() == GitErrorKind::BranchNotFound;
      return unexpected(git_error(missing ? GitError::branch_not_found(upstream) : tracked.error()));
    }
    if (auto set = b.set_upstream(branch, upstream); !set) {
      return unexpected(git_error(set.error()));
    }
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
    const auto at = url.substr(0, authority_end).rfind('@');
    // A bare user name ("git@") is no secret and may be a word of the message itself.
    const std::string userinfo =
        at != std::string_view::npos && at > start ? std::string(url.substr(start, at - start))
                                                   : std::string();
    if (userinfo.find(':') != std::string::npos || userinfo.size() >= 16) {
      for (auto pos = out.find(userinfo); pos != std::string::npos;
           pos = out.find(userinfo, pos + 3)) {
        out.replace(pos, userinfo.size(), "***");
      }
    }
  }
  return git::redact_secrets(out);
}

void register_remote_commands(Registry& registry, RepoPool& pool) {
  RepoPool* p = &pool;
  registry.add_async("get_remotes", [p](const Args& a) { return get_remotes(*p, a); });
  registry.add_async("get_remote_url", [p](const Args& a) { return get_remote_url(*p, a); });
  registry.add_async("set_remote_url", [p](const Args& a) { return set_remote_url(*p, a); });
  registry.add_async("add_remote", [p](const Args& a) { return add_remote(*p, a); });
  registry.add_async("remove_remote", [p](const Args& a) { return remove_remote(*p, a); });
  registry.add_async("rename_remote", [p](const Args& a) { return rename_remote(*p, a); });
  registry.add_async("remote_branch_exists",
                     [p](const Args& a) { return remote_branch_exists(*p, a); });
  registry.add_async("delete_remote_branch",
                     [p](const Args& a) { return delete_remote_branch(*p, a); });
  registry.add_async("set_upstream", [p](const Args& a) { return set_upstream(*p, a); });
}

void register_remote_commands(Registry& registry) {
  register_remote_commands(registry, repo_pool());
}

}  // namespace korvane::app::commands
