#include "core/git/bin_resolver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/process.hpp"

namespace korvane::bin_resolver {
namespace {

namespace fs = std::filesystem;

// The configuration and the cache have separate locks that are never held together, and
// neither is held while a "--version" child runs.
struct State {
  std::shared_mutex config_lock;
  ResolverConfig config;

  std::shared_mutex cache_lock;
  std::map<BinaryKind, BinaryResolution> cache;
  // Bumped by every reset (and so by every set_config). A resolve that started before a
  // reset computed its result from what may now be a stale configuration or file system;
  // it returns that result to its caller but must not put it back into the fresh cache.
  std::uint64_t generation = 0;
};

State& state() {
  static auto* s = new State;  // pool threads may still resolve git while statics go
  return *s;
}

// stat() following symbolic links; a directory counts as existing.
bool entry_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<BinaryResolution> override_candidate(BinaryKind kind, const ResolverConfig& cfg) {
  const auto it = cfg.overrides.find(kind);
  if (it == cfg.overrides.end() || !entry_exists(it->second)) return std::nullopt;
  return BinaryResolution{it->second, detect_version(it->second), BinarySource::Override};
}

std::optional<BinaryResolution> system_candidate(BinaryKind kind) {
  const std::string search = probe_path();
  for (const std::string_view entry : text::split(search, ":")) {
    if (entry.empty()) continue;
    fs::path candidate = fs::path(entry) / executable_name(kind);
    if (!is_file(candidate)) continue;
    // The first file found is what a shell would run, so it decides: a too-old git earlier
    // on the path is not skipped in favour of a newer one further down.
    auto version = detect_version(candidate);
    if (const auto min = minimum_version(kind)) {
      if (!version || !version->meets(min->major, min->minor)) return std::nullopt;
    }
    return BinaryResolution{std::move(candidate), version, BinarySource::System};
  }
  return std::nullopt;
}

std::optional<BinaryResolution> bundled_candidate(BinaryKind kind, const ResolverConfig& cfg) {
  if (!cfg.bundled_dir) return std::nullopt;
  fs::path candidate = *cfg.bundled_dir / executable_name(kind);
  if (!entry_exists(candidate)) return std::nullopt;
  auto version = detect_version(candidate);
  return BinaryResolution{std::move(candidate), version, BinarySource::Bundled};
}

BinaryResolution compute_resolution(BinaryKind kind, const ResolverConfig& cfg) {
  if (auto r = override_candidate(kind, cfg)) return std::move(*r);
  if (cfg.prefer_system) {
    if (auto r = system_candidate(kind)) return std::move(*r);
    if (auto r = bundled_candidate(kind, cfg)) return std::move(*r);
  } else {
    if (auto r = bundled_candidate(kind, cfg)) return std::move(*r);
    if (auto r = system_candidate(kind)) return std::move(*r);
  }
  return BinaryResolution{executable_name(kind), std::nullopt, BinarySource::NotFound};
}

}  // namespace

std::string Version::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool Version::meets(std::uint32_t min_major, std::uint32_t min_minor) const {
  return major > min_major || (major == min_major && minor >= min_minor);
}

const char* executable_name(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Git: return "git";
    case BinaryKind::GitFlow: return "git-flow";
    case BinaryKind::GitLfs: return "git-lfs";
  }
  return "git";
}

std::optional<Version> minimum_version(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Git: return Version{2, 30, 0};
    case BinaryKind::GitFlow: return std::nullopt;
    case BinaryKind::GitLfs: return Version{3, 0, 0};
  }
  return std::nullopt;
}

const char* to_string(BinarySource source) {
  switch (source) {
    case BinarySource::Override: return "override";
    case BinarySource::System: return "system";
    case BinarySource::Bundled: return "bundled";
    case BinarySource::NotFound: return "not_found";
  }
  return "not_found";
}

std::string probe_path() {
  std::string out = "/usr/local/bin";
  const char* inherited = std::getenv("PATH");
  if (inherited && *inherited && text::is_valid_utf8(inherited)) {
    out += ':';
    out += inherited;
  }
  return out;
}

std::optional<Version> parse_version(std::string_view output) {
  // Works on bytes: every byte of a multi-byte (or invalid) sequence is neither an ASCII
  // digit nor ".", so it acts exactly like the one character it belongs to.
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < output.size() && !is_digit(output[i])) ++i;
  if (i == output.size()) return std::nullopt;

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t parts[3] = {0, 0, 0};
  int filled = 0;
  std::uint64_t current = 0;
  bool in_number = false;
  for (; i < output.size(); ++i) {
    const char c = output[i];
    if (is_digit(c)) {
      current = std::min<std::uint64_t>(current * 10 + static_cast<std::uint64_t>(c - '0'), kMax);
      in_number = true;
    } else if (in_number) {
      parts[filled++] = static_cast<std::uint32_t>(current);
      if (c != '.' || filled == 3) break;
      current = 0;
      in_number = false;
    }
  }
  if (in_number && filled < 3 && i == output.size()) {
    parts[filled] = static_cast<std::uint32_t>(current);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::optional<Version> detect_version(const fs::path& executable) {
  process::Spec spec;
  // A name without a slash would be looked up through PATH; this must run the file itself.
  spec.program = executable.string().find('/') == std::string::npos
                     ? "./" + executable.string()
                     : executable.string();
  spec.args = {"--version"};
  spec.env = {{"PATH", probe_path()}};
  const auto out = process::run(spec);
  if (!out || !out->success()) return std::nullopt;
  return parse_version(out->out);
}

BinaryResolution resolve(BinaryKind kind) {
  State& s = state();
  std::uint64_t generation = 0;
  {
    std::shared_lock lock(s.cache_lock);
    if (const auto it = s.cache.find(kind); it != s.cache.end()) return it->second;
    generation = s.generation;
  }
  ResolverConfig cfg;
  {
    std::shared_lock lock(s.config_lock);
    cfg = s.config;
  }
  BinaryResolution result = compute_resolution(kind, cfg);
  {
    std::unique_lock lock(s.cache_lock);
    if (s.generation == generation) s.cache[kind] = result;
  }
  return result;
}

void set_config(ResolverConfig config) {
  State& s = state();
  {
    std::unique_lock lock(s.config_lock);
    s.config = std::move(config);
  }
  reset_cache();
}

ResolverConfig config() {
  State& s = state();
  std::shared_lock lock(s.config_lock);
  return s.config;
}

void reset_cache() {
  State& s = state();
  std::unique_lock lock(s.cache_lock);
  s.cache.clear();
  ++s.generation;
}

}  // namespace korvane::bin_resolver
