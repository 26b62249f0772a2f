/*
 * Walks a repository's package directories and reports which files carry a project version and
 * what each one holds now. In each directory the manifests are probed in a fixed order; the
 * repository's top, recognised by its empty relative path, then adds its other version sources.
 * Lock files and the shell configuration at its fixed path are looked up once, after the walk.
 */
#include "core/release/version_files.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/release/project_members.hpp"
#include "core/release/project_version.hpp"
#include "core/release/release_flow.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

// An error while probing counts as absent; the error_code overload keeps exists from throwing.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

VersionFile with_version(std::string file, std::string_view type,
                         std::optional<std::string> version) {
  return VersionFile{std::move(file), std::string(type), true, std::move(version)};
}

// Every name not matched here is python, so a source of another kind needs its own branch.
std::string_view source_type(std::string_view source) {
  if (source == "pubspec.yaml") return "dart";
  if (source == "VERSION" || source == "version.txt") return "text";
  return "python";
}

}  // namespace

std::vector<VersionFile> detect_version_files(const fs::path& repo) {
  std::vector<VersionFile> out;
  const std::string shell_name(kShellConfigName);
  for (const ProjectDir& d : collect_scan_dirs(repo)) {
    // The top gives "package.json"; a member at packages/ui gives "packages/ui/package.json".
    const std::string prefix = d.relative.empty() ? std::string() : d.relative + "/";
    if (present(d.dir / "package.json") && pkg_has_version(d.dir)) {
      out.push_back(with_version(prefix + "package.json", "npm",
                                 read_json_version(d.dir / "package.json")));
    }
    if (present(d.dir / "composer.json") && composer_has_version(d.dir)) {
      out.push_back(with_version(prefix + "composer.json", "composer",
                                 read_json_version(d.dir / "composer.json")));
    }
    if (present(d.dir / "Cargo.toml") && cargo_toml_has_version(d.dir / "Cargo.toml")) {
      out.push_back(with_version(prefix + "Cargo.toml", "cargo",
                                 read_cargo_toml_version(d.dir / "Cargo.toml")));
    }
    if (present(d.dir / shell_name)) {
      out.push_back(with_version(prefix + shell_name, kShellConfigType,
                                 read_json_version(d.dir / shell_name)));
    }
    // The sources below are read from the repository's top only, so a member directory is done
    // here.
    if (!d.relative.empty()) continue;
    // The bump rewrites exactly the ones detection would take a version from.
    for (const std::string_view source : kInPlaceVersionSources) {
      auto version = read_source_version(repo, source);
      // A source with an invalid version is left out entirely, while a manifest is listed with
      // whatever its reader returned.
      if (version && is_valid_semver(*version)) {
        out.push_back(with_version(std::string(source), source_type(source), std::move(version)));
      }
    }
  }
  for (const char* lock : {"package-lock.json", "pnpm-lock.yaml", "yarn.lock", "Cargo.lock"}) {
    if (present(repo / lock)) out.push_back(VersionFile{lock, "lock", false, std::nullopt});
  }
  const std::string shell_path = std::string(kShellConfigDir) + "/" + shell_name;
  // The walk may have listed this path already, with its version; a second entry would lack one.
  const bool listed = std::any_of(out.begin(), out.end(),
                                  [&](const VersionFile& f) { return f.file == shell_path; });
  if (!listed && present(repo / shell_path)) {
    out.push_back(VersionFile{shell_path, std::string(kShellConfigType), false, std::nullopt});
  }
  return out;
}

}  // namespace korvane::release
