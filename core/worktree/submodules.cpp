#include "core/worktree/submodules.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::submodules {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSection = "submodule.";

// A path (or name) that stays below the directory it is joined to: relative, and no
// step that is empty, "." or "..". "." alone would make "rm -f -- ." take every file.
bool stays_below(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  for (std::string_view step : text::split(rel, "/")) {
    if (step.empty() || step == "." || step == "..") return false;
  }
  return true;
}

fs::path gitmodules_of(const GitBackend& backend) { return backend.repo_path() / ".gitmodules"; }

std::vector<Declared> read_declared(const GitBackend& backend) {
  auto listing = backend.output(git::Command{"config"}
                                    .option("--file", gitmodules_of(backend).string())
                                    .flags({"-z", "--list"}));
  if (!listing) return {};
  return parse_declared(*listing);
}

// The section that declares the submodule at `path`; a section named like the path when
// none records it (git's default name).
const Declared* declared_at(const std::vector<Declared>& declared, std::string_view path) {
  for (const auto& d : declared) {
    if (d.path == path) return &d;
  }
  for (const auto& d : declared) {
    if (d.name == path) return &d;
  }
  return nullptr;
}

std::optional<std::string> non_empty(std::string_view value) {
  const auto trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Strictly below `root`, compared by whole components of the resolved forms.
bool strictly_inside(const fs::path& p, const fs::path& root) {
  const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end() && q != p.end();
}

fs::path modules_dir(const GitBackend& backend) {
  // Asked of git: a linked worktree and a separate git directory keep it elsewhere.
  if (auto out = backend.output(git::Command{"rev-parse"}.flag("--git-path").arg("modules"))) {
    const fs::path p{std::string(text::trim(*out))};
    if (!p.empty()) return p.is_absolute() ? p : backend.repo_path() / p;
  }
  if (auto dir = backend.git_dir()) return *dir / "modules";
  return backend.repo_path() / ".git" / "modules";
}

// Removes modules/<name> with everything in it, then each directory above it that the
// removal left empty, up to (not including) modules itself. A name that would reach
// outside the modules directory removes nothing.
void remove_module_dir(const GitBackend& backend, const std::string& name) {
  const fs::path modules = modules_dir(backend).lexically_normal();
  std::error_code ec;
  const fs::path real_modules = fs::weakly_canonical(modules, ec);
  if (ec) return;
  // The last step stays unresolved: a symbolic link there is removed, not followed.
  const fs::path target = (modules / name).lexically_normal();
  const fs::path real_target = fs::weakly_canonical(target.parent_path(), ec) / target.filename();
  if (!stays_below(name) || ec || !strictly_inside(real_target, real_modules)) {
    debug::debug_log("submodule", "module directory left in place: it is not inside modules",
                     {{"name", name}});
    return;
  }
  if (fs::exists(fs::symlink_status(real_target, ec))) fs::remove_all(real_target, ec);
  // rmdir only: a directory that still holds anything (another module) stays.
  for (fs::path dir = real_target.parent_path(); strictly_inside(dir, real_modules);
       dir = dir.parent_path()) {
    if (!fs::remove(dir, ec) || ec) break;
  }
}

GitError refused_path(const std::string& path) {
  return GitError::described(GitErrorKind::Other, "Invalid submodule path: " + path);
}

GitError not_a_submodule(const std::string& path) {
  return GitError::described(GitErrorKind::Other, "Not a submodule: " + path);
}

// Declared in .gitmodules, or recorded in the index as a submodule (a gitlink).
bool is_submodule(const GitBackend& backend, const std::vector<Declared>& declared,
                  const std::string& path) {
  if (declared_at(declared, path)) return true;
  auto staged = backend.output(git::Command{"ls-files"}.flags({"--stage", "-z"}).path(path));
  const auto entries = staged ? text::nul_fields(*staged) : std::vector<std::string_view>{};
  return entries.size() == 1 && text::starts_with(entries[0], "160000 ") &&
         entries[0].ends_with("\t" + path);
}

// The index's entry for .gitmodules: "<mode> <id>".
struct IndexEntry {
  std::string mode;
  std::string id;
};

std::optional<IndexEntry> staged_gitmodules(const GitBackend& backend) {
  auto out = backend.output(git::Command{"ls-files"}.flags({"--stage", "-z"}).path(".gitmodules"));
  if (!out) return std::nullopt;
  // "<mode> <id> <stage>\t.gitmodules"
  const auto fields = text::nul_fields(*out);
  if (fields.size() != 1) return std::nullopt;
  const auto parts = text::split(fields[0].substr(0, fields[0].find('\t')), " ");
  if (parts.size() != 3 || parts[2] != "0") return std::nullopt;
  return IndexEntry{std::string(parts[0]), std::string(parts[1])};
}

bool set_staged_gitmodules(const GitBackend& backend, const IndexEntry& entry) {
  return backend
      .run(git::Command{"update-index"}.flag("--cacheinfo").arg(entry.mode + "," + entry.id + ",.gitmodules"))
      .has_value();
}

// Whether the work tree's .gitmodules differs from the index's.
bool gitmodules_unstaged(const GitBackend& backend) {
  git::RunOptions options;
  options.accept = {0, 1};
  auto ran = backend.run(git::Command{"diff"}.flag("--quiet").path(".gitmodules"), options);
  return ran && ran->exit_code == 1;
}

// Removed when it goes out of scope.
class ScratchFile {
 public:
  ScratchFile() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "korvane-gitmodules-XXXXXX").string();
    if (ec) return;
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
  }
  ~ScratchFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The id of the index's .gitmodules with the submodule at `path` taken out (the blob is
// written to the object store); the index's own id when it has no section for it, none when
// the edit cannot be made.
std::optional<std::string> staged_without(const GitBackend& backend, const IndexEntry& entry,
                                          const std::string& path) {
  auto blob = backend.run(git::Command{"cat-file", "blob"}.arg(entry.id));
  if (!blob) return std::nullopt;
  ScratchFile scratch;
  if (scratch.path().empty()) return std::nullopt;
  {
    std::ofstream out(scratch.path(), std::ios::binary | std::ios::trunc);
    out << blob->out;
    if (!out.flush()) return std::nullopt;
  }
  const std::string file = scratch.path().string();
  auto listing = backend.output(git::Command{"config"}.option("--file", file).flags({"-z", "--list"}));
  const std::vector<Declared> declared = listing ? parse_declared(*listing) : std::vector<Declared>{};
  const Declared* d = declared_at(declared, path);
  if (!d) return entry.id;
  if (!backend.run(git::Command{"config"}.option("--file", file).flag("--remove-section").arg(
          std::string(kSection) + d->name))) {
    return std::nullopt;
  }
  auto id = backend.output(git::Command{"hash-object"}.flags({"-w", "--no-filters"}).path(file));
  if (!id) return std::nullopt;
  return std::string(text::trim(*id));
}

}  // namespace

std::vector<Declared> parse_declared(std::string_view listing) {
  std::vector<Declared> out;
  for (std::string_view field : text::nul_fields(listing)) {
    const auto nl = field.find('\n');
    const std::string_view key = field.substr(0, nl);
    const std::string_view value = nl == std::string_view::npos ? std::string_view{} : field.substr(nl + 1);
    if (!text::starts_with(key, kSection)) continue;
    const auto dot = key.rfind('.');
    if (dot == std::string_view::npos || dot < kSection.size()) continue;
    const std::string_view name = key.substr(kSection.size(), dot - kSection.size());
    const std::string_view var = key.substr(dot + 1);
    auto it = std::find_if(out.begin(), out.end(), [&](const Declared& d) { return d.name == name; });
    if (it == out.end()) {
      out.push_back(Declared{std::string(name), {}, {}, {}});
      it = out.end() - 1;
    }
    if (var == "path") it->path = std::string(value);
    if (var == "url") it->url = std::string(value);
    if (var == "branch") it->branch = std::string(value);
  }
  return out;
}

std::optional<StatusLine> parse_status_line(std::string_view line,
                                            const std::vector<std::string>& known_paths) {
  std::string_view rest = text::trim(line);
  if (rest.empty()) return std::nullopt;
  StatusLine parsed;
  // A clean submodule's line starts with a blank, gone with the trim.
  const char first = rest.front();
  if (first == '+' || first == '-' || first == 'U') {
    parsed.state = first;
    rest = text::trim_start(rest.substr(1));
  }
  const auto space = rest.find(' ');
  if (space == std::string_view::npos || space + 1 >= rest.size()) return std::nullopt;
  parsed.hash = std::string(rest.substr(0, space));
  rest = rest.substr(space + 1);
  const auto known = [&](std::string_view p) {
    return std::find(known_paths.begin(), known_paths.end(), p) != known_paths.end();
  };
  // Git appends " (describe)" for a checked-out submodule when it can name the commit.
  const auto open = rest.rfind(" (");
  const bool described = rest.back() == ')' && open != std::string_view::npos && open > 0;
  if (described && !known(rest)) {
    parsed.path = std::string(rest.substr(0, open));
    parsed.description = std::string(rest.substr(open + 1));
  } else {
    parsed.path = std::string(rest);
  }
  return parsed;
}

std::vector<Submodule> list(const GitBackend& backend) {
  std::error_code ec;
  const auto size = fs::file_size(gitmodules_of(backend), ec);
  if (ec || size == 0) return {};
  auto status = backend.output(git::Command{"submodule", "status"});
  if (!status) return {};
  const std::vector<Declared> declared = read_declared(backend);
  std::vector<std::string> known;
  for (const auto& d : declared) known.push_back(d.path);

  std::vector<Submodule> out;
  for (std::string_view line : text::lines(*status)) {
    auto parsed = parse_status_line(line, known);
    if (!parsed) continue;
    Submodule s;
    s.status = parsed->state == '+'   ? "modified"
               : parsed->state == '-' ? "not initialized"
               : parsed->state == 'U' ? "merge conflict"
                                      : "clean";
    s.hash = std::move(parsed->hash);
    s.path = std::move(parsed->path);
    s.description = std::move(parsed->description);
    if (const Declared* d = declared_at(declared, s.path)) {
      s.branch = non_empty(d->branch);
      s.url = non_empty(d->url);
    }
    out.push_back(std::move(s));
  }
  return out;
}

GitResult<void> add(const GitBackend& backend, const std::string& url, const std::string& path,
                    const std::optional<std::string>& branch) {
  git::Command command{"submodule", "add"};
  if (branch) command.flag("-b").arg(*branch);
  command.path(url).path(path);
  auto ran = backend.run(command, git::network_options(backend.repo_path().string(), "submodule add"));
  if (!ran) {
    // Git names the URL in its failure, credentials included.
    const GitError& e = ran.error();
    return unexpected(GitError::described(e.kind(), git::redact_secrets(e.message())));
  }
  return {};
}

GitResult<void> update(const GitBackend& backend, const std::string& path, bool init, bool remote) {
  git::Command command{"submodule", "update"};
  if (init) command.flag("--init");
  if (remote) command.flag("--remote");
  command.path(path);
  auto ran = backend.run(command, git::network_options(backend.repo_path().string(), "submodule update"));
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

GitResult<void> sync(const GitBackend& backend, const std::string& path) {
  auto ran = backend.run(git::Command{"submodule", "sync"}.path(path));
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

GitResult<void> set_branch(const GitBackend& backend, const std::string& path,
                           const std::string& branch) {
  // git writes the section for whatever path it is given, a blank one included.
  if (!stays_below(path)) return unexpected(refused_path(path));
  if (!is_submodule(backend, read_declared(backend), path)) {
    return unexpected(not_a_submodule(path));
  }
  git::Command command{"submodule", "set-branch"};
  if (branch.empty()) {
    command.flag("--default");
  } else {
    command.flag("--branch").arg(branch);
  }
  auto ran = backend.run(command.path(path));
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

GitResult<void> remove(const GitBackend& backend, const std::string& path) {
  if (!stays_below(path)) return unexpected(refused_path(path));
  // Only a missing file is restored: one the user is editing keeps the edits.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(gitmodules_of(backend), ec))) {
    (void)backend.run(git::Command{"checkout"}.path(".gitmodules"));
  }
  // Read before "rm", which drops the section from .gitmodules.
  const std::vector<Declared> declared = read_declared(backend);
  const Declared* d = declared_at(declared, path);
  // "rm -f" deletes whatever the path holds: a tracked file or folder that is no submodule
  // (neither declared nor recorded as one in the index) is the user's work, not ours to drop.
  if (!is_submodule(backend, declared, path)) return unexpected(not_a_submodule(path));
  const std::string name = d ? d->name : path;

  (void)backend.run(git::Command{"submodule", "deinit"}.flag("-f").path(path));

  // "rm" refuses to take a submodule out while .gitmodules has unstaged changes (a changed
  // tracked branch leaves one), because it stages the file with the section removed. Then
  // the file is staged for "rm", and the index afterwards gets the file as it was staged
  // before, less this submodule's section: the removal is staged whole, and the user's
  // other edits of .gitmodules stay in the work tree, unstaged, as they were.
  std::optional<IndexEntry> staged_before;
  std::optional<std::string> staged_after;
  if (gitmodules_unstaged(backend)) {
    staged_before = staged_gitmodules(backend);
    if (staged_before) staged_after = staged_without(backend, *staged_before, path);
    if (staged_after) (void)backend.run(git::Command{"add"}.path(".gitmodules"));
  }
  if (auto rm = backend.run(git::Command{"rm"}.flag("-f").path(path)); !rm) {
    if (staged_after) (void)set_staged_gitmodules(backend, *staged_before);
    return unexpected(std::move(rm).error());
  }
  if (staged_after) {
    // Unchanged when what "rm" staged is that already (the only edits were this submodule's).
    const auto now = staged_gitmodules(backend);
    if (!now || now->id != *staged_after) {
      (void)set_staged_gitmodules(backend, IndexEntry{staged_before->mode, *staged_after});
    }
  }
  remove_module_dir(backend, name);
  (void)backend.run(git::Command{"config"}
                        .option("--file", gitmodules_of(backend).string())
                        .flag("--remove-section")
                        .arg(std::string(kSection) + name));
  (void)backend.run(git::Command{"config"}.flag("--remove-section").arg(std::string(kSection) + name));
  return {};
}

}  // namespace korvane::submodules
