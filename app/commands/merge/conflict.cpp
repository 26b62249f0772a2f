/*
 * Serves the conflict editor: it reports the operation under way, finishes or aborts it, reads and
 * resolves conflicted files, and keeps a saved merge state for a repository. The operation is
 * detected afresh from the repository for each state query and each finish, so the page does not
 * have to name it. Commands that change the work tree drop the cached status afterwards, on
 * success and on failure alike. Loading and saving the merge state first require the pool to find
 * the repository, whereas deleting it does not.
 */
#include "app/commands/merge/conflict.hpp"

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/merge/conflicts.hpp"
#include "core/merge/merge_ops.hpp"
#include "core/merge/merge_state.hpp"
#include "core/merge/operation_sides.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// Pairs an operation and a way to finish it with the text of the answer. The views do not own
// their text, so they must point at string literals or other storage that lasts.
struct FinishAnswer {
  std::string_view operation;
  merge_ops::Finish finish;
  std::string_view answer;
};

// The table also decides what can be finished: a pair without a row is refused. Bisect has a row
// for Abort and none for Continue. A tenth row will not compile until the array size is raised.
constexpr std::array<FinishAnswer, 9> kFinishAnswers = {{
    {"merge", merge_ops::Finish::Continue, "Merge completed"},
    {"revert", merge_ops::Finish::Continue, "Revert continued"},
    {"rebase", merge_ops::Finish::Continue, "Rebase continued"},
    {"cherry-pick", merge_ops::Finish::Continue, "Cherry-pick continued"},
    {"merge", merge_ops::Finish::Abort, "Merge aborted"},
    {"revert", merge_ops::Finish::Abort, "Revert aborted"},
    {"rebase", merge_ops::Finish::Abort, "Rebase aborted"},
    {"cherry-pick", merge_ops::Finish::Abort, "Cherry-pick aborted"},
    {"bisect", merge_ops::Finish::Abort, "Bisect ended"},
}};

// Both fields must match: "rebase" with Abort gives "Rebase aborted", while "bisect" with Continue
// gives nothing.
std::optional<std::string_view> finish_answer(std::string_view operation,
                                              merge_ops::Finish finish) {
  for (const auto& row : kFinishAnswers) {
    if (row.operation == operation && row.finish == finish) return row.answer;
  }
  return std::nullopt;
}

// Translates the reasons a rebase can stop for into the words sent to the page, where None yields
// no word. Without a default case a compiler can warn when a new reason is not handled, and the
// last return covers values outside the enum.
std::optional<std::string_view> rebase_stop_reason(GitErrorReason reason) {
  switch (reason) {
    case GitErrorReason::MergeCommitNotReplayable: return "mergeCommitNotReplayable";
    case GitErrorReason::RebaseTodoInvalid: return "todoError";
    case GitErrorReason::None: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Starts from the general git error and adds the reason when there is one, so other failures keep
// their ordinary form. It stands outside the unnamed namespace and can therefore be called from
// other sources.
CommandError continue_rebase_failure(const GitError& error) {
  CommandError failed = CommandError::from_git_error(error);
  if (const auto reason = rebase_stop_reason(error.reason())) {
    failed = std::move(failed).with_reason(*reason);
  }
  return failed;
}

namespace {

// Carries out both continue and abort. The closure detects the operation, looks up its answer,
// runs the step and returns the text that was looked up beforehand.
CommandResult finish_operation(RepoPool& pool, const std::string& repo_path,
                               merge_ops::Finish finish) {
  auto answer = off_main_on_backend(
      pool, repo_path,
      [finish](const Backend& backend, const std::string& repo) -> Expected<json, CommandError> {
        const auto op = detect_in_progress_op(repo);
        // The lookup also acts as the permission check: no operation and an unsupported pair both
        // leave said empty. Once past that check, op is known to hold a value, which the
        // dereferences below rely on.
        const auto said = op ? finish_answer(*op, finish) : std::nullopt;
        if (!said) {
          return unexpected(
              CommandError::structured(ErrorCode::InProgressOp, "No operation in progress"));
        }
        if (auto done = merge_ops::finish_operation(*backend, *op, finish); !done) {
          // The special reasons apply to continuing a rebase; aborting one, or finishing another
          // operation, gives the plain git error.
          if (*op == "rebase" && finish == merge_ops::Finish::Continue) {
            return unexpected(continue_rebase_failure(done.error()));
          }
          return unexpected(CommandError::from_git_error(done.error()));
        }
        return json(*said);
      });
  // This runs whatever the answer is, because a continue that stops at the next conflict has still
  // changed the work tree.
  invalidate_status_cache(repo_path);
  return answer;
}

// Gathers what the page needs to show an operation under way. With none, inProgressOp is null,
// both flags are false and the conflict list is empty.
json operation_state(const std::string& repo_path) {
  const auto op = detect_in_progress_op(repo_path);
  // The conflict list is asked for during operations other than a bisect; otherwise an empty array
  // stands in and that query is saved.
  const bool asks_git = op && *op != "bisect";
  return json{{"conflicts", asks_git ? get_conflict_list(repo_path) : json::array()},
              {"inMerge", op == "merge"},
              {"inProgressOp", op ? json(*op) : json(nullptr)},
              {"inRebase", op == "rebase"}};
}

// A missing value becomes null and not an empty string, so the page can tell the two apart.
json optional_text(const std::optional<std::string>& value) {
  return value ? json(text::utf8_lossy(*value)) : json(nullptr);
}

// The names on each side of the operation under way, for the merge editor's header.
json operation_sides(const std::string& repo_path) {
  const auto op = detect_in_progress_op(repo_path);
  // Without an operation the sides stay unset, and so all four fields of the answer are null.
  const auto sides = op ? merge_ops::operation_sides(repo_path, *op) : merge_ops::OperationSides{};
  return json{{"incoming", optional_text(sides.incoming)},
              {"incomingSubject", optional_text(sides.incoming_subject)},
              {"operation", op ? json(*op) : json(nullptr)},
              {"target", optional_text(sides.target)}};
}

// Reads the base, ours and theirs versions with the work tree's copy, and judges whether they can
// be merged as text.
Expected<json, CommandError> conflict_versions(const std::string& repo_path,
                                               const std::string& file) {
  auto versions = conflicts::read_versions(repo_path, file);
  if (!versions) return unexpected(CommandError::from_git_error(versions.error()));
  // The work tree may hold no such file, so its presence is tested before its content. A missing
  // copy does not prevent a text merge, but a present one that is not mergeable text does.
  const bool working_text = versions->working && conflicts::is_mergeable_text(*versions->working);
  // A file too large to read answers as one that is not text: the page offers only its sides.
  const bool mergeable = !versions->too_large && conflicts::is_mergeable_text(versions->base) &&
                         conflicts::is_mergeable_text(versions->ours) &&
                         conflicts::is_mergeable_text(versions->theirs) &&
                         (!versions->working || working_text);
  // The has flags say which stages exist, which an empty text alone would not show. The working
  // copy is moved out here, so the checks on it must come earlier; it is sent if it passed as
  // text, and otherwise the field is empty.
  return json{{"base", text::utf8_lossy(versions->base)},
              {"hasBase", versions->stages.base},
              {"hasOurs", versions->stages.ours},
              {"hasTheirs", versions->stages.theirs},
              {"ours", text::utf8_lossy(versions->ours)},
              {"textMergeable", mergeable},
              {"theirs", text::utf8_lossy(versions->theirs)},
              {"working", working_text ? std::move(*versions->working) : std::string()}};
}

// Turns the caller's word into a resolution before git is involved, so an unknown word changes
// nothing.
Expected<json, CommandError> resolve(const Backend& backend, const std::string& file,
                                     const std::string& resolution) {
  const auto how = conflicts::resolution_named(resolution);
  if (!how) return unexpected(internal("Unknown resolution: " + resolution));
  if (auto done = conflicts::resolve(*backend, file, *how); !done) {
    return unexpected(CommandError::from_git_error(done.error()));
  }
  return json("Resolved " + file);
}

// Takes the finished content from the editor, where resolve takes a named choice instead; both
// answer with the same text.
Expected<json, CommandError> write_resolved(const Backend& backend, const std::string& file,
                                            const std::string& content) {
  if (auto done = conflicts::write_resolved(*backend, file, content); !done) {
    return unexpected(CommandError::from_git_error(done.error()));
  }
  return json("Resolved " + file);
}

// There are three outcomes: a load error, null when nothing was saved, and otherwise the saved
// state itself.
CommandResult load_merge_state(const std::string& repo_path) {
  auto saved = merge_state::load(repo_path);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  if (!*saved) return json(nullptr);
  // The first star opens the expected result and the second the optional inside it, both tested
  // above.
  return std::move(**saved);
}

// Converts the state to text before saving, so a state that cannot be written leaves an earlier
// one as it was.
CommandResult save_merge_state(const std::string& repo_path, const json& state) {
  std::string text;
  try {
    // Objects keep their keys sorted, so every depth is written in alphabetical order.
    text = state.dump(2);
  } catch (const json::exception& e) {
    // For example, dump throws when a string in the state is not valid UTF-8; catching it here
    // turns that into an ordinary command error.
    return unexpected(internal(std::string("Failed to serialize merge state: ") + e.what()));
  }
  auto saved = merge_state::save(repo_path, text);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  return json(nullptr);
}

// An error from the removal is passed on; any other outcome answers null.
CommandResult delete_merge_state(const std::string& repo_path) {
  auto removed = merge_state::remove(repo_path);
  if (!removed) return unexpected(CommandError::from_service_error(std::move(removed).error()));
  return json(nullptr);
}

}  // namespace

void register_conflict_commands(Registry& registry) {
  register_conflict_commands(registry, repo_pool());
}

// Handlers that need the pool copy this pointer, so they all share the pool passed in.
void register_conflict_commands(Registry& registry, RepoPool& pool) {
  RepoPool* p = &pool;

  // These three read files and git runs of their own, but go through the pool first: in a
  // folder without a repository they would otherwise answer "nothing in progress" or an
  // empty conflict list, as if the folder were a clean repository.
  registry.add_async("check_operation_state", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(
        *p, *repo, [](const Backend&, const std::string& repo) -> Expected<json, CommandError> {
          return operation_state(repo);
        });
  });
  registry.add_async("get_operation_sides", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Through the pool: a folder without a repository answers as one.
    return off_main_on_backend(
        *p, *repo, [](const Backend&, const std::string& repo) -> Expected<json, CommandError> {
          return operation_sides(repo);
        });
  });
  // This and abort_operation differ in the Finish value alone; the operation itself is detected
  // during the run.
  registry.add_async("continue_operation", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return finish_operation(*p, *repo, merge_ops::Finish::Continue);
  });
  registry.add_async("abort_operation", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return finish_operation(*p, *repo, merge_ops::Finish::Abort);
  });

  // Gives the same list that check_operation_state includes, but without first looking for an
  // operation.
  registry.add_async("get_conflict_files", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(
        *p, *repo, [](const Backend&, const std::string& repo) -> Expected<json, CommandError> {
          return get_conflict_list(repo);
        });
  });
  registry.add_async("get_conflict_versions", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    return off_main_on_backend(*p, *repo,
                               [file = *file](const Backend&, const std::string& repo) {
                                 return conflict_versions(repo, file);
                               });
  });
  registry.add_async("resolve_conflict", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    KORVANE_ARG(resolution, std::string, "resolution");
    // The backend is fetched here and not through off_main_on_backend. If that fails, the handler
    // returns before resolving anything or dropping the cache.
    auto backend = p->get(*repo);
    if (!backend) return unexpected(std::move(backend).error());
    auto answer = off_main_cmd([backend = *backend, file = *file, resolution = *resolution] {
      return resolve(backend, file, resolution);
    });
    // Dropped after the work has finished, so that a status cached during it does not remain; this
    // applies to a failed resolve too.
    invalidate_status_cache(*repo);
    return answer;
  });
  registry.add_async("write_resolved", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    KORVANE_ARG(content, std::string, "content");
    auto backend = p->get(*repo);
    if (!backend) return unexpected(std::move(backend).error());
    // The content can be a whole file, so it is moved into the closure and not copied; it must not
    // be read in the handler afterwards.
    auto answer = off_main_cmd(
        [backend = *backend, file = *file, content = std::move(*content)] {
          return write_resolved(backend, file, content);
        });
    invalidate_status_cache(*repo);
    return answer;
  });

  // The kept state belongs to a repository's merge: none is kept or read for a folder
  // without one. Deleting it needs none, so a repository gone since still has its state go.
  registry.add_async("load_merge_state", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The lookup serves as a test that the repository exists, and its backend is not used further.
    if (auto backend = p->get(*repo); !backend) return unexpected(std::move(backend).error());
    return load_merge_state(*repo);
  });
  registry.add_async("save_merge_state", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The state is accepted as any JSON value and stored without a look at its fields here.
    KORVANE_ARG(state, json, "state");
    if (auto backend = p->get(*repo); !backend) return unexpected(std::move(backend).error());
    return save_merge_state(*repo, *state);
  });
  // This handler captures no pool, so it cannot fail on a repository lookup.
  registry.add_async("delete_merge_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return delete_merge_state(*repo);
  });
}

}  // namespace korvane::app::commands
