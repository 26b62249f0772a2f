#include "app/commands/commit.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git.hpp"
#include "core/git2_backend.hpp"
#include "core/git_backend_cli.hpp"
#include "core/lfs.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = std::shared_ptr<GitBackend>;

// Blank, RIGHTWARDS ARROW, blank: how the panel shows a rename or copy.
constexpr std::string_view kArrow = " \xE2\x86\x92 ";
constexpr std::uint64_t kMebibyte = 1048576;
constexpr std::uint64_t kDefaultThresholdMib = 5;

// Extensions whose files are binary without looking inside.
constexpr std::array<std::string_view, 83> kBinaryExtensions = {
    "a", "o", "gz", "xz", "7z", "so", "db", "ai", "xd", "ma", "mb", "png", "jpg", "gif", "bmp",
    "ico", "tif", "zip", "tar", "bz2", "rar", "zst", "pdf", "doc", "xls", "ppt", "ttf", "otf",
    "eot", "mp3", "mp4", "avi", "mov", "mkv", "wav", "ogg", "exe", "dll", "bin", "lib", "psd",
    "fig", "raw", "cr2", "nef", "arw", "dng", "fbx", "obj", "max", "dwg", "dxf", "stp", "igs",
    "stl", "dat", "jar", "war", "pyc", "pyo", "jpeg", "webp", "tiff", "docx", "xlsx", "pptx",
    "woff", "flac", "webm", "indd", "step", "iges", "wasm", "woff2", "dylib", "blend", "unity",
    "class", "sqlite", "sketch", "uasset", "sqlite3", "unitypackage"};

// The hooks git runs around `git commit`, in its order.
constexpr std::array<std::string_view, 4> kCommitHooks = {"pre-commit", "prepare-commit-msg",
                                                          "commit-msg", "post-commit"};

// The NUL-terminated fields of a -z listing (a last field without its NUL counts too).
std::vector<std::string_view> nul_fields(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) {
      out.push_back(text);
      break;
    }
    out.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return out;
}

std::uint64_t count_or_zero(std::string_view field) {
  return text::parse_u64(field).value_or(0);
}

std::string display_rename(std::string_view old_path, std::string_view new_path) {
  std::string out(old_path);
  out += kArrow;
  out += new_path;
  return out;
}

std::uint64_t count_lines(std::string_view content) {
  if (content.empty()) return 0;
  const auto feeds = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
  return content.back() == '\n' ? feeds : feeds + 1;
}

// A git run whose failure means "nothing": the Part's defaults stand in for it.
std::string run_or_empty(const GitBackend& backend, const korvane::Args& args, bool trimmed) {
  auto r = trimmed ? backend.run_raw(args) : backend.run_raw_untrimmed(args);
  return r ? std::move(*r) : std::string();
}

bool lfs_guard_enabled(std::string_view repo_path) {
  return config::config_value_unmasked(repo_path, "lfsCommitGuardEnabled") != "false";
}

json untracked_row(const std::string& repo_path, const std::string& path,
                   const std::vector<lfs::LfsPattern>& patterns, bool guard,
                   std::uint64_t threshold) {
  const fs::path full = fs::path(repo_path) / path;
  const bool lfs_tracked = lfs::is_lfs_tracked(path, patterns);
  const bool binary = lfs_tracked || is_binary_file(path, full);
  std::uint64_t added = 0;
  std::error_code ec;
  // Only regular files are read: a link to a device or a pipe must not stall the panel.
  const bool regular = fs::is_regular_file(full, ec);
  if (!binary && regular) {
    std::ifstream in(full, std::ios::binary);
    if (in) {
      const std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      if (text::is_valid_utf8(content)) added = count_lines(content);
    }
  }
  std::uint64_t size = 0;
  if (regular) {
    const auto s = fs::file_size(full, ec);
    if (!ec) size = s;
  }
  const bool suggest = guard && binary && !lfs_tracked && size > threshold;
  return json{{"added", added},
              {"binary", binary},
              {"file", path},
              {"lfsTracked", lfs_tracked},
              {"removed", 0},
              {"size", size},
              {"status", "?"},
              {"suggestLfs", suggest}};
}

// Rows of one side: tracked changes, marked with their LFS state.
json side_rows(const GitBackend& backend, bool cached,
               const std::vector<lfs::LfsPattern>& patterns) {
  korvane::Args numstat{"diff"};
  if (cached) numstat.push_back("--cached");
  for (const char* a : {"-M10%", "-C", "-C", "-z"}) numstat.push_back(a);
  korvane::Args name_status = numstat;
  numstat.push_back("--numstat");
  name_status.push_back("--name-status");
  json rows = parse_numstat_with_status(run_or_empty(backend, numstat, false),
                                        run_or_empty(backend, name_status, false));
  for (auto& row : rows) {
    row["lfsTracked"] = lfs::is_lfs_tracked(row["file"].get_ref<const std::string&>(), patterns);
  }
  return rows;
}

json commit_context(const GitBackend& backend, const std::string& repo_path) {
  json result = json::object();
  auto branch = backend.run_raw({"rev-parse", "--abbrev-ref", "HEAD"});
  result["branch"] = branch ? std::move(*branch) : std::string("HEAD");

  json recent = json::array();
  const std::string log = run_or_empty(backend, {"log", "--oneline", "-5"}, true);
  for (std::string_view line : text::lines(log)) recent.push_back(std::string(line));
  result["recentCommits"] = std::move(recent);

  const std::vector<lfs::LfsPattern> patterns = lfs::detect_lfs(repo_path).patterns;
  result["staged"] = side_rows(backend, true, patterns);
  json unstaged = side_rows(backend, false, patterns);

  const bool guard = lfs_guard_enabled(repo_path);
  const std::uint64_t threshold =
      lfs_suggest_threshold(config::config_value_unmasked(repo_path, "lfsSuggestThreshold"));
  std::unordered_set<std::string> listed;
  for (const auto& row : unstaged) listed.insert(row["file"].get<std::string>());
  const std::string others =
      run_or_empty(backend, {"ls-files", "--others", "--exclude-standard", "-z"}, false);
  for (std::string_view field : nul_fields(others)) {
    if (field.empty()) continue;
    std::string path(field);
    if (listed.count(path) != 0) continue;
    unstaged.push_back(untracked_row(repo_path, path, patterns, guard, threshold));
  }
  result["unstaged"] = std::move(unstaged);
  return result;
}

bool exists_in(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

// Whether the index differs from HEAD (from nothing on an unborn branch). A failing
// question counts as "yes": the commit itself then reports what is wrong.
bool has_staged_changes(const std::string& repo_path) {
  auto run = git::run_git_full(repo_path, {"diff", "--cached", "--quiet", "--no-ext-diff"});
  if (!run) return true;
  return !run->ok;
}

Expected<void, CommandError> make_commit(const Backend& backend, const std::string& repo_path,
                                         const std::string& message, bool amend) {
  if (!amend) {
    // A merge may legitimately record HEAD's own tree, and a cherry-pick or revert is
    // concluded by git with its own wording; everything else with an unchanged index is
    // refused as git refuses it, instead of writing an empty commit.
    bool concluding = false;
    if (auto dir = backend->git_dir()) {
      concluding = exists_in(*dir, "MERGE_HEAD") || exists_in(*dir, "CHERRY_PICK_HEAD") ||
                   exists_in(*dir, "REVERT_HEAD");
    }
    if (!concluding && !has_staged_changes(repo_path)) {
      return unexpected(CommandError::structured(ErrorCode::GitFailure, "nothing to commit"));
    }
  }
  if (first_commit_hook(repo_path)) {
    // The in-process commit runs no hooks; the user's checks must not be skipped silently.
    auto r = CliBackend(repo_path).create_commit(message, amend);
    if (auto git2 = std::dynamic_pointer_cast<Git2Backend>(backend)) git2->invalidate_caches();
    if (!r) {
      // A missing identity comes classified; any other refusal is git's or the hook's own
      // text, which the message rules read.
      const GitError& e = r.error();
      return unexpected(e.kind() == GitErrorKind::Other ? CommandError::from_message(e.message())
                                                        : CommandError::from_git_error(e));
    }
    return {};
  }
  auto r = backend->create_commit(message, amend);
  if (!r) return unexpected(CommandError::from_git_error(r.error()));
  return {};
}

CommandResult commit_command(RepoPool& pool, const std::string& repo_path, std::string message,
                             bool amend) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main_cmd([backend = *backend, repo_path, message = std::move(message),
                            amend]() -> Expected<void, CommandError> {
    return make_commit(backend, repo_path, message, amend);
  });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json(amend ? "Commit amended" : "Committed successfully");
}

json amend_context_from(std::string_view head, bool pushed) {
  const auto parts = text::splitn(head, std::string_view("\0", 1), 3);
  const auto part = [&](std::size_t i) {
    return i < parts.size() ? std::string(text::trim(parts[i])) : std::string();
  };
  return json{{"fullMessage", part(2)},
              {"pushed", pushed},
              {"shortHash", part(0)},
              {"subject", part(1)}};
}

CommandResult amend_context(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend]() -> Expected<json, CommandError> {
    auto head = backend->run_raw({"log", "-1", "--format=%h%x00%s%x00%B"});
    if (!head) return unexpected(CommandError::from_git_error(head.error()));
    auto ahead = backend->run_raw({"log", "@{u}..HEAD", "--oneline"});
    const bool pushed = ahead && text::trim(*ahead).empty();
    return amend_context_from(*head, pushed);
  });
}

CommandResult context_command(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend, repo_path]() -> Expected<json, CommandError> {
    return commit_context(*backend, repo_path);
  });
}

}  // namespace

json parse_numstat_with_status(std::string_view numstat_z, std::string_view name_status_z) {
  // Display path -> one-letter status; a later entry for the same path wins.
  std::unordered_map<std::string, std::string> status_of;
  const auto statuses = nul_fields(name_status_z);
  for (std::size_t i = 0; i < statuses.size();) {
    const std::string_view code = statuses[i++];
    const std::string status = code.empty() ? std::string("M") : std::string(1, code.front());
    if ((status == "R" || status == "C") && i + 1 < statuses.size()) {
      status_of[display_rename(statuses[i], statuses[i + 1])] = status;
      i += 2;
    } else if (i < statuses.size()) {
      status_of[std::string(statuses[i])] = status;
      ++i;
    }
  }
  const auto status_or = [&](const std::string& file, const char* fallback) {
    const auto it = status_of.find(file);
    return it != status_of.end() ? it->second : std::string(fallback);
  };

  json rows = json::array();
  const auto fields = nul_fields(numstat_z);
  for (std::size_t i = 0; i < fields.size();) {
    const auto cols = text::splitn(fields[i++], "\t", 3);
    if (cols.size() < 3) continue;
    std::string file;
    std::string status;
    if (!cols[2].empty()) {
      file = std::string(cols[2]);
      status = status_or(file, "M");
    } else {
      // A rename or copy: the old and the new path follow as fields of their own.
      if (i + 1 >= fields.size()) break;
      file = display_rename(fields[i], fields[i + 1]);
      i += 2;
      status = status_or(file, "R");
    }
    rows.push_back(json{{"added", count_or_zero(cols[0])},
                        {"binary", cols[0] == "-"},
                        {"file", std::move(file)},
                        {"removed", count_or_zero(cols[1])},
                        {"status", std::move(status)}});
  }
  return rows;
}

bool is_binary_file(std::string_view relative, const fs::path& full) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext) !=
        kBinaryExtensions.end()) {
      return true;
    }
  }
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return false;
  std::ifstream in(full, std::ios::binary);
  if (!in) return false;
  std::array<char, 8192> buffer{};
  in.read(buffer.data(), buffer.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  return std::find(buffer.begin(), buffer.begin() + got, '\0') != buffer.begin() + got;
}

std::uint64_t lfs_suggest_threshold(const std::optional<std::string>& setting) {
  constexpr std::uint64_t fallback = kDefaultThresholdMib * kMebibyte;
  if (!setting) return fallback;
  std::string_view digits = *setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t mib = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (mib > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fallback;
    mib = mib * 10 + d;
  }
  // A limit beyond the largest byte count means "never large".
  if (mib > std::numeric_limits<std::uint64_t>::max() / kMebibyte) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return mib * kMebibyte;
}

std::optional<std::string> first_commit_hook(std::string_view repo_path) {
  auto dir = git::run_git_trimmed(repo_path, {"rev-parse", "--git-path", "hooks"});
  if (!dir || dir->empty()) return std::nullopt;
  fs::path hooks(*dir);
  if (hooks.is_relative()) hooks = fs::path(std::string(repo_path)) / hooks;
  for (std::string_view name : kCommitHooks) {
    const fs::path hook = hooks / name;
    std::error_code ec;
    // git runs a hook only when it is executable.
    if (fs::is_regular_file(hook, ec) && ::access(hook.c_str(), X_OK) == 0) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

void register_commit_commands(Registry& registry) {
  register_commit_commands(registry, repo_pool());
}

void register_commit_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("get_commit_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return context_command(*pp, *repo);
  });
  registry.add_async("create_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    return commit_command(*pp, *repo, std::move(*message), false);
  });
  registry.add_async("amend_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    return commit_command(*pp, *repo, std::move(*message), true);
  });
  registry.add_async("get_amend_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return amend_context(*pp, *repo);
  });
}

}  // namespace korvane::app::commands
