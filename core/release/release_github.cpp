/*
 * Publishes the GitHub release of a tag and finds out whether versions are already taken by a
 * local tag, a remote tag or a GitHub release. Both jobs rest on lookup_release_by_tag, which asks
 * for the published release first and searches the release list for a draft after a 404. Its
 * three-way answer matters: creation goes ahead unless a release was found, while the conflict
 * check reports a failed lookup as unchecked and a missing release as no conflict. The conflict
 * checks collect their findings by version and do not fail as calls; what could not be asked is
 * listed with its reason.
 */
#include "core/release/release_github.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_records.hpp"
#include "core/github/github_releases.hpp"
#include "core/github/github_target.hpp"
#include "core/settings/config.hpp"

namespace korvane::github {

namespace {

// Missing means GitHub answered and has neither a published release nor a draft for the tag;
// Failed means the question stayed open. Merging the two would let a network error pass for a free
// version.
enum class Lookup { Found, Missing, Failed };

struct ReleaseLookup {
  Lookup state = Lookup::Failed;
  Json release;       // when Found
  ServiceError error;  // when Missing or Failed: what GitHub or the request said
};

std::string str(const Json& v, std::string_view key) {
  return read::opt_str(read::member(v, key)).value_or(std::string());
}

// A missing or non-boolean "draft" field counts as published, which makes create_github_release
// leave that release untouched.
bool is_draft(const Json& v) {
  const Json* m = read::member(v, "draft");
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

// A 404 from the by-tag read means "no published release"; a draft of the tag is only in
// the repository's release list, which a token with push access sees whole.
ReleaseLookup find_draft(const RepoTarget& target, const std::string& base, std::string_view tag,
                         ServiceError not_found) {
  auto items = paginated_rest_get_all(target.token, base + target.path + "/releases?per_page=100");
  // Without the list nobody can say whether a draft exists, so this is Failed and not Missing,
  // although the by-tag read did answer 404.
  if (!items) return {Lookup::Failed, nullptr, std::move(items.error())};
  for (Json& item : *items) {
    if (is_draft(item) && str(item, "tag_name") == tag) {
      return {Lookup::Found, std::move(item), {}};
    }
  }
  // The 404's own error is handed through, so a caller that reports the absence can show what
  // GitHub said.
  return {Lookup::Missing, nullptr, std::move(not_found)};
}

ReleaseLookup lookup_release_by_tag(const RepoTarget& target, std::string_view tag) {
  // The tag becomes part of the request path; one that path_segment refuses ends as Failed before
  // a request is sent.
  auto segment = path_segment(tag);
  if (!segment) return {Lookup::Failed, nullptr, ServiceError(std::move(segment.error()))};
  auto base = api_base();
  if (!base) return {Lookup::Failed, nullptr, std::move(base).error().prefixed("REST GET failed: ")};
  auto response = send_request(
      github_rest_request("GET", *base + target.path + "/releases/tags/" + *segment, target.token));
  if (!response) return {Lookup::Failed, nullptr, std::move(response).error().prefixed("REST GET failed: ")};
  auto parsed = parse_github_response(*response);
  // The 404 is picked out before the general error check, which would turn it into Failed and skip
  // the draft search. This branch reads parsed.error() unconditionally, so it relies on
  // parse_github_response giving an error for a 404.
  if (response->status == 404) return find_draft(target, *base, tag, std::move(parsed.error()));
  if (!parsed) return {Lookup::Failed, nullptr, std::move(parsed.error())};
  return {Lookup::Found, std::move(*parsed), {}};
}

ReleaseSummary summarize(const Json& v) {
  GithubRelease r = parse_release(v);
  return ReleaseSummary{r.draft, std::move(r.html_url), r.id, std::move(r.name), std::move(r.tag_name)};
}

}  // namespace

// A draft counts as found here, and the summary carries its draft flag. Missing and Failed get the
// same context in front, with the underlying reason kept in the error.
Expected<ReleaseSummary, ServiceError> get_release_by_tag(std::string_view repo_path,
                                                         std::string_view tag) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  ReleaseLookup found = lookup_release_by_tag(*target, tag);
  if (found.state != Lookup::Found) {
    return unexpected(std::move(found.error).in_context("No release found for tag " + std::string(tag)));
  }
  return summarize(found.release);
}

namespace {

// The commit the local tag names. GitHub makes a missing tag at the release's target, and
// without one at its default branch's newest commit: a release whose tag was not pushed would
// name the wrong commit. With the target set, GitHub refuses a commit it does not have.
std::optional<std::string> local_tag_commit(std::string_view repo_path, const std::string& tag) {
  if (git::check_tag_name(tag)) return std::nullopt;
  // The full refs/tags/ path keeps a branch of the same name from being picked, and ^{commit}
  // peels an annotated tag to its commit, since the id of the tag object itself is not a commit to
  // target.
  auto out = git::output(std::string(repo_path), git::Command{"rev-parse"}
                                                     .flags({"--verify", "--quiet"})
                                                     .end_of_options()
                                                     .arg("refs/tags/" + tag + "^{commit}"));
  if (!out) return std::nullopt;
  const std::string_view sha = text::trim(*out);
  if (sha.empty()) return std::nullopt;
  return std::string(sha);
}

}  // namespace

// Three outcomes, told apart by the last two values of the result: true, true for a release newly
// created; false, true for a draft made public; false, false for one that was already published
// and is left alone. When no local commit is found, the target is left out of the request and the
// call still goes ahead.
Expected<PublishedRelease, ServiceError> create_github_release(std::string_view repo_path,
                                                              std::string_view tag,
                                                              std::string_view notes) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  const std::string tag_text(tag);
  ReleaseLookup found = lookup_release_by_tag(*target, tag);
  const std::optional<std::string> commit = local_tag_commit(repo_path, tag_text);

  // Whatever kept the lookup from answering (no release, a refused token, the network),
  // the creation's own failure is what the user gets to see.
  if (found.state != Lookup::Found) {
    Json body{{"body", std::string(notes)}, {"name", tag_text}, {"tag_name", tag_text}};
    if (commit) body["target_commitish"] = *commit;
    auto created = rest_post(target->token, target->path + "/releases", body);
    if (!created) {
      return unexpected(format_github_error("GitHub release creation failed", created.error()));
    }
    return PublishedRelease{tag_text, str(*created, "html_url"), true, true};
  }

  if (is_draft(found.release)) {
    const std::uint64_t id = read::opt_u64(read::member(found.release, "id")).value_or(0);
    // Setting draft to false is what publishes it. The same request replaces the draft's text and
    // name with the given notes and the tag, so edits made to them on GitHub are lost.
    Json body{
        {"body", std::string(notes)}, {"draft", false}, {"name", tag_text}, {"tag_name", tag_text}};
    if (commit) body["target_commitish"] = *commit;
    auto patched = rest_patch(target->token, target->path + "/releases/" + std::to_string(id), body);
    if (!patched) {
      return unexpected(
          format_github_error("Failed to publish existing draft release", patched.error()));
    }
    return PublishedRelease{tag_text, str(*patched, "html_url"), false, true};
  }

  // Published already: its text stays the one people have read.
  return PublishedRelease{tag_text, str(found.release, "html_url"), false, false};
}

}  // namespace korvane::github

namespace korvane::release {

namespace {

// Git's message may quote a remote URL, which can carry credentials.
std::string git_reason(std::string_view what, const GitError& error) {
  // The message is made valid UTF-8 before redaction, so the redacted text is the last form and
  // nothing rewrites it afterwards.
  return std::string(what) + ": " + git::redact_secrets(text::utf8_lossy(error.message()));
}

// The default remote when `git remote` lists it; else why the tags cannot be asked.
Expected<std::string, std::string> listed_remote(const std::string& repo_path) {
  const std::string remote = config::default_remote(repo_path);
  // A name starting with "-" could be read by git as an option.
  if (remote.empty() || remote.starts_with("-")) {
    return unexpected("Remote '" + remote + "' is not a valid remote name");
  }
  auto listed = git::output(repo_path, git::Command{"remote"});
  if (!listed) return unexpected(git_reason("Failed to list remotes", listed.error()));
  // ls-remote also takes a path or URL in place of a name; requiring a listed remote keeps the
  // check on one this repository has configured.
  if (git::lists_remote(*listed, remote)) return remote;
  return unexpected("Remote '" + remote + "' is not a configured remote");
}

// One version's findings, kept apart from the report while checks may run side by side.
struct VersionOutcome {
  std::vector<std::string> conflicts;
  std::vector<std::string> unchecked;
};

}  // namespace

// Has to spell the tag as release_names does for the finish ("1.4.0" gives "v1.4.0"), or the
// checks would look for a tag the finish does not make.
std::string version_tag(std::string_view version) { return "v" + std::string(version); }

ConflictReport check_version_conflicts_local(const std::string& repo_path,
                                             const std::vector<std::string>& versions) {
  ConflictReport report;
  for (const std::string& version : versions) {
    // git tag -l succeeds whether or not something matches, so the printed output decides: text
    // means the tag exists, empty output means it is free.
    auto out = git::output(
        repo_path, git::Command{"tag"}.flag("-l").end_of_options().arg(version_tag(version)));
    if (!out) {
      auto& reasons = report.unchecked[version];
      std::string reason = git_reason("Local tags not checked", out.error());
      // A version listed twice shares one entry in the report, so the same reason is not added
      // again.
      if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
        reasons.push_back(std::move(reason));
      }
      continue;
    }
    if (!text::trim(*out).empty()) report.conflicts[version] = {std::string(kLocalTagExists)};
  }
  return report;
}

ConflictReport check_version_conflicts_remote(const std::string& repo_path,
                                              const std::vector<std::string>& versions,
                                              const ParallelRun& run) {
  ConflictReport report;
  if (versions.empty()) return report;
  // A failure here does not end the call. Each version records it as unchecked, and the other half
  // still runs: a bad remote does not stop the GitHub lookup.
  const auto remote = listed_remote(repo_path);
  // Resolved once for all versions: the same answer each check would get.
  const auto target = github::resolve_repo_target(repo_path);

  // Sized up front, with check(i) writing to slot i alone, so parallel calls need no lock. The
  // report's maps are filled afterwards on the calling thread, since inserting into them from
  // several threads would race.
  std::vector<VersionOutcome> outcomes(versions.size());
  const auto check = [&](std::size_t i) {
    const std::string tag = version_tag(versions[i]);
    VersionOutcome& outcome = outcomes[i];
    // These texts are shown as they are; an address in them may carry a token.
    const auto unchecked = [&](const std::string& why) {
      outcome.unchecked.push_back(git::redact_secrets(why));
    };
    if (!remote) {
      unchecked("Remote tags not checked: " + remote.error());
    } else {
      auto out = git::output(repo_path,
                             git::Command{"ls-remote"}
                                 .flag("--tags")
                                 .end_of_options()
                                 .arg(*remote)
                                 .arg("refs/tags/" + tag),
                             git::network_options(repo_path, "ls-remote"));
      if (!out) {
        // A failed ls-remote says nothing about the tag, so it goes to unchecked; a successful one
        // with empty output means the remote has no such tag.
        unchecked(git_reason("Remote tags not checked", out.error()));
      } else if (!text::trim(*out).empty()) {
        outcome.conflicts.emplace_back(kRemoteTagExists);
      }
    }
    if (!target) {
      unchecked("GitHub releases not checked: " + target.error().message);
      // This ends the check of one version, after its remote tag result has been stored.
      return;
    }
    github::ReleaseLookup found = github::lookup_release_by_tag(*target, tag);
    // Missing adds nothing, as it is a full answer: no release holds the tag. A version can
    // collect two conflicts, one for the remote tag and one for the release.
    if (found.state == github::Lookup::Found) {
      outcome.conflicts.emplace_back(github::is_draft(found.release) ? kDraftReleaseExists
                                                                    : kPublishedReleaseExists);
    } else if (found.state == github::Lookup::Failed) {
      unchecked("GitHub releases not checked: " + found.error.message);
    }
  };
  if (run) {
    // run has to call check once for each index and return only when all calls are finished: check
    // refers to locals of this function, and the loop below reads the slots.
    run(versions.size(), check);
  } else {
    for (std::size_t i = 0; i < versions.size(); ++i) check(i);
  }

  // Versions with nothing to report get no entry, so one absent from both maps was checked fully
  // and is free. For a version listed twice the later slot replaces the earlier one.
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (!outcomes[i].conflicts.empty()) report.conflicts[versions[i]] = outcomes[i].conflicts;
    if (!outcomes[i].unchecked.empty()) report.unchecked[versions[i]] = outcomes[i].unchecked;
  }
  return report;
}

bool check_gh_status(const std::string& repo_path) { return github::has_github_token(repo_path); }

}  // namespace korvane::release
