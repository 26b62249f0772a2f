#include "app/commands/shared.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/branch_safety.hpp"
#include "core/config.hpp"
#include "core/git2_backend.hpp"
#include "core/git.hpp"
#include "core/home.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kFetchTimestampFile = "fetch-timestamp";

bool is_unmerged(std::string_view xy) {
  static constexpr std::array<std::string_view, 7> kStates = {"AA", "AU", "DD", "DU",
                                                                "UA", "UD", "UU"};
  for (auto state : kStates) {
    if (xy == state) return true;
  }
  return false;
}

// A renamed or copied entry of the NUL-separated status is followed by a second field
// holding the path it came from.
bool has_origin_field(std::string_view xy) {
  return xy.find_first_of("RC") != std::string_view::npos;
}

std::vector<std::string_view> nul_fields(std::string_view s) {
  std::vector<std::string_view> fields;
  while (!s.empty()) {
    const auto end = s.find('\0');
    fields.push_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return fields;
}

struct Marker {
  std::string_view name;
  std::string_view operation;
};

// Order matters: a merge stopped inside a rebase reports "merge".
constexpr std::array<Marker, 6> kMarkers = {{
    {"MERGE_HEAD", "merge"},
    {"CHERRY_PICK_HEAD", "cherry-pick"},
    {"REVERT_HEAD", "revert"},
    {"rebase-merge", "rebase"},
    {"rebase-apply", "rebase"},
    {"BISECT_LOG", "bisect"},
}};

CommandError internal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

}  // namespace

json get_conflict_list(std::string_view repo_path) {
  // NUL-separated so that paths arrive raw, not quoted, whatever characters they hold.
  // Untracked files can never be unmerged, so git is spared looking for them.
  const auto status =
      git::run_git(repo_path, {"status", "--porcelain=v1", "-z", "--untracked-files=no"});
  json conflicts = json::array();
  if (!status) return conflicts;
  const auto fields = nul_fields(*status);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    if (entry.size() < 3) continue;
    const std::string_view xy = entry.substr(0, 2);
    if (has_origin_field(xy)) {
      ++i;
      continue;
    }
    if (!is_unmerged(xy)) continue;
    conflicts.push_back(json{{"file", entry.substr(3)}, {"status", xy}});
  }
  return conflicts;
}

std::optional<std::string> detect_in_progress_op(std::string_view repo_path) {
  // git names the files itself: in a linked worktree they live in the worktree's own
  // git directory, not in "<work tree>/.git".
  git::Args args = {"rev-parse"};
  for (const auto& marker : kMarkers) {
    args.emplace_back("--git-path");
    args.emplace_back(marker.name);
  }
  const auto answer = git::run_git(repo_path, args);
  if (!answer) return std::nullopt;
  std::string_view out = *answer;
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  const auto paths = text::split(out, "\n");
  if (paths.size() != kMarkers.size()) return std::nullopt;
  for (std::size_t i = 0; i < kMarkers.size(); ++i) {
    // A relative answer is relative to the directory git ran in; an absolute one stands.
    std::error_code ec;
    if (fs::exists(fs::path(repo_path) / fs::path(paths[i]), ec)) {
      return std::string(kMarkers[i].operation);
    }
  }
  return std::nullopt;
}

std::optional<std::string> in_progress_op_in(const fs::path& git_dir) {
  for (const auto& marker : kMarkers) {
    std::error_code ec;
    if (fs::exists(git_dir / marker.name, ec)) return std::string(marker.operation);
  }
  return std::nullopt;
}

void forget_remote_listings(std::string_view repo_path) {
  branch_safety::invalidate_ls_remote_cache(repo_path);
  invalidate_ls_remote_tags_cache(repo_path);
}

std::optional<std::uint64_t> read_fetch_timestamp(std::string_view repo_path) {
  std::ifstream in(config::repo_data_dir(repo_path) / kFetchTimestampFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !text::is_valid_utf8(content)) return std::nullopt;
  return text::parse_u64(text::trim(content));
}

void write_fetch_timestamp(std::string_view repo_path) {
  const fs::path dir = config::repo_data_dir(repo_path);
  std::error_code ec;
  fs::create_directories(dir, ec);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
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
  if (fs::exists(fs::status(dir, ec))) return dir;

  const auto failed = [&](int err) {
    return unexpected(internal("Failed to create " + dir.string() + ": " +
                               process::os_error_text(err)));
  };
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return failed(ec.value());
  }
  // The directory holds credentials: only the user may look inside.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  return dir;
}

}  // namespace korvane::app::commands
