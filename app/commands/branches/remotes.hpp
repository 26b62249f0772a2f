#pragma once
// The remotes of a repository and the upstreams of its branches: `get_remotes`,
// `add_remote`, `remove_remote`, `rename_remote`, `get_remote_url`, `set_remote_url`,
// `set_upstream`, `remote_branch_exists`, `delete_remote_branch`.
//
// Remote names, branch names and URLs come from the page and, for remotes, from the
// repository's own configuration: none of them may ever be read by git as an option. A name
// the ref rules refuse ("Invalid remote name: {}", "Invalid branch name: {}") and a remote
// `git remote` does not list ("No such remote: {}") are both answered BRANCH_NOT_FOUND;
// URLs never start with "-". A URL may carry credentials ("https://user:token@host/..."):
// no error text answered here repeats them.

#include <string>
#include <string_view>

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_remote_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_remote_commands(Registry& registry, RepoPool& pool);

// `text` with the userinfo of `url` (the part between "://" and the last "@" of its
// authority) replaced by "***" wherever it occurs, then with every URL userinfo and
// Authorization value hidden. git sometimes repeats a host with its credentials in a form
// that is not a URL ("unable to look up user:token@host").
std::string redact_url_credentials(std::string_view text, std::string_view url);

}  // namespace korvane::app::commands
