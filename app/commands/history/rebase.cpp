/*
 * Runs an interactive rebase for the page and answers with git's output or with the conflict it
 * stopped on. The handler checks and gathers the arguments into one request, then passes it to
 * blocking work on the repository's backend. There a rebase is refused while another operation is
 * in progress, and the cached status is dropped once the run returns, whatever its outcome.
 */
#include "app/commands/history/rebase.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/merge/stopped_operation.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/history/interactive_rebase.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// Takes the request by value because it fills in the temporary directory before the run.
Answer interactive_rebase(const Backend& backend, const std::string& repo,
                          interactive_rebase::Request request) {
  // Comes first, so a refused call neither starts git nor drops the cached status.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  std::error_code ec;
  request.temp_root = fs::temp_directory_path(ec);
  if (ec) {
    return unexpected(CommandError::structured(
        ErrorCode::Internal, "Failed to write rebase todo: " + ec.message()));
  }
  auto out = interactive_rebase::run(*backend, request);
  // Done before the result is looked at: a rebase that fails halfway may already have moved HEAD
  // or changed files.
  invalidate_status_cache(repo);
  if (!out) {
    // Stopping on a conflict also arrives as a failure, so the repository's state decides between
    // a conflict answer and the plain git error.
    return conflict_if_stopped(repo, ConflictOperation::Rebase,
                               CommandError::from_git_error(out.error()));
  }
  // Git's output need not be valid UTF-8, which JSON text must be.
  return json{{"message", text::utf8_lossy(*out)}, {"success", true}};
}

}  // namespace

void register_rebase_commands(Registry& registry) { register_rebase_commands(registry, repo_pool()); }

void register_rebase_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("interactive_rebase", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(onto, std::string, "onto");
    KORVANE_ARG(instructions, std::vector<std::string>, "instructions");
    // New messages of reworded commits: {id as written in its reword line: message}.
    auto messages = args.optional<json>("messages");
    // Without messages the request's map simply stays empty.
    if (!messages) return unexpected(messages.error());
    interactive_rebase::Request request;
    if (*messages) {
      const json& given = **messages;
      // Checked by hand because the argument is read as raw JSON, which accepts any type.
      if (!given.is_object()) {
        return unexpected(args.refuse("messages", "invalid type: " + describe_found(given) +
                                                      ", expected a map of strings"));
      }
      for (const auto& [id, message] : given.items()) {
        // One value of the wrong type refuses the whole call before anything runs.
        if (!message.is_string()) {
          return unexpected(args.refuse("messages", "invalid type: " + describe_found(message) +
                                                        ", expected a string"));
        }
        request.messages.emplace(id, message.get<std::string>());
      }
    }
    request.onto = std::move(*onto);
    request.instructions = std::move(*instructions);
    return off_main_on_backend(
        *pp, *repo,
        [request = std::move(request)](const Backend& backend, const std::string& repo_path) {
          // The captured request is const in this lambda, so the call gets a copy.
          return interactive_rebase(backend, repo_path, request);
        });
  });
}

}  // namespace korvane::app::commands
