#pragma once
// Whether a directory can take a clone or a new repository, answered as a status word for
// the dialogs rather than as an error. Nothing is changed, except a probe file that exists
// for a moment in the directory whose writability is tested.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::destination {

// "ok", "file_exists", "non_empty", "parent_not_found" or "parent_not_writable".
std::string check_clone_destination(std::string_view path);
// "ok", "not_found", "not_directory", "already_git_repo" or "not_writable".
std::string check_init_destination(std::string_view path);

// Whether a file can be created in `directory` (symbolic links followed): creates a file
// of a name no one else uses and removes it again. A file that is already there, or a link
// planted under a probe name, is never opened, emptied or removed.
bool can_create_files_in(std::string_view directory);

// Why a local path chosen for a clone or a new repository must not be used; nothing when it
// may. `what` names the path in the message ("destination", "path"):
//   begins with "-"  "Invalid {what}: {path}" (git would read it as an option)
//   relative         "Invalid {what}: it must be an absolute path" (it would be taken from
//                    wherever this process happens to run; the empty text included)
//   holds a NUL      "Invalid argument: a text holds a NUL byte" (the file system would
//                    stop reading at it)
std::optional<std::string> refuse_local_path(std::string_view what, std::string_view path);

// The path without its last component, as the clone check takes it: trailing slashes are
// not a component; "/" and "" have no parent (absent); a single relative component has the
// empty parent.
std::optional<std::string> parent_of(std::string_view path);

}  // namespace korvane::destination
