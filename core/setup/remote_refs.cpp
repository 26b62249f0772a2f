/*
 * Asks a remote for its branches and tags and turns git's text answer into two sorted lists.
 * ls_remote_refs passes the URL through check_url first, so a refused one comes back as an error
 * before git is started. An accepted one goes to ls-remote in a neutral directory, and
 * parse_ls_remote reads the output. The parser skips lines it cannot use instead of failing, so
 * empty output gives empty lists.
 */
#include "core/setup/remote_refs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::remote_refs {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// "git@host:path": a host without "/" before the colon, and something after it.
bool scp_like(std::string_view url) {
  if (!url.starts_with("git@")) return false;
  const std::string_view rest = url.substr(4);
  const auto colon = rest.find(':');
  // For "git@host:" the rest is "host:", the colon sits at 4, and 4 + 1 >= 5 refuses the missing
  // path.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= rest.size()) return false;
  return rest.substr(0, colon).find('/') == std::string_view::npos;
}

bool local_directory(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined answers false instead of
  // throwing.
  return std::filesystem::is_directory(std::filesystem::path(std::string(path)), ec);
}

}  // namespace

std::optional<std::string> check_url(std::string_view url) {
  if (!url.empty() && url.front() == '-') {
    return std::string("Invalid repository URL: it must not begin with \"-\"");
  }
  if (url.find('\0') != std::string_view::npos) return "Invalid argument: a text holds a NUL byte";
  // Only the transports a person types for a repository: anything else ("ext::", a helper's
  // "<name>::", a plain word git would try as a path) never reaches git.
  if (starts_with_nocase(url, "https://") || starts_with_nocase(url, "ssh://") || scp_like(url)) {
    return std::nullopt;
  }
  if (starts_with_nocase(url, "file://")) {
    if (local_directory(url.substr(7))) return std::nullopt;
  } else if (local_directory(url)) {
    return std::nullopt;
  }
  return std::string(
      "Invalid repository URL: use https://, ssh://, git@host:path or an existing local directory");
}

RemoteRefs parse_ls_remote(std::string_view output) {
  RemoteRefs refs;
  for (std::string_view line : text::lines(output)) {
    line = text::trim(line);
    if (line.empty()) continue;
    const auto fields = text::split(line, "\t");
    // A usable line is an object id, a tab and the full ref name; a line without a tab is dropped.
    if (fields.size() < 2) continue;
    const std::string_view ref = fields[1];
    if (ref.starts_with("refs/heads/")) {
      refs.branches.emplace_back(ref.substr(11));
    } else if (ref.starts_with("refs/tags/")) {
      const std::string_view tag = ref.substr(10);
      // An annotated tag is listed twice, as "v1" and as "v1^{}" for the object it points to;
      // skipping the second keeps the name from appearing in a mangled duplicate.
      if (tag.size() > 2 && tag.ends_with("^{}")) continue;
      refs.tags.emplace_back(tag);
    }
  }
  std::sort(refs.branches.begin(), refs.branches.end());
  std::sort(refs.tags.begin(), refs.tags.end());
  return refs;
}

GitResult<RemoteRefs> ls_remote_refs(std::string_view url) {
  if (auto refusal = check_url(url)) return unexpected(GitError::other(std::move(*refusal)));
  const std::string dir = git::neutral_directory();
  git::RunOptions options = git::network_options(dir, "ls-remote");
  git::allow_typed_url_protocols(options);
  auto out = git::output(
      dir, git::Command{"ls-remote"}.flags({"--heads", "--tags"}).end_of_options().arg(url), options);
  if (!out) return unexpected(std::move(out).error());
  return parse_ls_remote(*out);
}

}  // namespace korvane::remote_refs
