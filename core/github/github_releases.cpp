/*
 * Lists, reads, creates, changes and deletes a repository's GitHub releases, drafts release notes,
 * and uploads or deletes release assets. The operations that talk to GitHub first turn the
 * repository path into a token and an API path, and stop there if that fails. JSON answers then
 * pass through the two parse functions, which fill defaults instead of failing, so errors come
 * from the request, the status or an unreadable body. Deletions and the upload build their own
 * request and judge the status themselves, while the rest go through the shared REST helpers. No
 * state is kept between calls.
 */
#include "core/github/github_releases.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/process.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_target.hpp"

namespace korvane::github {

namespace {

using read::member;
using read::opt_str;
using read::opt_u64;

// An absent, null or non-string member reads as "", so a caller cannot tell it from an empty
// string; where that difference matters, `parse_release` uses `opt_str` instead.
std::string str(const Json& v, std::string_view key) {
  return opt_str(member(v, key)).value_or(std::string());
}

std::uint64_t u64(const Json& v, std::string_view key) {
  return opt_u64(member(v, key)).value_or(0);
}

// Only the JSON value true counts: the string "true", the number 1 and null all read as false. The
// type check has to come before `get<bool>()`, which throws on another type.
bool flag(const Json& v, std::string_view key) {
  const Json* m = member(v, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

// An upload takes as long as the file needs; the client still wants an end, so a generous
// one that no real asset reaches.
constexpr std::chrono::milliseconds kUploadTimeout = std::chrono::hours(24);

// Gives a path without the API's base address. `rest_patch` takes it as it is, whereas code that
// builds a full URL has to put `api_base()` or `uploads_base()` in front.
std::string release_path(const RepoTarget& target, std::uint64_t release_id) {
  return target.path + "/releases/" + std::to_string(release_id);
}

// Only a failed request becomes an error here. An answer of an unexpected shape still gives a
// release, so {} comes back as one with id 0 and an empty tag name.
Expected<GithubRelease, ServiceError> release_or_message(JsonResult answer,
                                                        std::string_view context) {
  if (!answer) return unexpected(format_github_error(context, std::move(answer.error())));
  return parse_release(*answer);
}

// "{context}: " and `read_error` for a refused DELETE; "{context}: {cause}" without an
// answer; nothing for 2xx (the body is not read).
Expected<void, ServiceError> delete_at(const std::string& token, const std::string& path,
                                      std::string_view context) {
  auto base = api_base();
  if (!base) return unexpected(format_github_error(context, std::move(base).error()));
  const auto response = send_request(github_rest_request("DELETE", *base + path, token));
  if (!response) return unexpected(std::move(response).error().in_context(context));
  // The whole 2xx range passes, so an answer without a body, such as 204, is a success; a redirect
  // that reaches this point is reported as a failure.
  if (response->status >= 200 && response->status <= 299) return {};
  return unexpected(read_error(*response).in_context(context));
}

}  // namespace

// The values are matched to the fields of `ReleaseAsset` by position. Several neighbours are
// strings or integers alike, so swapping two of them here or in the struct would still compile and
// fill the wrong fields.
ReleaseAsset parse_release_asset(const Json& v) {
  return ReleaseAsset{u64(v, "id"),
                      str(v, "node_id"),
                      str(v, "name"),
                      u64(v, "size"),
                      u64(v, "download_count"),
                      str(v, "browser_download_url"),
                      str(v, "content_type"),
                      str(v, "created_at")};
}

GithubRelease parse_release(const Json& v) {
  GithubRelease r;
  r.id = u64(v, "id");
  r.tag_name = str(v, "tag_name");
  // `name`, `body` and `published_at` stay optional, so a null from GitHub remains distinct from
  // an empty text.
  r.name = opt_str(member(v, "name"));
  r.body = opt_str(member(v, "body"));
  r.draft = flag(v, "draft");
  r.prerelease = flag(v, "prerelease");
  r.target_commitish = str(v, "target_commitish");
  r.html_url = str(v, "html_url");
  r.created_at = str(v, "created_at");
  r.published_at = opt_str(member(v, "published_at"));
  // A null author does no harm: reading "login" from a value that is not an object finds nothing,
  // and the login becomes "".
  if (const Json* author = member(v, "author")) r.author.login = str(*author, "login");
  // Iterating a JSON object would visit its member values, so anything but an array is skipped and
  // the asset list stays empty. Array elements are not filtered: a malformed one becomes an asset
  // with default fields.
  if (const Json* assets = member(v, "assets"); assets != nullptr && assets->is_array()) {
    for (const Json& asset : *assets) r.assets.push_back(parse_release_asset(asset));
  }
  return r;
}

Expected<GithubRelease, ServiceError> create_release_full(std::string_view repo_path,
                                                         const NewRelease& release) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  Json body = Json::object();
  body["tag_name"] = release.tag_name;
  body["draft"] = release.draft;
  body["prerelease"] = release.prerelease;
  // Optional members are left out when unset rather than sent as null, which leaves the choice of
  // a default to GitHub. The tag and both flags are sent in any case.
  if (release.name) body["name"] = *release.name;
  if (release.body) body["body"] = *release.body;
  if (release.target_commitish) body["target_commitish"] = *release.target_commitish;
  return release_or_message(rest_post(target->token, target->path + "/releases", body),
                            "Failed to create release");
}

// Sends only the members that are set in `change`, so the others keep their present value on
// GitHub. An empty text counts as set and is sent as "".
Expected<GithubRelease, ServiceError> update_release(std::string_view repo_path,
                                                    std::uint64_t release_id,
                                                    const ReleaseChange& change) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  Json body = Json::object();
  if (change.tag_name) body["tag_name"] = *change.tag_name;
  if (change.name) body["name"] = *change.name;
  if (change.body) body["body"] = *change.body;
  // This tests whether a value was given, not what it is: a `draft` holding false is sent as
  // {"draft": false}, which is how a draft gets published.
  if (change.draft) body["draft"] = *change.draft;
  if (change.prerelease) body["prerelease"] = *change.prerelease;
  return release_or_message(rest_patch(target->token, release_path(*target, release_id), body),
                            "Failed to update release");
}

Expected<GithubRelease, ServiceError> get_release(std::string_view repo_path,
                                                 std::uint64_t release_id) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto base = api_base();
  if (!base) return unexpected(format_github_error("Failed to fetch release", base.error()));
  return release_or_message(
      cached_rest_get(target->token, *base + release_path(*target, release_id)),
      "Failed to fetch release");
}

// `per_page` goes into the query unchecked and sets the page size of the paginated read. A failed
// read gives an error and no partial list, and no item is dropped in the mapping.
Expected<std::vector<GithubRelease>, ServiceError> list_releases(std::string_view repo_path,
                                                                unsigned per_page) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto base = api_base();
  if (!base) return unexpected(format_github_error("Failed to fetch releases", base.error()));
  auto items = paginated_rest_get_all(
      target->token, *base + target->path + "/releases?per_page=" + std::to_string(per_page));
  if (!items) return unexpected(format_github_error("Failed to fetch releases", items.error()));
  std::vector<GithubRelease> releases;
  releases.reserve(items->size());
  for (const Json& item : *items) releases.push_back(parse_release(item));
  return releases;
}

Expected<void, ServiceError> delete_release_by_id(std::string_view repo_path,
                                                 std::uint64_t release_id) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  return delete_at(target->token, release_path(*target, release_id), "Failed to delete release");
}

// The notes are only returned, not stored in a release; to use them, the caller passes them on to
// a create or update. A name or body missing from the answer comes back as "".
Expected<ReleaseNotes, ServiceError> generate_release_notes(
    std::string_view repo_path, std::string_view tag_name,
    const std::optional<std::string>& target_commitish,
    const std::optional<std::string>& previous_tag_name) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  Json body = Json::object();
  body["tag_name"] = std::string(tag_name);
  if (target_commitish) body["target_commitish"] = *target_commitish;
  if (previous_tag_name) body["previous_tag_name"] = *previous_tag_name;
  auto answer = rest_post(target->token, target->path + "/releases/generate-notes", body);
  if (!answer) {
    return unexpected(format_github_error("Failed to generate release notes", answer.error()));
  }
  return ReleaseNotes{str(*answer, "name"), str(*answer, "body")};
}

// ---- Assets ----

std::string asset_content_type(std::string_view file_name) {
  // Only the part after the last dot decides, and case counts: "app.tar.gz" gives "gz" and so
  // application/gzip, while "APP.ZIP" falls through to the general type. A leading dot starts no
  // extension, so ".zip" gets the general type too.
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext == "gz" || ext == "tgz") return "application/gzip";
  if (ext == "md" || ext == "txt" || ext == "sha256" || ext == "sha512") return "text/plain";
  if (ext == "zip") return "application/zip";
  if (ext == "tar") return "application/x-tar";
  if (ext == "dmg") return "application/x-apple-diskimage";
  if (ext == "exe") return "application/vnd.microsoft.portable-executable";
  if (ext == "msi") return "application/x-msi";
  if (ext == "deb") return "application/vnd.debian.binary-package";
  if (ext == "rpm") return "application/x-rpm";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

// Takes the last real component of the path without touching the disk. Empty parts and "." are
// skipped, so "dist//app.zip/" and "dist/app.zip/." both give "app.zip". A path such as "/" has no
// component left and "dist/.." ends in a parent directory, so both give nothing.
std::optional<std::string> upload_file_name(std::string_view file_path) {
  std::optional<std::string_view> last;
  for (const std::string_view part : text::split(file_path, "/")) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

// GitHub takes asset uploads on a host of its own, separate from the API. When the variable names
// another API address, uploads go to that same address; an empty variable counts as unset.
Expected<std::string, ServiceError> uploads_base() {
  const char* configured = std::getenv("KORVANE_GITHUB_API_URL");
  if (configured != nullptr && *configured != '\0') return api_base();
  return std::string("https://uploads.github.com");
}

Expected<ReleaseAsset, ServiceError> upload_release_asset(std::string_view repo_path,
                                                        std::uint64_t release_id,
                                                        std::string_view file_path) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  const auto file_name = upload_file_name(file_path);
  if (!file_name) return unexpected(std::string("Invalid file path"));

  const std::string path(file_path);
  // `fd` has to live until `send_request` returns, because the request carries only the
  // descriptor's number and does not own it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return unexpected("Failed to read file: " + process::os_error_text(errno));
  struct stat info {};
  // Asking the open descriptor rather than the path means that the type and size belong to the
  // file that will be sent, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    return unexpected("Failed to read file: " + process::os_error_text(errno));
  }
  // Opening a directory read-only succeeds on POSIX systems, so it has to be caught here. No call
  // has failed at this point, hence the explicit EISDIR in place of `errno`.
  if (S_ISDIR(info.st_mode)) {
    return unexpected("Failed to read file: " + process::os_error_text(EISDIR));
  }
  // The length goes out before the body; only a regular file has one that holds.
  if (!S_ISREG(info.st_mode)) return unexpected(std::string("Failed to read file: not a regular file"));

  auto base = uploads_base();
  if (!base) return unexpected(std::move(base).error().prefixed("Failed to upload asset: "));
  // The file name is user data inside a query: a raw "&" or "#" in it would cut the parameter
  // short, so it goes through `query_component`.
  std::string url = *base + release_path(*target, release_id) +
                    "/assets?name=" + query_component(*file_name);
  auto request = github_rest_request("POST", std::move(url), target->token);
  request.headers.emplace_back("Content-Type", asset_content_type(*file_name));
  request.body_file = http::Request::FileBody{fd.get(), static_cast<std::uint64_t>(info.st_size)};
  request.total_timeout = kUploadTimeout;

  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to upload asset: "));
  if (response->status < 200 || response->status > 299) {
    return unexpected(read_error(*response).in_context("Failed to upload asset"));
  }
  // GitHub has already accepted the file by now, so a parse error does not mean that the asset is
  // absent from the release.
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse asset response: "));
  return parse_release_asset(*parsed);
}

// Assets are addressed directly under the repository, so the id of the release that holds the
// asset is not needed.
Expected<void, ServiceError> delete_release_asset(std::string_view repo_path,
                                                 std::uint64_t asset_id) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  return delete_at(target->token,
                   target->path + "/releases/assets/" + std::to_string(asset_id),
                   "Failed to delete release asset");
}

}  // namespace korvane::github
