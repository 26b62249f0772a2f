#pragma once
// The branch and tag names a remote offers, asked by its URL alone, with no local repository.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::remote_refs {

// Why a URL must not reach git, or nothing. Accepted: https://, ssh://, git@host:path,
// and file:// or a plain path only when it names an existing local directory; never a
// text starting with "-" (git would read it as an option).
std::optional<std::string> check_url(std::string_view url);

struct RemoteRefs {
  std::vector<std::string> branches;  // without "refs/heads/", sorted by bytes
  std::vector<std::string> tags;      // without "refs/tags/", peeled entries left out, sorted
  friend bool operator==(const RemoteRefs&, const RemoteRefs&) = default;
};

// Reads the output of "ls-remote --heads --tags".
RemoteRefs parse_ls_remote(std::string_view output);

// The branches and tags of the remote at `url`; git runs in the temporary directory.
GitResult<RemoteRefs> ls_remote_refs(std::string_view url);

}  // namespace korvane::remote_refs
