#include "core/setup/remote_refs.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::remote_refs {

std::optional<std::string> check_url(std::string_view url) {
  if (!url.empty() && url.front() == '-') {
    return std::string("Invalid repository URL: it must not begin with \"-\"");
  }
  if (url.find('\0') != std::string_view::npos) return "Invalid argument: a text holds a NUL byte";
  return std::nullopt;
}

RemoteRefs parse_ls_remote(std::string_view output) {
  RemoteRefs refs;
  for (std::string_view line : text::lines(output)) {
    line = text::trim(line);
    if (line.empty()) continue;
    const auto fields = text::split(line, "\t");
    if (fields.size() < 2) continue;
    const std::string_view ref = fields[1];
    if (ref.starts_with("refs/heads/")) {
      refs.branches.emplace_back(ref.substr(11));
    } else if (ref.starts_with("refs/tags/")) {
      const std::string_view tag = ref.substr(10);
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
