/*
 * Runs git-lfs work for a repository and turns the outcome into JSON answers. Fetch, pull and push
 * share one path that emits progress events while the transfer runs and a completion event once it
 * has succeeded. Set-up, pruning, the smudge switch and tracking go through the backend instead,
 * and their failures are mapped as service errors. Tracking and untracking are one handler
 * registered twice, and both answer with the pattern list read again after the change.
 */
#include "app/commands/worktree/lfs_ops.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/branches/remotes.hpp"
#include "core/git/git_backend.hpp"
#include "core/worktree/lfs.hpp"
#include "core/worktree/lfs_transfer.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// --- transfers -------------------------------------------------------------------------

CommandError transfer_error(const lfs::TransferFailure& failure) {
  // Only a failure at the Failed stage carries its kind to the page, packed as JSON text inside
  // the message. A failure at another stage goes out as its bare message, so a reader of the
  // message must cope with both forms.
  if (failure.stage != lfs::TransferFailure::Stage::Failed) return internal(failure.message);
  // The page reads the class out of the message.
  const json body = json::object({{"kind", lfs::to_string(failure.kind)},
                                  {"message", failure.message}});
  return internal(body.dump());
}

// Blocks until the transfer ends, emitting `lfs-progress` from the callback on the way.
// `operation` is only the label in the completion event; what runs is decided by `command`.
Answer transfer(const std::string& repo, const lfs::Transfer& command, const char* operation) {
  auto ran = lfs::run_transfer(repo, command, [](const lfs::LfsProgress& p) {
    emit("lfs-progress", json{{"current", p.current},
                              {"percent", p.percent},
                              {"phase", p.phase},
                              {"total", p.total}});
  });
  // Returns before `lfs-complete`, so a failed transfer sends no completion event and shows only
  // in the command's answer.
  if (!ran) return unexpected(transfer_error(ran.error()));
  emit("lfs-complete", json{{"operation", operation}});
  return json{{"output", std::string(text::trim(*ran))}};
}

// --- set-up and tracking -----------------------------------------------------------------

json tracked_patterns(const std::string& repo) {
  // An explicit array, so a repository without patterns answers [] and not null.
  json rows = json::array();
  for (const auto& pattern : lfs::detect_lfs(repo).patterns) {
    rows.push_back(json{{"glob", pattern.glob}});
  }
  return rows;
}

// The first key depends on the direction: with `track` true the answer holds `patternsAdded`,
// otherwise `patternsRemoved`. It repeats the patterns asked for, while `trackedPatterns` is
// detected afresh after the change and shows what is in force now. A failed change returns before
// that second look.
Answer change_tracking(const Backend& backend, const std::string& repo,
                       const std::vector<std::string>& patterns, bool track) {
  if (auto changed = lfs::change_tracking(*backend, patterns, track); !changed) {
    return unexpected(CommandError::from_service_error(std::move(changed).error()));
  }
  return json{{track ? "patternsAdded" : "patternsRemoved", patterns},
              {"trackedPatterns", tracked_patterns(repo)}};
}

json info_json(const lfs::LfsInfo& info) {
  return json{{"downloadedFiles", info.downloaded_files},
              {"localCacheBytes", info.local_cache_bytes},
              {"missingFiles", info.missing_files},
              {"smudgeFilterEnabled", info.smudge_filter_enabled},
              {"totalTrackedFiles", info.total_tracked_files},
              {"trackedPatterns", info.tracked_patterns}};
}

}  // namespace

void register_lfs_ops_commands(Registry& registry) {
  register_lfs_ops_commands(registry, repo_pool());
}

void register_lfs_ops_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;

  // Every command here goes through the pool first: git-lfs in a folder without a
  // repository reports in its own words, and the info would read as "nothing tracked".
  registry.add_async("lfs_fetch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The work takes the path handed to it by the pool helper, which hides the argument of the
    // same name outside.
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) {
      return transfer(repo, lfs::fetch_args(), "fetch");
    });
  });
  registry.add_async("lfs_pull", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto include = args.optional<std::vector<std::string>>("include");
    if (!include) return unexpected(include.error());
    // A missing `include` becomes an empty list, so `pull_args` sees no difference between the
    // two.
    return off_main_on_backend(
        *pp, *repo,
        [include = include->value_or(std::vector<std::string>{})](const Backend&,
                                                                   const std::string& repo) {
          return transfer(repo, lfs::pull_args(include), "pull");
        });
  });
  registry.add_async("lfs_push", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(remote, std::string, "remote");
    return off_main_on_backend(*pp, *repo, [remote = std::move(*remote)](
                                               const Backend& backend, const std::string& path) -> Answer {
      // A remote that is not there is answered like every missing name, before git-lfs runs.
      if (auto known = remotes::check_listed(*backend, remote); !known) {
        return unexpected(CommandError::from_git_error(known.error()));
      }
      // Building the arguments can itself be refused, with the same failure type as a transfer, so
      // both refusals pass through `transfer_error`.
      auto push = lfs::push_args(remote);
      if (!push) return unexpected(transfer_error(push.error()));
      return transfer(path, *push, "push");
    });
  });

  registry.add_async("lfs_init", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      if (auto ran = lfs::install_lfs(*backend); !ran) {
        return unexpected(CommandError::from_service_error(std::move(ran).error()));
      }
      // The output of the installation isn't passed on; reaching this line is the whole result.
      return json{{"initialized", true}};
    });
  });
  registry.add_async("lfs_info", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) -> Answer {
      // Reading the info has no error branch of its own, so a bad repository has to be caught by
      // the pool before this runs.
      return info_json(lfs::get_lfs_info(repo));
    });
  });
  registry.add_async("lfs_prune", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      auto ran = lfs::prune_lfs(*backend);
      if (!ran) return unexpected(CommandError::from_service_error(std::move(ran).error()));
      // Sent as it came, unlike the output of a transfer, which is trimmed.
      return json{{"output", *ran}};
    });
  });
  registry.add_async("lfs_set_smudge", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(enabled, bool, "enabled");
    return off_main_on_backend(
        *pp, *repo, [enabled = *enabled](const Backend& backend, const std::string&) -> Answer {
          if (auto ran = lfs::set_smudge_filter(*backend, enabled); !ran) {
            return unexpected(CommandError::from_service_error(std::move(ran).error()));
          }
          // Repeats the requested value; the setting isn't read back.
          return json{{"enabled", enabled}};
        });
  });
  // One handler serves both names: the pass with true registers `lfs_track`, the one with false
  // `lfs_untrack`. `track` is captured by value because the loop variable is gone when the handler
  // is called.
  for (const bool track : {true, false}) {
    registry.add_async(track ? "lfs_track" : "lfs_untrack",
                       [pp, track](const Args& args) -> CommandResult {
                         KORVANE_ARG(repo, std::string, "repoPath");
                         KORVANE_ARG(patterns, std::vector<std::string>, "patterns");
                         return off_main_on_backend(
                             *pp, *repo,
                             [patterns = std::move(*patterns), track](
                                 const Backend& backend, const std::string& repo_path) {
                               return change_tracking(backend, repo_path, patterns, track);
                             });
                       });
  }
}

}  // namespace korvane::app::commands
