/*
 * Loads, edits and applies the user's choice of git, git-flow and git-lfs executables, and locates
 * the directory with the bundled ones. Changes go through one locked cycle that reads, parses,
 * edits, formats and replaces the JSON record, while plain reads take no lock and fall back to an
 * empty record. A write alone does not reach the resolver: the configuration has to be refreshed
 * afterwards, which reads the file again. The licence lookup shares the search for the bundled
 * directory.
 */
#include "core/settings/binaries.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/git/process.hpp"

namespace korvane::binaries {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using bin_resolver::BinaryKind;

constexpr const char* kOverrideFileName = "binaries.json";
// The closed list of ids licence_text accepts. The id becomes part of a file name, so text such as
// "../x" must be refused before a path is built.
constexpr std::array<std::string_view, 3> kLicenceIds = {"MIT", "GPL-2.0-only", "BSD-2-Clause"};

// Linux file names are arbitrary bytes and messages are UTF-8. The result can differ from the real
// name, so it is for display and not for opening a file.
std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

// A link to a directory counts as one; a stat that fails for whatever reason counts as no
// directory.
bool is_dir_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One whole line at a time, so lines of concurrent commands do not interleave.
void diagnostic(const std::string& message) {
  const std::string line = "[bin-resolver] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

const char* flag(bool b) { return b ? "true" : "false"; }

// An empty string counts as blank too, because find_first_not_of then finds nothing.
bool is_json_whitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The data directory is created owner-only (it also holds the credentials file); the
// directories above it, should they be missing, with the default mode.
std::error_code create_data_dir(const fs::path& dir) {
  std::error_code ec;
  // A directory that already exists is accepted as it is, with its mode unchanged.
  if (is_dir_following_links(dir)) return ec;
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  // The umask can narrow this mode but not widen it, so group and others have no access from the
  // moment the directory exists.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Another process may have created the directory since the check above. EEXIST is success only
    // if the name is a directory; with a plain file there, the write could not work.
    if (!(err == EEXIST && is_dir_following_links(dir))) {
      return std::error_code(err, std::system_category());
    }
  }
  return ec;
}

}  // namespace

// The match is exact and case-sensitive: an absent preference, "auto" and "System" all give false.
bool prefers_system(const std::optional<std::string>& preference) {
  return preference &&
         (*preference == "prefer_system" || *preference == "prefer-system" ||
          *preference == "system");
}

// The directory given to the resolver: never one that came from the environment.
std::optional<fs::path> trusted_dir(const std::optional<BundledDir>& bundled) {
  if (!bundled || bundled->from_environment) return std::nullopt;
  return bundled->path;
}

// One locked read-modify-write of binaries.json. The current content is read strictly:
// replacing a file that cannot be understood would lose whatever the user put there.
Expected<void, ServiceError> update_overrides(const std::function<void(OverrideFile&)>& change) {
  const auto path = override_file_path();
  if (!path) return unexpected(ServiceError("Unable to resolve home directory"));
  // The bytes land in the file a symbolic link points at; the link stays.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(*path, ec);
  // Resolving can fail, for example on a loop of links; the unresolved path then serves for both
  // the lock and the file.
  if (ec) real = *path;

  // Held from the read to the replacement. Taken any later, two callers could start from the same
  // record and the second would drop the first one's change.
  std::lock_guard lock(fs_atomic::StateFileLock::of(real));
  const auto refusal = [&](const std::string& why) {
    return "Cannot update " + path_text(*path) + ": " + why + "; fix or remove it first";
  };
  OverrideFile record;
  if (auto content = fs_atomic::read_file(real)) {
    // A blank file has nothing to lose, so it starts as an empty record instead of failing to
    // parse.
    if (!is_json_whitespace(*content)) {
      auto parsed = parse_overrides(*content);
      if (!parsed) {
        return unexpected(ServiceError(parsed.error().kind, refusal(parsed.error().message)));
      }
      record = std::move(*parsed);
    }
  } else if (content.error() != ENOENT && content.error() != ENOTDIR) {
    // A missing file starts as an empty record. Other read errors stop here, because going on
    // would overwrite content that was never seen.
    return unexpected(ServiceError::file(
        content.error(),
        refusal("the file cannot be read (" + process::os_error_text(content.error()) + ")")));
  }
  // Runs with the lock held and before anything is written, so an exception thrown by the callback
  // releases the lock and leaves the file as it was.
  change(record);

  if (const auto err = create_data_dir(real.parent_path())) {
    return unexpected(ServiceError::file(
        err.value(), "Failed to create config dir: " + process::os_error_text(err.value())));
  }
  std::string formatted;
  // Dumping throws on a string that is not valid UTF-8, which a change can put into the record. At
  // this point the old file is still untouched.
  try {
    formatted = format_overrides(record);
  } catch (const json::exception& e) {
    return unexpected(ServiceError(std::string("Failed to serialize overrides: ") + e.what()));
  }
  if (auto written = fs_atomic::replace_file(real, formatted, 0644); !written) {
    return unexpected(ServiceError::file(written.error(),
                                         "Failed to write " + path_text(*path) + ": " +
                                             process::os_error_text(written.error())));
  }
  return {};
}

Expected<std::string, ServiceError> licence_text(std::string_view spdx) {
  bool known = false;
  for (const auto id : kLicenceIds) known = known || id == spdx;
  if (!known) return unexpected(ServiceError("Unknown licence SPDX id: " + std::string(spdx)));
  const auto bundled = bundled_binary_dir();
  if (!bundled) return unexpected(ServiceError("No bundled binaries directory available"));
  // For "MIT" this is licenses/MIT.txt in the bundled directory.
  const fs::path file = bundled->path / "licenses" / (std::string(spdx) + ".txt");
  auto content = fs_atomic::read_file(file);
  if (!content) {
    return unexpected(ServiceError::file(content.error(),
                                         "Failed to read " + path_text(file) + ": " +
                                             process::os_error_text(content.error())));
  }
  if (!text::is_valid_utf8(*content)) {
    return unexpected(ServiceError::parse("Failed to read " + path_text(file) +
                                          ": stream did not contain valid UTF-8"));
  }
  return std::move(*content);
}

Expected<OverrideFile, ServiceError> parse_overrides(std::string_view content) {
  static constexpr std::array<std::string_view, 4> kKeys = {"git", "gitFlow", "gitLfs",
                                                            "preference"};
  // The parser keeps just one of two equal keys without complaint, so repeats have to be noticed
  // during the parse; the finished document no longer shows them.
  std::optional<std::string> duplicate;
  std::set<std::string> seen;
  const json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event,
                                                 json& parsed) {
    // Keys of the outermost object arrive at depth 1, so a "git" repeated inside a nested object
    // is not a duplicate.
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (const auto k : kKeys) {
        // insert reports false for a name already seen. The first repeated name is kept for the
        // message; repeats of keys outside the four are ignored.
        if (k == key && !seen.insert(key).second && !duplicate) duplicate = key;
      }
    }
    // Returning false would drop the element from the document; the callback watches and filters
    // nothing.
    return true;
  };
  json doc;
  // Measured on the raw text, so a document nested too deeply does not reach the parser.
  if (json_input::nested_deeper_than(content)) {
    return unexpected(
        ServiceError::parse("the file is not valid JSON (" + json_input::too_deep_message() + ")"));
  }
  try {
    doc = json::parse(content, watch_keys);
  } catch (const json::exception& e) {
    return unexpected(
        ServiceError::parse("the file is not valid JSON (" + json_input::untagged(e.what()) + ")"));
  }
  if (!doc.is_object()) return unexpected(ServiceError::parse("the file does not hold a JSON object"));
  if (duplicate) return unexpected(ServiceError::parse("the key \"" + *duplicate + "\" is given twice"));

  OverrideFile record;
  const std::pair<std::string_view, std::optional<std::string>*> fields[] = {
      {"git", &record.git},
      {"gitFlow", &record.git_flow},
      {"gitLfs", &record.git_lfs},
      {"preference", &record.preference},
  };
  for (const auto& [key, field] : fields) {
    const auto it = doc.find(key);
    // Missing and null both leave the field absent, so the nulls format_overrides writes read back
    // as the same record.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return unexpected(ServiceError::parse("the value of \"" + std::string(key) +
                                            "\" is neither a string nor null"));
    }
    *field = it->get<std::string>();
  }
  return record;
}

// ordered_json keeps the keys in the order of the assignments below.
std::string format_overrides(const OverrideFile& record) {
  const auto value = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["git"] = value(record.git);
  out["gitFlow"] = value(record.git_flow);
  out["gitLfs"] = value(record.git_lfs);
  out["preference"] = value(record.preference);
  return out.dump(2);
}

std::optional<fs::path> override_file_path() {
  auto home = korvane::home_dir();
  if (!home) return std::nullopt;
  return *home / ".korvane" / kOverrideFileName;
}

// Needs no lock: writers replace the file atomically, so a reader gets the old record or the new
// one, whole.
OverrideFile read_overrides() {
  const auto path = override_file_path();
  if (!path) return {};
  auto content = fs_atomic::read_file(*path);
  if (!content) return {};
  auto parsed = parse_overrides(*content);
  return parsed ? std::move(*parsed) : OverrideFile{};
}

// The current record is parsed before it is discarded; that parse is what makes this refuse a file
// it cannot understand.
Expected<void, ServiceError> write_overrides(const OverrideFile& record) {
  return update_overrides([&](OverrideFile& current) { current = record; });
}

// Fixed at compile time. The text is also the name of the directory searched under bin/, so both
// must change together.
const char* target_triple() {
#if defined(__x86_64__)
  return "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
  return "aarch64-unknown-linux-gnu";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64gc-unknown-linux-gnu";
#else
  return "unknown-unknown-linux-gnu";
#endif
}

std::optional<fs::path> resource_dir() {
  std::error_code ec;
  // The kernel's link to the running executable, independent of argv[0] and the working directory.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<BundledDir> find_bundled_dir(const std::optional<fs::path>& resources) {
  if (!resources) return std::nullopt;
  const std::string triple = target_triple();
  diagnostic("resource_dir = " + path_text(*resources));
  diagnostic("target triple = " + triple);

  // With resources at /opt/app on x86-64 this is /opt/app/bin/x86_64-unknown-linux-gnu. It is
  // tried first, so it wins when both layouts exist.
  const fs::path prod = *resources / "bin" / triple;
  const bool prod_exists = is_dir_following_links(prod);
  diagnostic("checking prod layout: " + path_text(prod) + " (exists=" + flag(prod_exists) + ")");
  if (prod_exists) return BundledDir{prod, false};

  const fs::path dev = *resources / "resources" / "bin" / triple;
  const bool dev_exists = is_dir_following_links(dev);
  diagnostic("checking dev layout: " + path_text(dev) + " (exists=" + flag(dev_exists) + ")");
  if (dev_exists) return BundledDir{dev, false};

#ifndef NDEBUG
  // Development runs point this at the source tree, so the licence texts are there without
  // an installed resource directory. Release builds never read it.
  if (const char* source = std::getenv("KORVANE_SOURCE_DIR");
      source && text::is_valid_utf8(source)) {
    const fs::path fallback = fs::path(source) / "resources" / "bin" / triple;
    const bool exists = is_dir_following_links(fallback);
    diagnostic("checking manifest-dir fallback: " + path_text(fallback) +
               " (exists=" + flag(exists) + ")");
    // The true marks the directory as chosen by the environment, which trusted_dir turns into no
    // directory.
    if (exists) return BundledDir{fallback, true};
  }
#endif

  diagnostic("no bundled binaries dir found");
  return std::nullopt;
}

std::optional<BundledDir> bundled_binary_dir() { return find_bundled_dir(resource_dir()); }

// Builds a new configuration on every call, so an override removed from the file disappears from
// the resolver as well.
void refresh_resolver_config(const std::optional<BundledDir>& bundled) {
  const OverrideFile file = read_overrides();
  bin_resolver::ResolverConfig config;
  config.bundled_dir = trusted_dir(bundled);
  config.prefer_system = prefers_system(file.preference);
  if (file.git) config.overrides[BinaryKind::Git] = *file.git;
  if (file.git_flow) config.overrides[BinaryKind::GitFlow] = *file.git_flow;
  if (file.git_lfs) config.overrides[BinaryKind::GitLfs] = *file.git_lfs;
  bin_resolver::set_config(std::move(config));
}

Expected<BinaryKind, ServiceError> parse_kind(std::string_view name) {
  if (name == "git") return BinaryKind::Git;
  if (name == "git-flow" || name == "git_flow" || name == "gitflow") return BinaryKind::GitFlow;
  if (name == "git-lfs" || name == "git_lfs" || name == "gitlfs") return BinaryKind::GitLfs;
  return unexpected(ServiceError("Unknown binary kind: " + std::string(name)));
}

}  // namespace korvane::binaries
