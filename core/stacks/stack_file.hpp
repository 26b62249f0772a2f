#pragma once
// The stacks of a repository: one JSON document, stacks.json, in the repository's data
// directory (~/.korvane/repos/...). Older versions kept it in the work tree as
// .korvane/stacks.json; the first read moves it, unless git tracks that file: a tracked
// file is never moved, rewritten or deleted. It is read where it is while the data
// directory has no stacks file, and the first write starts the data directory's file from it.
//
// The work-tree copy is content of a clone and may be anything, so only a regular file is
// ever moved, and nothing is read or written through a symbolic link. Writes replace the
// file atomically (temporary file, fsync, rename). Data is never thrown away: a file that
// does not parse is moved aside to stacks.json.corrupt-<unix seconds> before it would be
// replaced, and a work-tree copy that meets an existing file is kept as
// stacks.json.legacy-<unix seconds> (fs_atomic::keep_aside's names).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::fs_atomic {
class StateFileLock;
}

namespace korvane::stack {

// Held around every read-change-write of the repository's stacks file, so two changes at
// once (in this process or another) never write back a document lacking the other's.
fs_atomic::StateFileLock& stacks_file_lock(std::string_view repo_path);

// The stacks document, or {"stacks": []} when there is none or it cannot be read (not
// UTF-8, not JSON). Any valid JSON comes back as it is, whatever its shape.
nlohmann::json read_stacks_file(std::string_view repo_path);

// Pretty-printed (two blanks), keys in byte order, no final line feed. Fails with "Failed
// to create data dir: {}", "JSON error: {}" or "Failed to write stacks file: {}".
Expected<void, ServiceError> write_stacks_file(std::string_view repo_path,
                                              const nlohmann::json& document);

// Removes the work tree's .korvane directory when it is empty; ignores every failure.
void cleanup_legacy_dir(std::string_view repo_path);

// UTC now as "2026-01-02T03:04:05Z".
std::string chrono_now_iso();

// Drops `branch` from every stack (exact comparison), and, when that changed anything,
// every stack left without branches. The names of the stacks that lost the branch ("" for
// a stack without a string name), in stack order. Never fails; a failed write is ignored.
std::vector<std::string> remove_branch_from_stacks(std::string_view repo_path,
                                                   std::string_view branch);

}  // namespace korvane::stack
