#pragma once
// Deleting a repository's folder with everything in it, only after every guard passed:
// the path resolves (symbolic links followed: the target is what goes) to an existing
// directory, lies in no system directory, lies strictly below the user's home (never the
// home itself), holds a ".git" entry and is not a mount point.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvane::guarded_delete {

enum class Refusal {
  Internal,          // the reason is the whole message
  NotARepository,    // the reason goes after "Not a git repository: "
  PermissionDenied,  // the reason goes after "Permission denied: "
};

struct Failure {
  Refusal kind = Refusal::Internal;
  std::string reason;
  friend bool operator==(const Failure&, const Failure&) = default;
};

struct Options {
  // The device number of a directory; none when it cannot be read. Tests put a mount point
  // where there is none.
  std::function<std::optional<dev_t>(const std::filesystem::path&)> device_of;
};

// The device of `dir` by stat.
std::optional<dev_t> device_of(const std::filesystem::path& dir);

// Runs the guards in order and, when all pass, removes the resolved directory (symbolic
// links inside are removed, not followed). Answers the resolved path that was removed.
Expected<std::filesystem::path, Failure> delete_repository_folder(std::string_view path,
                                                                  const Options& options = {});

}  // namespace korvane::guarded_delete
