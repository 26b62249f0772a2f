/*
 * Reports which git, git-flow and git-lfs executables are in use, stores the user's choice among
 * them and serves licence texts. Both setters take the same path: check the input, change the
 * overrides file through `update_overrides`, then answer with `refreshed_response`. That function
 * reconfigures the resolver before it describes the tools, so the reply to a change already
 * reflects it.
 */
#include "app/commands/settings/binaries.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "core/base/text.hpp"
#include "core/git/bin_resolver.hpp"
#include "core/settings/binaries.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using bin_resolver::BinaryKind;

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

// The return after the switch catches a value with no case, so a new kind left out here would be
// reported as git.
const char* kind_name(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Git: return "git";
    case BinaryKind::GitFlow: return "git_flow";
    case BinaryKind::GitLfs: return "git_lfs";
  }
  return "git";
}

// Gives a reference into `record`, so assigning to the result changes the record itself. A kind
// with no case would end up in the git field.
std::optional<std::string>& field_of(binaries::OverrideFile& record, BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Git: return record.git;
    case BinaryKind::GitFlow: return record.git_flow;
    case BinaryKind::GitLfs: return record.git_lfs;
  }
  return record.git;
}

json describe(BinaryKind kind) {
  const auto r = bin_resolver::resolve(kind);
  const auto min = bin_resolver::minimum_version(kind);
  json out = json::object();
  out["kind"] = kind_name(kind);
  out["path"] = path_text(r.path);
  out["version"] = r.version ? json(r.version->to_string()) : json(nullptr);
  out["source"] = bin_resolver::to_string(r.source);
  // A tool without a minimum passes. With a minimum, an unknown version fails: if 2.30 is required
  // and no version was read, this is false.
  out["meetsMin"] = !min || (r.version && r.version->meets(min->major, min->minor));
  out["minVersion"] = min ? json(min->to_string()) : json(nullptr);
  return out;
}

json build_response(const std::optional<binaries::BundledDir>& bundled) {
  // Whatever `prefers_system` does not accept is reported as `auto`.
  const bool system_first = binaries::prefers_system(binaries::read_overrides().preference);
  json out = json::object();
  out["git"] = describe(BinaryKind::Git);
  out["gitFlow"] = describe(BinaryKind::GitFlow);
  out["gitLfs"] = describe(BinaryKind::GitLfs);
  const auto dir = binaries::trusted_dir(bundled);
  out["bundledDir"] = dir ? json(path_text(*dir)) : json(nullptr);
  out["preference"] = system_first ? "prefer_system" : "auto";
  return out;
}

// Reconfigures the resolver after a change and answers the fresh report.
json refreshed_response() {
  const auto bundled = binaries::bundled_binary_dir();
  // Must come before `build_response`, whose `resolve` calls would otherwise answer from the
  // earlier configuration.
  binaries::refresh_resolver_config(bundled);
  return build_response(bundled);
}

}  // namespace

void register_binaries_commands(Registry& registry) {
  registry.add_async("get_resolved_binaries", [](const Args&) -> CommandResult {
    return refreshed_response();
  });

  registry.add_async("set_binary_preference", [](const Args& args) -> CommandResult {
    KORVANE_ARG(given, std::string, "preference");
    std::string stored;
    // Each spelling accepted here is stored as `prefer_system`, so this command writes one of two
    // values.
    if (binaries::prefers_system(*given)) {
      stored = "prefer_system";
    } else if (*given == "auto") {
      stored = "auto";
    } else {
      return unexpected(internal("Unknown preference: " + *given));
    }
    auto written = binaries::update_overrides([&](binaries::OverrideFile& f) { f.preference = stored; });
    if (!written) return unexpected(CommandError::from_service_error(std::move(written).error()));
    return refreshed_response();
  });

  registry.add_async("set_binary_override", [](const Args& args) -> CommandResult {
    KORVANE_ARG(name, std::string, "kind");
    // An error means `path` could not be read as a string; an empty optional means none was given.
    // The empty one skips the file check and, assigned below, clears the override for this kind.
    auto path = args.optional<std::string>("path");
    if (!path) return unexpected(path.error());
    auto kind = binaries::parse_kind(*name);
    if (!kind) return unexpected(CommandError::from_service_error(std::move(kind).error()));
    if (*path) {
      // Only existence and type: which executable to run is the user's choice.
      const std::string& p = **path;
      struct stat st {};
      // `c_str()` ends at an embedded NUL, so `stat` would test a shorter path than the one
      // stored. `stat` follows symbolic links, so a link to a regular file is accepted.
      if (p.find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0) {
        return unexpected(internal("Binary not found at " + p));
      }
      if (!S_ISREG(st.st_mode)) return unexpected(internal("Path is not a file: " + p));
    }
    auto written = binaries::update_overrides([&](binaries::OverrideFile& f) { field_of(f, *kind) = *path; });
    if (!written) return unexpected(CommandError::from_service_error(std::move(written).error()));
    return refreshed_response();
  });

  registry.add_async("get_license_text", [](const Args& args) -> CommandResult {
    KORVANE_ARG(spdx, std::string, "spdx");
    auto text = binaries::licence_text(*spdx);
    if (!text) return unexpected(CommandError::from_service_error(std::move(text).error()));
    return json(std::move(*text));
  });
}

}  // namespace korvane::app::commands
