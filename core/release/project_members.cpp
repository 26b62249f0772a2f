/*
 * Gathers the package directories of a repository from its workspace files and the conventional
 * member folders. The readers for pnpm and Cargo return names just as the files give them; DirList
 * alone decides whether a name is a real directory inside the root and not yet listed. The two
 * public functions feed it candidates in a fixed order, and the first mention of a directory sets
 * its place in the result.
 */
#include "core/release/project_members.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include "core/base/atomic_file.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

// Collects directories for one listing: each real directory once, and only inside the root.
class DirList {
 public:
  // canonical fails for a path that does not exist, which leaves root_ empty. Callers ask usable()
  // first, as add() then refuses everything.
  explicit DirList(const fs::path& repo) : repo_(repo) {
    std::error_code ec;
    fs::path real = fs::canonical(repo, ec);
    if (!ec) root_ = std::move(real);
  }

  bool usable() const { return root_.has_value(); }

  // Adds `candidate` when it is a directory inside the root (links resolved), optionally
  // holding `required_file`, and not listed yet. True when added.
  bool add(const fs::path& candidate, const char* required_file = nullptr) {
    if (!root_) return false;
    std::error_code ec;
    // Links and ".." are resolved before the comparison; on the unresolved path a link inside the
    // repository that points elsewhere would look like a member.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !fs::is_directory(real, ec) || ec) return false;
    if (required_file != nullptr && !fs::exists(real / required_file, ec)) return false;
    const fs::path rel = real.lexically_relative(*root_);
    // With the root /w/app, /w/app/libs/a gives "libs/a", /w/other gives "../other" and is
    // refused, and the root itself gives ".". An empty result means the two paths have no
    // relation.
    if (rel.empty() || *rel.begin() == "..") return false;
    std::string relative = rel == "." ? std::string() : rel.generic_string();
    // The key is the resolved path, so a link to a directory already listed counts as a duplicate.
    if (!seen_.insert(relative).second) return false;
    // Braced values are evaluated left to right, so `relative` is read for the joined path before
    // it is moved away.
    out_.push_back({relative.empty() ? repo_ : repo_ / relative, std::move(relative)});
    return true;
  }

  // Moves the list out, so it must be the last call on the object.
  std::vector<ProjectDir> take() { return std::move(out_); }

 private:
  fs::path repo_;
  std::optional<fs::path> root_;
  std::set<std::string> seen_;
  std::vector<ProjectDir> out_;
};

// The entries of `dir` by name; nothing when it cannot be listed.
std::vector<fs::path> entries_by_name(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  // An error partway ends the loop and keeps the entries read so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  // The system lists entries in no fixed order, so sorting makes the result repeatable. Names
  // compare by their raw characters, which puts "B" before "a".
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return out;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  auto bytes = fs_atomic::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> pnpm_patterns(const fs::path& repo) {
  std::vector<std::string> out;
  const auto text = read_small_file(repo / "pnpm-workspace.yaml");
  if (!text) return out;
  try {
    const YAML::Node doc = YAML::Load(*text);
    if (!doc.IsMap()) return out;
    const YAML::Node packages = doc["packages"];
    if (!packages.IsSequence()) return out;
    for (const YAML::Node& item : packages) {
      if (item.IsScalar()) out.push_back(item.Scalar());
    }
  } catch (const YAML::Exception&) {
    // A failure partway through must not leave half a list behind.
    out.clear();
  }
  return out;
}

void add_pnpm_members(const fs::path& repo, DirList& list) {
  for (const std::string& pattern : pnpm_patterns(repo)) {
    if (pattern.empty() || pattern.front() == '!') continue;
    const std::string_view p(pattern);
    if (p.ends_with("/*")) {
      const std::string_view folder = p.substr(0, p.size() - 2);
      if (folder.find('*') != std::string_view::npos) continue;
      for (const fs::path& entry : entries_by_name(repo / folder)) list.add(entry, "package.json");
    } else if (p.find('*') == std::string_view::npos) {
      // Joining an absolute entry replaces the repository path altogether, so the check inside
      // add() is what keeps such an entry out.
      list.add(repo / p, "package.json");
    }
  }
}

std::vector<std::string> cargo_workspace_members(const fs::path& repo) {
  std::vector<std::string> out;
  const auto text = read_small_file(repo / "Cargo.toml");
  if (!text) return out;
  try {
    const toml::table doc = toml::parse(*text);
    if (const toml::array* members = doc["workspace"]["members"].as_array()) {
      for (const toml::node& item : *members) {
        // Entries that are not strings yield no value and are skipped without spoiling the rest.
        if (auto name = item.value<std::string>(); name && !name->empty()) {
          out.push_back(std::move(*name));
        }
      }
    }
  } catch (const toml::parse_error&) {
    out.clear();
  }
  return out;
}

}  // namespace

std::vector<ProjectDir> discover_pnpm_workspaces(const fs::path& repo) {
  DirList list(repo);
  if (!list.usable()) return {};
  add_pnpm_members(repo, list);
  return list.take();
}

std::vector<ProjectDir> collect_scan_dirs(const fs::path& repo) {
  DirList list(repo);
  // Adding the root first puts it at the head of the list. If it cannot be resolved or is no
  // directory, the path is handed back as given.
  if (!list.usable() || !list.add(repo)) return {ProjectDir{repo, {}}};
  std::error_code ec;
  if (fs::exists(repo / "pnpm-workspace.yaml", ec)) add_pnpm_members(repo, list);
  for (const std::string& member : cargo_workspace_members(repo)) {
    // A glob names no directory of that name; the member folders below catch what it meant.
    if (member.find('*') != std::string::npos) continue;
    // No manifest is asked for here, unlike with pnpm members, so an existing directory is enough.
    list.add(repo / member);
  }
  for (const char* folder : {"apps", "packages", "crates", "libs", "modules"}) {
    // These folders often overlap with the workspace members; a packages/a already listed keeps
    // its earlier place.
    for (const fs::path& entry : entries_by_name(repo / folder)) list.add(entry);
  }
  return list.take();
}

}  // namespace korvane::release
