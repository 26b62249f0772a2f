#pragma once
// The release wizard's questions to the tags and to GitHub before and at publication: is a
// candidate version still free (locally, on the default remote, on GitHub), can GitHub be
// reached at all, and the publication of the release of a tag.
//
// Version texts come from the page as they are: they are never trimmed or validated, and
// the tag of a version is "v{version}". Such a text reaches git only after
// "--end-of-options" and GitHub only as one percent-encoded path segment or inside a JSON
// body, so it can neither become an option nor re-aim an authenticated request.
// Blocking: call from the blocking pool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::release {

inline constexpr std::string_view kLocalTagExists = "local tag exists";
inline constexpr std::string_view kRemoteTagExists = "remote tag exists";
inline constexpr std::string_view kDraftReleaseExists = "draft GitHub release exists";
inline constexpr std::string_view kPublishedReleaseExists = "published GitHub release exists";

// Per version text (not the tag): the conflicts found, in probe order, and why a probe
// could not answer. A probe that failed finds no conflict, but it did not find the version
// free either; `unchecked` says so instead of letting the failure pass for "free".
// A version without conflicts has no entry in `conflicts`; the same for `unchecked`.
struct ConflictReport {
  std::map<std::string, std::vector<std::string>> conflicts;
  std::map<std::string, std::vector<std::string>> unchecked;
};

std::string version_tag(std::string_view version);

// `git tag -l v{version}` per version, one after another. Never fails.
ConflictReport check_version_conflicts_local(const std::string& repo_path,
                                             const std::vector<std::string>& versions);

// Runs body(0) … body(count - 1), possibly at the same time; returns when all have ended.
using ParallelRun =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// Per version: is the tag on the default remote (`defaultRemote`, else "origin"), then is
// there a GitHub release of it, draft or published. The remote must be one `git remote`
// lists: the name can come from a configuration file a cloned repository carries, and
// anything else there would reach git as a repository URL or an option. The versions are
// checked through `run` (one after another when it is empty). Never fails.
ConflictReport check_version_conflicts_remote(const std::string& repo_path,
                                              const std::vector<std::string>& versions,
                                              const ParallelRun& run = {});

// Whether a GitHub token is configured for the repository; the token stays here.
bool check_gh_status(const std::string& repo_path);

}  // namespace korvane::release

namespace korvane::github {

struct ReleaseSummary {
  bool draft = false;
  std::string html_url;
  std::uint64_t id = 0;
  std::optional<std::string> name;
  std::string tag_name;
  friend bool operator==(const ReleaseSummary&, const ReleaseSummary&) = default;
};

// The release of a tag, draft or published. GitHub's by-tag read answers only published
// releases, so a tag it does not know is looked for among the repository's drafts too.
// "No release found for tag {tag}: {error}" when there is none or the reads fail; the
// messages of the repository and token resolution pass unchanged.
Expected<ReleaseSummary, ServiceError> get_release_by_tag(std::string_view repo_path,
                                                         std::string_view tag);

struct PublishedRelease {
  std::string tag;
  std::string url;  // the release's page; empty when GitHub's answer had none
  bool created = false;    // this call made a new release
  bool published = false;  // this call published it: a new release, or a draft it published
};

// Makes sure a published release of `tag` exists: a draft of the tag is published with
// `notes` as its text, a published one is left as it is, and otherwise a new release is
// made. Messages: those of the repository and token resolution, "GitHub release creation
// failed: {}", "Failed to publish existing draft release: {}".
Expected<PublishedRelease, ServiceError> create_github_release(std::string_view repo_path,
                                                              std::string_view tag,
                                                              std::string_view notes);

}  // namespace korvane::github
