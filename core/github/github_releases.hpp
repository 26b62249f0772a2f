#pragma once
// The GitHub releases of the repository that is open, and their assets: create, change,
// read, list and delete releases, have GitHub write release notes, upload and delete
// assets.
//
// Every operation resolves owner and repository from the repository's GitHub remote first,
// then the token, and sends nothing when either fails (their messages pass unchanged).
// Outside text (tag names, names, bodies) travels only in JSON bodies or, for an asset
// name, as a percent-encoded query value: it never changes which path is called. Blocking:
// call from the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::github {

struct ReleaseAsset {
  std::uint64_t id = 0;
  std::string node_id;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t download_count = 0;
  std::string browser_download_url;
  std::string content_type;
  std::string created_at;
};

struct GithubRelease {
  std::uint64_t id = 0;
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  bool draft = false;
  bool prerelease = false;
  std::string target_commitish;
  std::string html_url;
  std::string created_at;
  std::optional<std::string> published_at;
  PrAuthor author;
  std::vector<ReleaseAsset> assets;
};

// Never fails: a missing or mistyped member takes its field's default; every element of
// `assets` gives one asset (all defaults for an element that is no object).
GithubRelease parse_release(const nlohmann::json& value);
ReleaseAsset parse_release_asset(const nlohmann::json& value);

struct NewRelease {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::optional<std::string> target_commitish;
  bool draft = false;
  bool prerelease = false;
};

// Only the fields that are set go into the change; none at all sends `{}`.
struct ReleaseChange {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::optional<bool> draft;
  std::optional<bool> prerelease;
};

struct ReleaseNotes {
  std::string name;
  std::string body;
};

inline constexpr unsigned kDefaultReleasesPerPage = 30;

Expected<GithubRelease, ServiceError> create_release_full(std::string_view repo_path,
                                                         const NewRelease& release);
Expected<GithubRelease, ServiceError> update_release(std::string_view repo_path,
                                                    std::uint64_t release_id,
                                                    const ReleaseChange& change);
// Through the ETag cache: an unchanged release costs a request without a download.
Expected<GithubRelease, ServiceError> get_release(std::string_view repo_path,
                                                 std::uint64_t release_id);
// Every page, in GitHub's order.
Expected<std::vector<GithubRelease>, ServiceError> list_releases(std::string_view repo_path,
                                                                unsigned per_page);
Expected<void, ServiceError> delete_release_by_id(std::string_view repo_path,
                                                 std::uint64_t release_id);
Expected<ReleaseNotes, ServiceError> generate_release_notes(
    std::string_view repo_path, std::string_view tag_name,
    const std::optional<std::string>& target_commitish,
    const std::optional<std::string>& previous_tag_name);

// The Content-Type an asset goes up with, by the last extension of its file name (exact,
// case included): "app.tar.gz" is gzip, "Setup.EXE" and ".env" are octet-stream.
std::string asset_content_type(std::string_view file_name);
// The file name an upload uses: the last component of `file_path`, trailing separators and
// "." components ignored; nothing for an empty path, a root, or a path ending in "..".
std::optional<std::string> upload_file_name(std::string_view file_path);

// The base of GitHub's uploads host, without a trailing "/": "https://uploads.github.com",
// or the API base when KORVANE_GITHUB_API_URL points elsewhere (a stand-in serves both).
Expected<std::string, ServiceError> uploads_base();

// Sends the file as an asset of the release. The body is streamed from the file, never read
// whole into memory; the whole file name is percent-encoded as the `name` query value, so
// "&", "#", "+" and "%" in it stay part of the name. Answers the asset GitHub created.
Expected<ReleaseAsset, ServiceError> upload_release_asset(std::string_view repo_path,
                                                        std::uint64_t release_id,
                                                        std::string_view file_path);
Expected<void, ServiceError> delete_release_asset(std::string_view repo_path,
                                                 std::uint64_t asset_id);

}  // namespace korvane::github
