/*
 * Answers the local steps of the release wizard: the preview of the next versions, the list of
 * version files, and the bump that starts a release. The handlers go through the repository pool,
 * then call one of the helpers, which run the release core on the repository path and shape its
 * result as JSON. The preview and the file list only report, while the bump changes the repository
 * and so drops the cached status. What the bump returns is meant to be kept by the caller, since
 * the finish and rollback commands take the same values as arguments.
 */
#include "app/commands/release/release_local.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/release/project_version.hpp"
#include "core/release/release_push.hpp"
#include "core/release/version_bump.hpp"
#include "core/release/version_files.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

Answer release_preview(const std::string& repo) {
  auto preview = release::release_preview(repo);
  if (!preview) return unexpected(CommandError::from_service_error(std::move(preview).error()));
  // The names the finish, push and rollback will use, so the wizard shows the real ones.
  const release::ReleaseBranches branches = release::release_branches(repo);
  // nlohmann turns a braced list of pairs that each start with a string into an object, so
  // branches and versions come out as nested objects, not arrays.
  return json{{"branches",
               {{"develop", text::utf8_lossy(branches.develop)},
                {"production", text::utf8_lossy(branches.production)},
                {"releasePrefix", text::utf8_lossy(branches.release_prefix)}}},
              {"currentVersion", text::utf8_lossy(preview->current.version)},
              {"versionSource", preview->current.source},
              {"versions",
               {{"major", preview->next.major},
                {"minor", preview->next.minor},
                {"patch", preview->next.patch}}}};
}

json version_files(const std::string& repo) {
  json files = json::array();
  for (const release::VersionFile& f : release::detect_version_files(repo)) {
    json entry{{"file", text::utf8_lossy(f.file)}, {"type", f.type}};
    // Gives three cases: no currentVersion key when has_current is false, null when it is true but
    // no version was read, and the version text otherwise.
    if (f.has_current) {
      entry["currentVersion"] =
          f.current_version ? json(text::utf8_lossy(*f.current_version)) : json(nullptr);
    }
    files.push_back(std::move(entry));
  }
  return json{{"files", std::move(files)}};
}

Answer bump(const std::string& repo, const std::string& bump_type) {
  auto bumped = release::bump_version(repo, bump_type);
  // The branch may have moved even when a later step failed.
  invalidate_status_cache(repo);
  // The core's failure goes out as a git error here, whereas the preview reports a service error.
  if (!bumped) return unexpected(CommandError::from_git_error(bumped.error()));
  json files = json::array();
  for (const std::string& f : bumped->files_modified) files.push_back(text::utf8_lossy(f));
  // filesModified goes on to release_git_flow and release_rollback under the same name; the
  // rollback also takes releaseBranch, and newVersion as its version.
  return json{{"filesModified", std::move(files)},
              {"newVersion", bumped->new_version},
              {"previousVersion", text::utf8_lossy(bumped->previous_version)},
              {"releaseBranch", text::utf8_lossy(bumped->release_branch)}};
}

}  // namespace

void register_release_local_commands(Registry& registry) {
  register_release_local_commands(registry, repo_pool());
}

void register_release_local_commands(Registry& registry, RepoPool& pool) {
  // Captured by value in the handlers, which outlive this call; the pool itself must live as long
  // as they do.
  RepoPool* const pp = &pool;
  registry.add_async("get_release_preview", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const RepoPool::Backend&, const std::string& repo) {
      return release_preview(repo);
    });
  });
  // A folder without a repository, or one that is gone, is answered as such before the scan
  // would find no version files in it, or the bump would fail in git's words.
  registry.add_async("release_detect_version_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The return type is spelled out because version_files gives plain json, unlike the other two
    // helpers, which already return an Answer.
    return off_main_on_backend(*pp, *repo, [](const RepoPool::Backend&, const std::string& repo) -> Answer {
      return version_files(repo);
    });
  });
  registry.add_async("release_bump_version", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(bump_type, std::string, "bumpType");
    return off_main_on_backend(
        *pp, *repo,
        [bump_type = std::move(*bump_type)](const RepoPool::Backend&, const std::string& repo) {
          // The bump type is passed on as given, so release::bump_version decides which words it
          // accepts.
          return bump(repo, bump_type);
        });
  });
}

}  // namespace korvane::app::commands
