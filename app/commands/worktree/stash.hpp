#pragma once
// git's stash: `list_stashes`, `create_stash`, `apply_stash`, `drop_stash`, `rename_stash`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_stash_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_stash_commands(Registry& registry, RepoPool& pool);

// The n of "stash@{n}": the text between the first "{" and the first "}" after it, an
// optional "+" and decimal digits that fit 64 bits. What surrounds the braces is not read.
std::optional<std::uint64_t> parse_stash_index(std::string_view stash_ref);

// Where a rename keeps the list it is rebuilding until every entry is stored again, so
// that no stash is lost when a store fails or the program stops half-way; a rename that
// finds the file finishes that work first.
std::filesystem::path stash_rename_plan_path(std::string_view repo_path);

}  // namespace korvane::app::commands
