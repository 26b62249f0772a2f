/*
 * Carries out reverts and resets and answers questions about the history by running git and
 * reading what it prints. The rev-parse, rev-list and similar queries go through read(), while the
 * revert and the reset themselves go through the backend. A hard reset works in a fixed order:
 * list the files it would replace, refuse or stash them, reset, and pop the stash entry if the
 * reset failed. The restore helpers are handed a path and not the backend, so its caches are
 * dropped by hand after a push or a pop.
 */
#include "core/history/revert_reset.hpp"

#include <chrono>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/work_tree.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::revert_reset {

namespace {

// A revert commits: hooks run, and with no terminal an editor git started would fail at
// once or wait forever. "true" keeps the message git prepared; the limit stops a hook
// that never returns from holding the command (and a pool thread) for good.
git::RunOptions committing_step() {
  git::RunOptions options;
  options.env = {{"GIT_EDITOR", "true"}};
  options.timeout = std::chrono::minutes(10);
  return options;
}

// A run that only reads: straight to git, so the backend keeps its ref caches.
GitResult<git::Output> read(const GitBackend& backend, const git::Command& command,
                            std::vector<int> accept = {0}) {
  git::RunOptions options;
  // An exit code listed here comes back as a normal result, so a caller that accepts 1 has to look
  // at exit_code itself before it uses the text.
  options.accept = std::move(accept);
  return git::run(backend.repo_path().native(), command, options);
}

// The object id `expr` names, or none when git cannot resolve it ("rev-parse --verify
// --quiet" answers 1 then, and says nothing).
GitResult<std::optional<std::string>> try_resolve(const GitBackend& backend,
                                                  const std::string& expr) {
  auto out = read(backend,
                  git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).end_of_options().arg(expr),
                  {0, 1});
  if (!out) return unexpected(std::move(out).error());
  const auto id = text::trim(out->out);
  // "No such object" is a successful result holding an empty optional. Callers therefore check
  // twice: first for a failed run, then for a missing id.
  if (out->exit_code != 0 || id.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(id)};
}

}  // namespace

GitResult<void> revert(const GitBackend& backend, const std::string& commit_id,
                       std::optional<std::uint32_t> parent) {
  git::Command command{"revert"};
  command.flag("--no-edit");
  // git counts parents from 1 and refuses to revert a merge when no mainline is given.
  if (parent) command.option("--mainline", std::to_string(*parent));
  command.end_of_options().arg(commit_id);
  auto out = backend.run(command, committing_step());
  if (!out) return unexpected(std::move(out).error());
  return {};
}

std::optional<ResetMode> reset_mode(std::string_view text) {
  if (text == "soft") return ResetMode::Soft;
  if (text == "mixed") return ResetMode::Mixed;
  if (text == "hard") return ResetMode::Hard;
  return std::nullopt;
}

GitResult<Overwrites> hard_reset_overwrites(const GitBackend& backend,
                                            const std::string& commit_id, std::size_t limit) {
  auto replaced = restore::read_replaced(backend.repo_path().native(), commit_id);
  if (!replaced) return unexpected(std::move(replaced).error());
  Overwrites out;
  // The total is taken before the list is cut: 120 files with a limit of 50 give total 120 and 50
  // entries, and a limit of 0 gives the bare count.
  out.total = replaced->size();
  if (replaced->size() > limit) replaced->resize(limit);
  out.files = std::move(*replaced);
  return out;
}

namespace {

std::string files_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " untracked file" : " untracked files");
}

// Puts `paths` (relative to the top of the work tree, untracked or ignored) into one stash
// entry and answers its id. --all takes ignored files too; the paths limit it to these, so
// a build tree elsewhere stays where it is.
GitResult<std::string> stash_overwritten(const GitBackend& backend,
                                         const std::vector<std::string>& paths) {
  // The run has to start at the top, because git reads pathspecs relative to the directory it runs
  // in. They go in over stdin, so a long list does not hit the limit on command-line length.
  auto top = work_tree::top(backend.repo_path().native());
  if (!top) return unexpected(std::move(top).error());
  const std::string input = git::nul_list(paths);
  git::RunOptions options;
  options.name = "stash push (reset, replaced files)";
  options.input = input;
  auto pushed = restore::push_entry(*top,
                                    git::Command{"stash", "push"}
                                        .flag("--all")
                                        .option("--message", kOverwrittenStashMessage)
                                        .pathspecs_from_stdin(),
                                    options);
  // Done before the result is checked, since a push that failed may still have changed something
  // the backend has cached.
  backend.invalidate_caches();
  if (!pushed) return unexpected(std::move(pushed).error());
  if (pushed->empty()) {
    // Every one of them still there would be lost to the reset.
    return unexpected(GitError::from_message("Failed to stash changes: the files were not stashed: " +
                                             restore::name_list(paths)));
  }
  return std::move(*pushed);
}

}  // namespace

GitResult<ResetOutcome> reset(const GitBackend& backend, const std::string& commit_id,
                              ResetMode mode, Overwritten overwritten) {
  ResetOutcome outcome;
  // Empty means nothing was stashed, and the failure path below relies on that.
  // stash_overwritten() turns an empty id into an error, so a stash that was made cannot look like
  // none.
  std::string stash_id;
  if (mode == ResetMode::Hard) {
    auto replaced = restore::read_replaced(backend.repo_path().native(), commit_id);
    if (!replaced) return unexpected(std::move(replaced).error());
    std::vector<std::string> paths;
    for (const auto& file : *replaced) paths.push_back(file.path);
    // This comes before the first step that changes anything, which is what lets the message say
    // so. With no files to replace, both choices go straight to the reset.
    if (!paths.empty() && overwritten == Overwritten::Refuse) {
      return unexpected(GitError::described(
          GitErrorKind::DirtyWorkTree,
          "Hard reset refused: " + files_count(paths.size()) +
              " would be overwritten by the version in " + commit_id.substr(0, 7) + ": " +
              text::utf8_lossy(restore::name_list(paths)) +
              ". Nothing was changed; confirm the reset to move them to the stash first."));
    }
    if (!paths.empty()) {
      auto stashed = stash_overwritten(backend, paths);
      if (!stashed) return unexpected(std::move(stashed).error());
      stash_id = std::move(*stashed);
      outcome.stashed = std::move(paths);
    }
  }

  auto done = backend.reset(commit_id, mode);
  if (!done) {
    if (stash_id.empty()) return unexpected(std::move(done).error());
    // The files go back only after a failed reset; after a successful one the commit's versions
    // occupy those paths. If the pop works, the caller gets the reset's own error. If not, the
    // error keeps its kind and the message adds where the files are.
    const bool given_back = restore::pop_entry(backend.repo_path().native(), stash_id).has_value();
    backend.invalidate_caches();
    if (given_back) return unexpected(std::move(done).error());
    return unexpected(GitError::described(
        done.error().kind(), done.error().message() + "; your files are in the stash (\"" +
                                 std::string(kOverwrittenStashMessage) + "\")"));
  }
  if (!outcome.stashed.empty()) {
    const std::size_t n = outcome.stashed.size();
    outcome.note = files_count(n) + " the reset replaced " + (n == 1 ? "is" : "are") +
                   " in the stash (\"" + std::string(kOverwrittenStashMessage) +
                   "\"): " + text::utf8_lossy(restore::name_list(outcome.stashed));
  }
  return outcome;
}

std::size_t header_parent_count(std::string_view raw_commit) {
  std::size_t parents = 0;
  for (std::string_view line : text::lines(raw_commit)) {
    if (line.empty()) break;  // the message starts after the first empty line
    // A root commit gives 0, an ordinary one 1, a merge 2 or more. Continuation lines of a long
    // header such as a signature start with a space, so text inside them cannot match the prefix.
    if (text::starts_with(line, "parent ")) ++parents;
  }
  return parents;
}

GitResult<bool> is_merge_commit(const GitBackend& backend, const std::string& rev) {
  auto commit = commit_resolve::resolve_commit(backend, rev);
  // Only a BranchNotFound for a name that check_revision() has no objection to gets a second look,
  // this time for an object of any type. If that finds nothing either, the first error is the one
  // returned.
  if (!commit) {
    // A tree or a blob is an answer (no merge); only a name of nothing is refused.
    if (commit.error().kind() != GitErrorKind::BranchNotFound || git::check_revision(rev)) {
      return unexpected(std::move(commit).error());
    }
    auto object = try_resolve(backend, rev);
    if (!object) return unexpected(std::move(object).error());
    if (!*object) return unexpected(std::move(commit).error());
    return false;
  }
  auto raw = read(backend, git::Command{"cat-file", "commit"}.arg(*commit));
  if (!raw) return unexpected(std::move(raw).error());
  return header_parent_count(raw->out) > 1;
}

Expected<std::uint32_t, ServiceError> parse_count(std::string_view text) {
  std::string_view digits = text::trim(text);
  // "+5" gives 5. "++5" fails on its second plus as an invalid digit, and a lone "+" leaves
  // nothing and gets the empty-string message.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty())
    return unexpected(ServiceError::parse("cannot parse integer from empty string"));
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return unexpected(ServiceError::parse("invalid digit found in string"));
    // Once the value passes 4294967295 it stops growing, so the 64-bit sum cannot overflow however
    // long the text is. The loop still reads on, because a bad character outranks the size:
    // "4294967296x" is an invalid digit, not a number too large.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      too_large = value > 0xFFFFFFFFull;
    }
  }
  if (too_large) return unexpected(ServiceError::parse("number too large to fit in target type"));
  return static_cast<std::uint32_t>(value);
}

GitResult<std::uint32_t> count_commits_between(const GitBackend& backend, const std::string& from,
                                               const std::string& to) {
  auto from_id = commit_resolve::resolve_commit(backend, from);
  if (!from_id) return unexpected(std::move(from_id).error());
  auto to_id = commit_resolve::resolve_commit(backend, to);
  if (!to_id) return unexpected(std::move(to_id).error());
  // The range leaves out `from` itself. In a line A, B, C, going from A to C counts 2, and from C
  // to A counts 0.
  auto out = read(backend, git::Command{"rev-list", "--count"}.arg(*from_id + ".." + *to_id));
  if (!out) return unexpected(std::move(out).error());
  auto count = parse_count(out->out);
  if (!count) {
    return unexpected(GitError::described(GitErrorKind::Other,
                                          "Failed to parse count: " + count.error().message));
  }
  return *count;
}

namespace {

GitResult<std::uint32_t> count_of(const GitBackend& backend, const git::Command& command) {
  auto out = read(backend, command);
  if (!out) return unexpected(std::move(out).error());
  auto count = parse_count(out->out);
  if (!count) {
    return unexpected(GitError::described(GitErrorKind::Other,
                                          "Failed to parse count: " + count.error().message));
  }
  return *count;
}

}  // namespace

GitResult<bool> is_last_commit_pushed(const GitBackend& backend,
                                      const std::optional<std::string>& target) {
  std::optional<std::string> target_id;
  if (target) {
    // Resolved before HEAD is looked at, so a bad target is an error even in a repository without
    // commits, where the answer would otherwise be false.
    auto id = commit_resolve::resolve_commit(backend, *target);
    if (!id) return unexpected(std::move(id).error());
    target_id = *id;
  }
  auto head = try_resolve(backend, "HEAD");
  if (!head) return unexpected(std::move(head).error());
  if (!*head) return false;
  // A detached HEAD, a branch without an upstream, or one whose remote ref was pruned: then
  // nothing can have been pushed from here. (rev-parse "@{upstream}" fails alike for these
  // and for a broken repository, so the steps are asked one by one.)
  auto branch = read(backend, git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"), {0, 1});
  if (!branch) return unexpected(std::move(branch).error());
  const auto branch_ref = text::trim(branch->out);
  if (branch->exit_code != 0 || branch_ref.empty()) return false;
  auto upstream_ref =
      read(backend, git::Command{"for-each-ref"}.flag("--format=%(upstream)").end_of_options().arg(branch_ref));
  if (!upstream_ref) return unexpected(std::move(upstream_ref).error());
  const auto upstream_name = text::trim(upstream_ref->out);
  // for-each-ref takes a pattern and may print several lines. A newline left after trimming means
  // there is no single upstream to compare with.
  if (upstream_name.empty() || upstream_name.find('\n') != std::string_view::npos) return false;
  // The configured upstream is named even when its ref no longer exists, so the name alone proves
  // nothing.
  auto upstream = try_resolve(backend, std::string(upstream_name));
  if (!upstream) return unexpected(std::move(upstream).error());
  if (!*upstream) return false;
  // No commit of HEAD's history missing from the upstream means HEAD is there too. An upstream
  // that is further ahead does not change this.
  if (!target_id) {
    auto left = count_of(backend, git::Command{"rev-list", "--count"}.arg(**head).flag("--not").arg(**upstream));
    if (!left) return unexpected(std::move(left).error());
    return *left == 0;
  }
  // With 3 commits in the range and 1 of them not upstream, 3 differs from 1 and the answer is
  // true; with none pushed, 3 equals 3 and it is false. A target equal to HEAD compares 0 with 0,
  // also false. Both counts use the ids read above, so a HEAD that moves meanwhile cannot skew
  // them.
  const std::string range = *target_id + ".." + **head;
  auto all = count_of(backend, git::Command{"rev-list", "--count"}.arg(range));
  if (!all) return unexpected(std::move(all).error());
  auto unpushed = count_of(backend, git::Command{"rev-list", "--count"}.arg(range).flag("--not").arg(**upstream));
  if (!unpushed) return unexpected(std::move(unpushed).error());
  return *all != *unpushed;
}

GitResult<std::vector<std::string>> list_tracked_files(const GitBackend& backend) {
  auto out = read(backend, git::Command{"ls-files"}.flag("-z"));
  if (!out) return unexpected(std::move(out).error());
  std::vector<std::string> paths;
  for (std::string_view path : text::nul_fields(out->out)) {
    // A path in conflict has several index stages, and git lists it once for each, so the result
    // can hold duplicates.
    if (!path.empty()) paths.emplace_back(path);
  }
  return paths;
}

}  // namespace korvane::revert_reset
