/*
 * Runs git's worktree commands through a GitBackend and turns their answers into records, refusals
 * and file lists. The porcelain listing is the shared source: the check before an add reads it to
 * find the trees a new path must stay out of, and the search for uncommitted changes reads it to
 * find the tree a path names. Nothing is kept between calls, so each one asks git again. Removing
 * a worktree does not look for uncommitted changes itself; a caller that wants to warn about them
 * has to ask first.
 */
#include "core/worktree/worktrees.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/setup/destination.hpp"

namespace korvane::worktrees {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeads = "refs/heads/";

// A key the block lacks becomes an empty string, so a detached worktree has an empty branch and a
// bare record an empty head.
Worktree record_of(const std::map<std::string, std::string>& block, bool is_main) {
  const auto value = [&](const char* key) {
    auto it = block.find(key);
    return it == block.end() ? std::string() : it->second;
  };
  Worktree w;
  w.path = value("worktree");
  w.head = value("HEAD");
  w.branch = value("branch");
  w.bare = block.count("bare") > 0;
  w.detached = block.count("detached") > 0;
  w.is_main = is_main;
  return w;
}

// `p` is `root` or lies below it, compared by whole components.
bool at_or_below(const fs::path& p, const fs::path& root) {
  // The walk stops at the first differing component, and reaching root's end means all of root
  // matched. With root /a/wt, /a/wt/x matches but /a/wt2 does not, since "wt" and "wt2" differ as
  // whole names. An empty root would match everything, so callers must rule it out.
  const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// remove() deletes files with these names unasked, so only add names whose loss nobody would
// notice.
bool is_junk(const std::string& name) {
  return name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini";
}

}  // namespace

std::vector<Worktree> parse_porcelain(std::string_view listing) {
  std::vector<Worktree> out;
  std::map<std::string, std::string> block;
  const auto flush = [&] {
    if (block.empty()) return;
    // git lists the main worktree first, so the record made while `out` is still empty is the main
    // one.
    out.push_back(record_of(block, out.empty()));
    block.clear();
  };
  for (std::string_view line : text::nul_fields(listing)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (text::starts_with(line, "worktree ")) {
      block["worktree"] = std::string(line.substr(9));
    } else if (text::starts_with(line, "HEAD ")) {
      block["HEAD"] = std::string(line.substr(5));
    } else if (text::starts_with(line, "branch ")) {
      std::string_view b = line.substr(7);
      // "refs/heads/feature/x" becomes "feature/x"; a ref outside refs/heads/ keeps its full name.
      if (text::starts_with(b, kHeads)) b.remove_prefix(kHeads.size());
      block["branch"] = std::string(b);
    } else if (line == "detached" || line == "bare") {
      block[std::string(line)] = "true";
    }
  }
  // Catches a last record with no empty field after it; otherwise the block is already empty and
  // this adds nothing.
  flush();
  return out;
}

GitResult<std::vector<Worktree>> list(const GitBackend& backend) {
  auto out = backend.output(git::Command{"worktree", "list"}.flags({"--porcelain", "-z"}));
  if (!out) return unexpected(std::move(out).error());
  return parse_porcelain(*out);
}

std::optional<std::string> refuse_new_path(const GitBackend& backend, const std::string& path) {
  if (auto bad = destination::refuse_local_path("path", path)) return bad;
  std::error_code ec;
  // The target usually does not exist yet, so only its existing leading part has symbolic links
  // resolved. Both sides of the comparison are resolved this way, or a link into a work tree would
  // go unnoticed.
  const fs::path target = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return std::nullopt;  // git says what is wrong with it
  // The backend's own tree goes in first, so it is still checked when the listing fails.
  std::vector<fs::path> trees{backend.repo_path()};
  if (auto listed = list(backend)) {
    for (const auto& w : *listed) {
      if (!w.bare && !w.path.empty()) trees.emplace_back(w.path);
    }
  }
  for (const auto& tree : trees) {
    std::error_code tec;
    const fs::path root = fs::weakly_canonical(tree, tec);
    if (!tec && !root.empty() && at_or_below(target, root)) {
      return "Invalid path: " + path + " is inside the work tree " +
             text::utf8_lossy(tree.string());
    }
  }
  return std::nullopt;
}

GitResult<void> add(const GitBackend& backend, const std::string& path, const std::string& branch,
                    bool new_branch, const std::optional<std::string>& start_point) {
  // Checked before git runs: "worktree add -b" makes the branch even when it then cannot
  // make the worktree.
  if (auto bad = refuse_new_path(backend, path)) {
    return unexpected(GitError::described(GitErrorKind::Other, std::move(*bad)));
  }
  git::Command command{"worktree", "add"};
  if (new_branch) {
    if (auto bad = git::check_branch_name(branch)) {
      return unexpected(GitError::described(GitErrorKind::Other, *bad));
    }
    // The new branch's name belongs to -b and must come before the end of options; path and start
    // point follow it as plain arguments, in that order. Without a start point git begins at HEAD.
    command.flag("-b").arg(branch).end_of_options().arg(path);
    if (start_point && !start_point->empty()) command.arg(*start_point);
  } else {
    command.end_of_options().arg(path).arg(branch);
  }
  auto ran = backend.run(command);
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

// Works on the text alone, without touching the disk, so remove() can still use it once the
// directory is gone.
fs::path resolve(const GitBackend& backend, const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = backend.repo_path() / p;
  p = p.lexically_normal();
  // "a/wt/" names a/wt: its parent is a, not a/wt.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// An empty list does not always mean a clean tree: it is also the answer when the path is no
// linked worktree, names the main one, or its directory no longer exists.
GitResult<std::vector<std::string>> uncommitted_changes(const GitBackend& backend,
                                                        const std::string& path) {
  auto listed = list(backend);
  if (!listed) return unexpected(std::move(listed).error());
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(resolve(backend, path), ec);
  if (ec) return std::vector<std::string>();
  const Worktree* found = nullptr;
  for (const auto& w : *listed) {
    std::error_code wec;
    // `wec` is read last because the call before it sets it; a listed path that cannot be resolved
    // never counts as a match.
    if (!w.is_main && !w.bare && fs::weakly_canonical(fs::path(w.path), wec) == target && !wec) {
      found = &w;
    }
  }
  if (found == nullptr || !fs::is_directory(target, ec)) return std::vector<std::string>();

  // What git's own check reads: any status line, submodules included.
  git::RunOptions options;
  options.name = "status (worktree to remove)";
  auto out = git::output(target.string(),
                         git::Command{"status"}.flags({"--porcelain", "-z",
                                                       "--untracked-files=all",
                                                       "--ignore-submodules=none"}),
                         options);
  if (!out) return unexpected(std::move(out).error());
  std::vector<std::string> paths;
  const auto fields = text::nul_fields(*out);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto entry = fields[i];
    // A record is two state letters, a space and the path, so anything under four bytes names no
    // file.
    if (entry.size() < 4) continue;
    paths.emplace_back(entry.substr(3));
    // A rename or copy names its source next: that file is in the last commit, not lost.
    if (entry[0] == 'R' || entry[0] == 'C') ++i;
  }
  return paths;
}

GitResult<void> remove(const GitBackend& backend, const std::string& path, bool force) {
  git::Command command{"worktree", "remove"};
  if (force) command.flag("--force");
  auto ran = backend.run(command.end_of_options().arg(path));
  if (!ran) return unexpected(std::move(ran).error());

  const fs::path target = resolve(backend, path);
  if (target == target.root_path()) return {};
  const fs::path parent = target.parent_path();
  std::error_code ec;
  // symlink_status does not follow links, so a parent that is itself a symbolic link is left
  // alone.
  if (parent.empty() || !fs::is_directory(fs::symlink_status(parent, ec))) return {};
  std::vector<fs::path> junk;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // One other name ends the tidying before anything is deleted, which is why junk is collected
    // first and removed only after the whole directory has been read. A parent holding just
    // .DS_Store goes, while one that also holds a second worktree stays untouched.
    if (!is_junk(name)) return {};
    junk.push_back(it->path());
  }
  // The worktree is already gone by now, so a failure while tidying is not reported as a failed
  // removal.
  if (ec) return {};
  for (const auto& file : junk) fs::remove(file, ec);
  fs::remove(parent, ec);  // rmdir: fails, harmlessly, when anything else is there now
  return {};
}

}  // namespace korvane::worktrees
