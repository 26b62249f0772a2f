/*
 * Works out a repository's name from a remote address, in two separate ways. For the GitHub
 * lookup, the path's default remote is read through git, its URL parsed into owner and name, and
 * the pair kept in a process-wide map that later calls with the same path text read first. The
 * reachability check uses neither the map nor a local repository: it takes the last piece of the
 * address as the name, then lets `git ls-remote` decide whether the address answers. Error texts
 * that quote a URL or git's stderr go through `git::redact_secrets` first.
 */
#include "core/github/github_repo.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/github/github_client.hpp"
#include "core/settings/config.hpp"

namespace korvane::github {

namespace {

// `mutex` guards `entries`. Keys are the path text as given, so two spellings of one folder hold
// separate entries and must be invalidated separately.
struct DetailsCache {
  std::mutex mutex;
  std::unordered_map<std::string, RepoDetails> entries;
};

DetailsCache& details_cache() {
  // Never deleted, so the map stays usable by code that still runs while static objects are
  // destroyed at exit.
  static auto* cache = new DetailsCache;
  return *cache;
}

// Removes repeated suffixes: "r.git.git" becomes "r".
std::string_view strip_git_suffixes(std::string_view s) {
  while (s.ends_with(".git")) s.remove_suffix(4);
  return s;
}

}  // namespace

std::optional<RepoDetails> github_repo_from_remote_url(std::string_view url) {
  const std::string_view s = strip_git_suffixes(text::trim(url));
  if (s.size() <= 14) return std::nullopt;
  std::string_view rest;
  if (s.starts_with("git@github.com:")) {
    rest = s.substr(15);
  } else if (s.size() > 20 && s.starts_with("ssh://git@github.com/")) {
    rest = s.substr(21);
  } else if (s.starts_with("https://github.com/")) {
    rest = s.substr(19);
  } else if (s.starts_with("http://github.com/")) {
    rest = s.substr(18);
  } else {
    return std::nullopt;
  }
  std::vector<std::string_view> pieces;
  // Empty pieces are skipped and reading stops at two: "o//r/tree/main" gives "o" and "r".
  for (const std::string_view piece : text::split(rest, "/")) {
    if (!piece.empty()) pieces.push_back(piece);
    if (pieces.size() == 2) break;
  }
  if (pieces.size() < 2 || !is_github_name(pieces[0]) || !is_github_name(pieces[1])) {
    return std::nullopt;
  }
  return RepoDetails{std::string(pieces[0]), std::string(pieces[1])};
}

Expected<RepoDetails, ServiceError> github_repo_details(std::string_view repo_path) {
  const std::string key(repo_path);
  {
    auto& cache = details_cache();
    std::lock_guard lock(cache.mutex);
    // The copy is made before the lock is released, so a concurrent erase cannot touch it. The
    // block ends here to keep the lock from being held while git runs; two threads that both miss
    // each ask git.
    if (const auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  }
  const std::string remote = config::default_remote(repo_path);
  auto out = git::output(repo_path, git::Command{"remote", "get-url"}.end_of_options().arg(remote));
  if (!out) {
    return unexpected(
        ServiceError::git(out.error().kind(),
                          "Failed to read remote URL for '" + remote + "': " + out.error().message()));
  }
  const std::string url(text::trim(text::utf8_lossy(*out)));
  auto details = github_repo_from_remote_url(url);
  if (!details) {
    // A remote address may carry a token as its user information.
    return unexpected("Remote '" + remote + "' is not a GitHub repository URL: " +
                      git::redact_secrets(url));
  }
  auto& cache = details_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = *details;
  return *details;
}

void invalidate_repo_details_cache(std::string_view repo_path) {
  auto& cache = details_cache();
  std::lock_guard lock(cache.mutex);
  // Erasing an absent path does nothing; the next lookup asks git again.
  cache.entries.erase(std::string(repo_path));
}

std::optional<std::string> extract_repo_name_from_url(std::string_view url) {
  std::string_view candidate;
  if (url.starts_with("/")) {
    // A repository on this machine, named as git names its clone: the last folder of the
    // path, a trailing slash allowed ("/srv/git/project/"), even where the path holds a ":".
    while (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
    // For "/" alone this leaves an empty name, refused below.
    candidate = url.substr(url.rfind('/') + 1);
  } else if (url.find("://") != std::string_view::npos) {
    candidate = url.substr(url.rfind('/') + 1);
  } else if (const auto colon = url.rfind(':'); colon != std::string_view::npos) {
    candidate = url.substr(colon + 1);
    if (const auto slash = candidate.rfind('/'); slash != std::string_view::npos) {
      candidate = candidate.substr(slash + 1);
    }
  } else {
    return std::nullopt;
  }
  // One suffix only: "a.git.git" gives "a.git", and a bare ".git" ends up empty and yields
  // nothing.
  if (candidate.size() > 3 && candidate.ends_with(".git")) candidate.remove_suffix(4);
  if (candidate.empty()) return std::nullopt;
  return std::string(candidate);
}

Expected<std::string, ServiceError> validate_git_url_sync(std::string_view url) {
  auto name = extract_repo_name_from_url(url);
  if (!name) return unexpected(std::string("Could not extract repository name from URL"));
  // git would read "--upload-pack=…" as an option and run it.
  if (url.starts_with("-")) {
    return unexpected(std::string("Invalid repository URL: it must not begin with \"-\""));
  }
  const std::string dir = git::neutral_directory();
  git::RunOptions options = git::network_options(dir, "ls-remote");
  git::allow_typed_url_protocols(options);
  // git's own refusal is shown as it said it.
  options.accept = git::every_exit_code();
  options.on_stdout = [](std::string_view) { return true; };  // the heads are not needed
  const auto run = git::run(
      dir, git::Command{"ls-remote"}.flag("--heads").end_of_options_dashdash().arg(url), options);
  if (!run) {
    // A remote that stopped answering is as unreachable as one that refused.
    if (run.error().kind() == GitErrorKind::Network) {
      return unexpected(
          ServiceError::network("Could not reach repository: " + run.error().message()));
    }
    return unexpected(
        ServiceError::git(run.error().kind(), "Failed to run git ls-remote: " + run.error().message()));
  }
  // Since every exit code is accepted above, git's own refusal arrives here as a finished run,
  // with its reason in `err`.
  if (run->exit_code != 0) {
    // git repeats the address in some failures, token and all.
    return unexpected(ServiceError::git(
        "Could not reach repository: " +
        git::redact_secrets(text::trim(text::utf8_lossy(run->err)))));
  }
  return std::move(*name);
}

}  // namespace korvane::github
