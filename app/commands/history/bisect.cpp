/*
 * Registers the commands that start, advance, end and list a git bisection. Each handler reads its
 * arguments and passes the work to off_main_on_backend, which supplies the backend and path of the
 * repository. Starting and marking both drop the cached status and then answer with the current
 * state, or for a mark that settles the search, with the culprit. Git errors travel back through
 * failure as command errors.
 */
#include "app/commands/history/bisect.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_backend.hpp"
#include "core/history/bisect.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

CommandError failure(const GitError& error) { return CommandError::from_git_error(error); }

// The texts go through utf8_lossy because nlohmann::json by default throws on invalid UTF-8 when
// it is dumped, and git does not force commit messages to be UTF-8. "done" is false here and true
// in culprit_json, which is how a reader tells the two answers apart.
json state_json(const bisect::State& state) {
  return json{{"currentHash", text::utf8_lossy(state.current_hash)},
              {"currentMessage", text::utf8_lossy(state.current_message)},
              {"currentShortHash", text::utf8_lossy(state.current_short_hash)},
              {"done", false},
              {"remaining", state.remaining},
              {"step", state.step}};
}

json culprit_json(const bisect::Culprit& culprit) {
  return json{{"culprit", culprit.hash},
              {"done", true},
              {"message", text::utf8_lossy(culprit.message)}};
}

Answer bisect_start(const Backend& backend, const std::string& repo, const std::string& bad,
                    const std::string& good) {
  // A bisection checks out other commits: not in the middle of another operation, and not
  // over a bisection already under way, whose verdicts a new start would silently drop.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  // Both names are resolved before anything is started, so an unknown one fails with the
  // repository still as it was. The bad commit goes first: if neither name resolves, the error is
  // about that one.
  auto bad_id = commit_resolve::resolve_commit(*backend, bad);
  if (!bad_id) return unexpected(failure(bad_id.error()));
  auto good_id = commit_resolve::resolve_commit(*backend, good);
  if (!good_id) return unexpected(failure(good_id.error()));
  auto started = bisect::start(*backend, *bad_id, *good_id);
  // Dropped before the result is checked, so a start that fails partway cannot leave an outdated
  // status in the cache either.
  invalidate_status_cache(repo);
  if (!started) return unexpected(failure(started.error()));
  return state_json(bisect::status(*backend));
}

// Records one verdict and answers what follows from it. There is no refuse_if_in_progress here,
// since the bisection being marked is itself an operation in progress.
Answer bisect_mark(const Backend& backend, const std::string& repo, bisect::Verdict verdict) {
  auto culprit = bisect::mark(*backend, verdict);
  invalidate_status_cache(repo);
  if (!culprit) return unexpected(failure(culprit.error()));
  // Two layers: the outer one holds git's error, already handled above, and the inner one is empty
  // while the search goes on. Only a filled inner value ends it with done set to true.
  if (*culprit) return culprit_json(**culprit);
  return state_json(bisect::status(*backend));
}

}  // namespace

void register_bisect_commands(Registry& registry) { register_bisect_commands(registry, repo_pool()); }

void register_bisect_commands(Registry& registry, RepoPool& pool) {
  // Each handler keeps a copy of this pointer, so all of them work on the same pool.
  RepoPool* const pp = &pool;
  registry.add_async("bisect_start", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(bad, std::string, "badCommit");
    KORVANE_ARG(good, std::string, "goodCommit");
    return off_main_on_backend(
        *pp, *repo,
        [bad = std::move(*bad), good = std::move(*good)](const Backend& backend,
                                                         const std::string& repo_path) {
          return bisect_start(backend, repo_path, bad, good);
        });
  });
  registry.add_async("bisect_mark", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(mark, std::string, "mark");
    // Any other word would be a different bisect subcommand (a viewer, a replay, a reset).
    const auto verdict = bisect::parse_verdict(*mark);
    // Checked before the pool is asked for a backend, so a refused word such as "reset" never
    // reaches the repository. The word is echoed through utf8_lossy because it comes straight from
    // the caller.
    if (!verdict) {
      return unexpected(CommandError::structured(
          ErrorCode::GitFailure,
          "Invalid bisect mark: " + text::utf8_lossy(*mark) + " (expected good, bad or skip)"));
    }
    return off_main_on_backend(*pp, *repo,
                               [verdict = *verdict](const Backend& backend,
                                                    const std::string& repo_path) {
                                 return bisect_mark(backend, repo_path, verdict);
                               });
  });
  registry.add_async("bisect_reset", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo,
                               [](const Backend& backend, const std::string& repo_path) -> Answer {
                                 auto out = bisect::reset(*backend);
                                 // As with a start, the status is dropped whether or not the reset
                                 // succeeded.
                                 invalidate_status_cache(repo_path);
                                 if (!out) return unexpected(failure(out.error()));
                                 return json(text::utf8_lossy(*out));
                               });
  });
  registry.add_async("bisect_log", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Only reads the recorded verdicts, so the cached status stays valid and is left alone.
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      auto entries = bisect::verdicts(*backend);
      if (!entries) return unexpected(failure(entries.error()));
      // Created as an array, so a log without verdicts answers {"entries": []} and not null, which
      // a default json value would give.
      json list = json::array();
      for (const auto& entry : *entries) list.push_back(text::utf8_lossy(entry));
      return json{{"entries", std::move(list)}};
    });
  });
}

}  // namespace korvane::app::commands
