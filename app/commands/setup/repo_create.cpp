/*
 * Creates repositories, hands out the install id and resolves paths inside a repository. Creation
 * gathers its options into one request and maps a failure to the matching command error through
 * `init_error`. Resolving a path first asks the pool for the repository, so only a folder that
 * passes that step has its path looked at.
 */
#include "app/commands/setup/repo_create.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/settings/install_id.hpp"
#include "core/setup/repo_create.hpp"
#include "core/worktree/resolve_path.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// Turns the kind of a failure into the error the page sees. The service kind leaves the switch, so
// the return at the end also serves as the function's last exit.
CommandError init_error(const repo_create::InitFailure& failure) {
  using Kind = repo_create::InitFailure::Kind;
  switch (failure.kind) {
    case Kind::NotADirectory: return CommandError::repo_not_found(failure.message);
    // `git` is dereferenced without a test: a failure of this kind must carry its git error.
    case Kind::Git: return CommandError::from_git_error(*failure.git);
    case Kind::Service: break;
  }
  return CommandError::from_service_error(failure.service);
}

}  // namespace

void register_repo_create_commands(Registry& registry) {
  register_repo_create_commands(registry, repo_pool());
}

void register_repo_create_commands(Registry& registry, RepoPool& pool) {
  // The `resolve_path` handler keeps this pointer, so the pool must outlive the registered
  // commands.
  RepoPool* const pp = &pool;
  registry.add_async("init_repository", [](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    KORVANE_ARG(create_dir, bool, "createDir");
    KORVANE_ARG(readme, bool, "readme");
    auto gitignore = args.optional<std::string>("gitignoreTemplate");
    if (!gitignore) return unexpected(gitignore.error());
    KORVANE_ARG(korvanerc, bool, "korvanerc");
    KORVANE_ARG(initial_commit, bool, "initialCommit");
    auto remote_url = args.optional<std::string>("remoteUrl");
    if (!remote_url) return unexpected(remote_url.error());

    repo_create::InitRequest request;
    request.path = std::move(*path);
    request.create_dir = *create_dir;
    request.readme = *readme;
    request.gitignore_template = std::move(*gitignore);
    request.korvanerc = *korvanerc;
    request.initial_commit = *initial_commit;
    request.remote_url = std::move(*remote_url);
    // Work and error mapping both run inside the lambda, which owns the request. The template
    // fetcher is passed in as a function, so `init_repository` can be given another one.
    return off_main_cmd([request = std::move(request)]() -> Answer {
      auto made = repo_create::init_repository(request, repo_create::fetch_gitignore_template);
      if (!made) return unexpected(init_error(made.error()));
      return json(std::move(*made));
    });
  });

  registry.add_async("get_install_id", [](const Args&) -> CommandResult {
    return off_main_cmd([]() -> Answer {
      auto id = install_id::get(install_id::home());
      if (!id) return unexpected(CommandError::from_service_error(std::move(id).error()));
      return json(std::move(*id));
    });
  });

  // The answer is only looked at, never opened here: a caller that reads or opens the path
  // must keep it inside the repository itself. A path below a folder without a repository,
  // or one that is gone, is answered as that folder's failure, not as a path that does not
  // exist yet.
  registry.add_async("resolve_path", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(relative, std::string, "relativePath");
    // Only the success of this lookup counts; the backend itself is not used further. It must come
    // before the next line, which moves `repo` away.
    if (auto backend = pp->get(*repo); !backend) return unexpected(std::move(backend).error());
    return off_main_cmd([repo = std::move(*repo), relative = std::move(*relative)]() -> Answer {
      const auto resolved = paths::resolve(repo, relative);
      // A path that does not exist is a normal answer with `exists` false. The native path may
      // hold bytes that are not UTF-8, so it is converted with replacement before it goes into
      // json.
      return json{{"exists", resolved.exists}, {"path", text::utf8_lossy(resolved.path.native())}};
    });
  });
}

}  // namespace korvane::app::commands
