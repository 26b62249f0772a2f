#include "app/commands/release/release_github.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/release/release_github.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;  // keys come out sorted, as the wizard reads them
using Answer = Expected<json, CommandError>;
using Backend = RepoPool::Backend;

// GitHub answers a handful of versions at a time; the wizard asks about three.
constexpr std::size_t kReleaseLookupsAtOnce = 8;

json strings(const std::vector<std::string>& texts) {
  json out = json::array();
  for (const std::string& t : texts) out.push_back(text::utf8_lossy(t));
  return out;
}

// The versions that conflict, each with its conflicts; and under "unchecked", only when a
// probe failed, the versions whose probes could not answer with the reasons. A version
// literally named "unchecked" keeps its conflicts under that key.
json report_json(const release::ConflictReport& report) {
  json out = json::object();
  for (const auto& [version, conflicts] : report.conflicts) out[version] = strings(conflicts);
  if (!report.unchecked.empty() && !out.contains("unchecked")) {
    json unchecked = json::object();
    for (const auto& [version, reasons] : report.unchecked) unchecked[version] = strings(reasons);
    out["unchecked"] = std::move(unchecked);
  }
  return out;
}

void run_lookups(std::size_t count, const std::function<void(std::size_t)>& body) {
  parallel_for(count, std::clamp<std::size_t>(count, 1, kReleaseLookupsAtOnce), body);
}

}  // namespace

void register_release_github_commands(Registry& registry) {
  register_release_github_commands(registry, repo_pool());
}

// The checks go through the pool first: in a folder without a repository their git runs
// fail, and each check would read that as "no conflict" or "not configured".
void register_release_github_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("release_check_version_conflicts_local", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(versions, std::vector<std::string>, "versions");
    return off_main_on_backend(
        *pp, *repo,
        [versions = std::move(*versions)](const Backend&, const std::string& repo) -> Answer {
          return report_json(release::check_version_conflicts_local(repo, versions));
        });
  });
  registry.add_async("release_check_version_conflicts_remote", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(versions, std::vector<std::string>, "versions");
    return off_main_on_backend(
        *pp, *repo,
        [versions = std::move(*versions)](const Backend&, const std::string& repo) -> Answer {
          return report_json(release::check_version_conflicts_remote(repo, versions, run_lookups));
        });
  });
  registry.add_async("release_check_gh_status", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) -> Answer {
      return json{{"configured", release::check_gh_status(repo)}};
    });
  });
  registry.add_async("release_create_github_release", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(tag, std::string, "tag");
    KORVANE_ARG(notes, std::string, "notes");
    return run_github(
        [repo = std::move(*repo), tag = std::move(*tag), notes = std::move(*notes)]() {
          return github::create_github_release(repo, tag, notes);
        },
        [](github::PublishedRelease release) -> json {
          // `created` and `published` tell a rollback whether this call made the release or
          // published a draft (its to undo), or found one already published (not its own).
          return json{{"created", release.created},
                      {"published", release.published},
                      {"tag", std::move(release.tag)},
                      {"url", text::utf8_lossy(release.url)}};
        });
  });
}

}  // namespace korvane::app::commands
