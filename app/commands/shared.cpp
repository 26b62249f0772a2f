/*
 * Turns results from the core libraries into what commands answer with: conflict lists, the
 * operation in progress, the last fetch time and the user's directories. The conflict and
 * operation questions go through worktree_status and drop its error, so a caller cannot tell a
 * failed run from an empty answer. The fetch time lives as a decimal number in a file of the
 * repository's data directory, where write_fetch_timestamp puts it and read_fetch_timestamp parses
 * it. Only the two directory helpers return errors, which they build with internal().
 */
#include "app/commands/shared.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/os_error.hpp"
#include "core/base/text.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/git/git2_backend.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::app::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kFetchTimestampFile = "fetch-timestamp";

}  // namespace

CommandError internal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

json get_conflict_list(std::string_view repo_path) {
  json conflicts = json::array();
  auto found = worktree_status::conflicts(repo_path);
  // An error leaves as an empty array, not as null, so the result can be walked without a test.
  if (!found) return conflicts;
  for (const auto& c : *found) {
    conflicts.push_back(json{{"file", text::utf8_lossy(c.path)}, {"status", c.state}});
  }
  return conflicts;
}

std::optional<std::string> detect_in_progress_op(std::string_view repo_path) {
  auto op = worktree_status::operation_in_progress(repo_path);
  // Two layers become one here: the outer one says whether the git run worked, the inner one
  // whether it found an operation.
  return op ? std::move(*op) : std::nullopt;
}

std::optional<std::string> in_progress_op_in(const fs::path& git_dir) {
  return worktree_status::operation_in(git_dir);
}

void forget_remote_listings(std::string_view repo_path) {
  branch_safety::invalidate_ls_remote_cache(repo_path);
  invalidate_ls_remote_tags_cache(repo_path);
}

std::optional<std::uint64_t> read_fetch_timestamp(std::string_view repo_path) {
  std::ifstream in(config::repo_data_dir(repo_path) / kFetchTimestampFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The text is checked and trimmed before parsing, so "1700000000000" followed by a newline still
  // reads as 1700000000000.
  if (in.bad() || !text::is_valid_utf8(content)) return std::nullopt;
  return text::parse_u64(text::trim(content));
}

void write_fetch_timestamp(std::string_view repo_path) {
  const fs::path dir = config::repo_data_dir(repo_path);
  std::error_code ec;
  // `ec` only keeps the call from throwing; it is not looked at.
  fs::create_directories(dir, ec);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which is stored as 0 instead of wrapping to a
  // huge unsigned number.
  const std::string digits = std::to_string(millis > 0 ? static_cast<std::uint64_t>(millis) : 0);

  // Replaced whole, so a reader never sees half a number, and a background fetch and the
  // user's that finish together each write their own temporary file. The record is best
  // effort: a failure to write it is not reported.
  (void)fs_atomic::replace_file(dir / kFetchTimestampFile, digits, 0644);
}

Expected<fs::path, CommandError> home_dir() {
  auto home = korvane::home_dir();
  if (!home) return unexpected(internal("Cannot determine home directory"));
  return std::move(*home);
}

Expected<fs::path, CommandError> korvane_config_dir() {
  auto home = home_dir();
  if (!home) return home;
  const fs::path dir = *home / ".korvane";
  std::error_code ec;
  // A file at this path counts as existing too. A dangling symbolic link does not, but the mkdir
  // below then gives EEXIST, which is accepted.
  if (fs::exists(fs::status(dir, ec))) return dir;

  const auto failed = [&](int err) {
    return unexpected(internal("Failed to create " + dir.string() + ": " +
                               os_error_text(err)));
  };
  if (dir.has_parent_path()) {
    // The parents get the default mode. The last level is left to mkdir, which sets its mode in
    // the same step that makes it.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return failed(ec.value());
  }
  // The directory holds credentials: only the user may look inside.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  return dir;
}

}  // namespace korvane::app::commands
