/*
 * Carries the release commands, from creating and listing releases to uploading and deleting their
 * assets. A handler first reads its arguments and returns at once if one is bad. It then moves
 * them into a piece of work for run_github, which runs it on the pool and passes the result to a
 * shape such as release_answer or null_answer. The two to_json functions give releases and assets
 * one form across the commands, and the handlers share no mutable state.
 */
#include "app/commands/github/github_releases.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/commands/github/github_call.hpp"
#include "app/commands/shared.hpp"

namespace korvane::app::commands {

using nlohmann::json;

namespace {

using Answer = Expected<json, CommandError>;

// Shared by create, update and get, so the page receives the same release object from all three.
const auto release_answer = [](github::GithubRelease release) -> Answer {
  return to_json(release);
};
// For the deletions: when the core call has no value, run_github calls the shape without
// arguments, so this lambda takes none.
const auto null_answer = []() -> Answer { return json(nullptr); };

// Reads an argument that may be left out. Two cases stay apart: !var means the argument could not
// be read and ends the handler with that error, while an empty *var means it was absent. It
// expands to several statements and expects args in scope, so it cannot be the unbraced body of an
// if.
#define KORVANE_OPT(var, T, key)    \
  auto var = args.optional<T>(key); \
  if (!var) return unexpected(var.error())

}  // namespace

json to_json(const github::ReleaseAsset& a) {
  return json{{"id", a.id},
              {"nodeId", a.node_id},
              {"name", a.name},
              {"size", a.size},
              {"downloadCount", a.download_count},
              {"browserDownloadUrl", a.browser_download_url},
              {"contentType", a.content_type},
              {"createdAt", a.created_at}};
}

// A release without assets gives [], and its author is cut down to the login.
json to_json(const github::GithubRelease& r) {
  json assets = json::array();
  for (const auto& asset : r.assets) assets.push_back(to_json(asset));
  return json{{"id", r.id},
              {"tagName", r.tag_name},
              {"name", opt(r.name)},
              {"body", opt(r.body)},
              {"draft", r.draft},
              {"prerelease", r.prerelease},
              {"targetCommitish", r.target_commitish},
              {"htmlUrl", r.html_url},
              {"createdAt", r.created_at},
              {"publishedAt", opt(r.published_at)},
              {"author", json{{"login", r.author.login}}},
              {"assets", std::move(assets)}};
}

// In each handler the arguments are read in the order written, so when several are bad the first
// one decides the error, and no request goes out.
void register_github_releases_commands(Registry& registry) {
  registry.add_async("create_release", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(tag, std::string, "tagName");
    KORVANE_OPT(name, std::string, "name");
    KORVANE_OPT(body, std::string, "body");
    KORVANE_OPT(target, std::string, "targetCommitish");
    KORVANE_ARG(draft, bool, "draft");
    KORVANE_ARG(prerelease, bool, "prerelease");
    // Filled by position, so the order has to match the struct. name, body and target are all
    // optional strings, and swapping two of them would still compile.
    github::NewRelease release{std::move(*tag), std::move(*name), std::move(*body),
                               std::move(*target), *draft, *prerelease};
    return run_github([repo = std::move(*repo), release = std::move(release)] {
      return github::create_release_full(repo, release);
    }, release_answer);
  });
  registry.add_async("update_release", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(id, std::uint64_t, "releaseId");
    KORVANE_OPT(tag, std::string, "tagName");
    KORVANE_OPT(name, std::string, "name");
    KORVANE_OPT(body, std::string, "body");
    KORVANE_OPT(draft, bool, "draft");
    KORVANE_OPT(prerelease, bool, "prerelease");
    // draft and prerelease stay optional here, unlike in create_release: *draft opens just the
    // outer result, so false and absent reach update_release as different values.
    github::ReleaseChange change{std::move(*tag), std::move(*name), std::move(*body), *draft,
                                 *prerelease};
    return run_github([repo = std::move(*repo), id = *id, change = std::move(change)] {
      return github::update_release(repo, id, change);
    }, release_answer);
  });
  registry.add_async("get_release", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(id, std::uint64_t, "releaseId");
    return run_github([repo = std::move(*repo), id = *id] { return github::get_release(repo, id); },
                      release_answer);
  });
  registry.add_async("list_releases", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Accepts 0 to 255; 256 is an error and is not cut down to fit. An absent size becomes
    // kDefaultReleasesPerPage, but a 0 that was sent is passed on, because value_or replaces a
    // missing value and nothing else.
    auto per_page = optional_u8(args, "perPage");
    if (!per_page) return unexpected(per_page.error());
    return run_github(
        [repo = std::move(*repo), n = per_page->value_or(github::kDefaultReleasesPerPage)] {
          return github::list_releases(repo, n);
        },
        [](std::vector<github::GithubRelease> releases) -> Answer {
          // A default JSON value would be null; starting from an array makes an empty list answer
          // [].
          json out = json::array();
          for (const auto& r : releases) out.push_back(to_json(r));
          return out;
        });
  });
  registry.add_async("delete_release_by_id", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(id, std::uint64_t, "releaseId");
    return run_github(
        [repo = std::move(*repo), id = *id] { return github::delete_release_by_id(repo, id); },
        null_answer);
  });
  registry.add_async("generate_release_notes", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(tag, std::string, "tagName");
    // Either of these may be absent and is then passed on as an empty optional; no default is
    // chosen here.
    KORVANE_OPT(target, std::string, "targetCommitish");
    KORVANE_OPT(previous, std::string, "previousTagName");
    return run_github(
        [repo = std::move(*repo), tag = std::move(*tag), target = std::move(*target),
         previous = std::move(*previous)] {
          return github::generate_release_notes(repo, tag, target, previous);
        },
        [](github::ReleaseNotes notes) -> Answer {
          return json{{"body", std::move(notes.body)}, {"name", std::move(notes.name)}};
        });
  });
  registry.add_async("upload_release_asset", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(id, std::uint64_t, "releaseId");
    KORVANE_ARG(file, std::string, "filePath");
    // Just the path goes into the work; the handler itself does not open the file.
    return run_github(
        [repo = std::move(*repo), id = *id, file = std::move(*file)] {
          return github::upload_release_asset(repo, id, file);
        },
        [](const github::ReleaseAsset& asset) -> Answer { return to_json(asset); });
  });
  registry.add_async("delete_release_asset", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The asset is named by its own id, so no release id is asked for.
    KORVANE_ARG(id, std::uint64_t, "assetId");
    return run_github(
        [repo = std::move(*repo), id = *id] { return github::delete_release_asset(repo, id); },
        null_answer);
  });
}

}  // namespace korvane::app::commands

#undef KORVANE_OPT
