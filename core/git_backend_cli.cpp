/*
 * Carries out repository operations by running the git command line in `path_text_` and turning
 * its text into typed results. A typical method checks the names it was given, builds an argument
 * list, runs git, and hands the output to a cli_parse function or drops it through `done`. Checks
 * come before the run, so a refused name never starts git. No method keeps a result for the next
 * one, so each answer reflects the repository at the time of the call. The raw methods at the end
 * pass the caller's arguments on without those checks.
 */
#include "core/git_backend_cli.hpp"

#include <algorithm>

#include "core/git.hpp"
#include "core/git_args.hpp"
#include "core/git_parsers.hpp"
#include "core/text.hpp"

namespace korvane {
namespace {

using git::kEndOfOptions;

// For callers that want git's output; `done` is its twin for commands where only success matters.
// Both turn the plain error text into a GitError.
GitResult<std::string> wrap(git::RunResult r) {
  if (!r) return unexpected(GitError::other(std::move(r).error()));
  return std::move(*r);
}

GitResult<void> done(git::RunResult r) {
  if (!r) return unexpected(GitError::other(std::move(r).error()));
  return {};
}

// Returns the bare error wrapper, which converts to whatever GitResult the calling method returns.
Unexpected<GitError> refuse(std::string message) { return unexpected(GitError::other(std::move(message))); }

std::string eoo() { return std::string(kEndOfOptions); }

// A run that records who made something (a commit, an annotated tag): git's refusal for
// want of a user name or e-mail address gets its own kind, any other failure is git's text.
GitResult<void> run_recording_identity(const std::string& repo, const git::Args& args) {
  // The full run is needed here because the identity test reads standard error on its own, while
  // the trimmed calls give just one text. A missing `run` means there is no result to inspect at
  // all; `run->ok` false means git ran and refused.
  auto run = git::run_git_full(repo, args);
  if (!run) return refuse(std::move(run).error());
  if (run->ok) return {};
  if (cli_parse::reports_missing_identity(run->err)) {
    return unexpected(GitError::identity_not_set());
  }
  return refuse(std::move(run->message));
}

// Paths reach git as literal pathspecs on standard input, NUL-separated: no glob or magic
// in a file name is interpreted, a name starting with "-" stays a name, and no length of
// list can exceed the argument limit.
std::string literal_pathspecs(const Paths& paths) {
  // The paths "a b" and "-x" become ":(literal)a b", NUL, ":(literal)-x", NUL. The callers must
  // pass --pathspec-file-nul, or git would split this input at line ends instead.
  std::string input;
  for (const auto& p : paths) {
    input += ":(literal)";
    input += p;
    input.push_back('\0');
  }
  return input;
}

const char* reset_flag(ResetMode mode) {
  switch (mode) {
    case ResetMode::Soft: return "--soft";
    case ResetMode::Mixed: return "--mixed";
    case ResetMode::Hard: return "--hard";
  }
  // Reached only by a value outside the enumeration; it falls back to git's own default mode,
  // which leaves the files in the work tree alone.
  return "--mixed";
}

// Index 0 is the newest stash, so 2 gives "stash@{2}", the third newest.
std::string stash_name(std::uint64_t index) { return "stash@{" + std::to_string(index) + "}"; }

}  // namespace

// `path_` copies the argument and `path_text_` then takes it by move. Members are initialised in
// the order the class declares them, so `path_` must be declared first or it would copy a
// moved-from string.
CliBackend::CliBackend(std::string path) : path_(path), path_text_(std::move(path)) {}

// git prints the branch name, or the word "HEAD" when detached; only then is a second run made for
// the short id. If that run fails, the head is still reported as detached, with "unknown" for the
// id. Before the first commit the first run fails, and so does this method.
GitResult<HeadInfo> CliBackend::head_info() const {
  auto name = git::run_git_trimmed(path_text_, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!name) return unexpected(GitError::other(std::move(name).error()));
  if (*name != "HEAD") return HeadInfo{std::move(*name), false};
  auto id = git::run_git_trimmed(path_text_, {"rev-parse", "--short", "HEAD"});
  return HeadInfo{id ? std::move(*id) : std::string("unknown"), true};
}

// With -z git separates entries by NUL and does not quote unusual file names, so the parser gets
// the names as they are. An entry may begin with a blank, as in " M file", hence the untrimmed
// run.
GitResult<std::vector<FileStatus>> CliBackend::status() const {
  auto out = git::run_git(path_text_, {"status", "--porcelain=v1", "-z"});
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_status(*out);
}

// --cached compares the index with HEAD; diff_unstaged leaves it out and so compares the work tree
// with the index. -M and -C make git look for renames and copies.
GitResult<std::vector<DiffFile>> CliBackend::diff_staged() const {
  auto out = git::run_git(path_text_, {"diff", "--cached", "--numstat", "-z", "-M", "-C"});
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_numstat(*out);
}

GitResult<std::vector<DiffFile>> CliBackend::diff_unstaged() const {
  auto out = git::run_git(path_text_, {"diff", "--numstat", "-z", "-M", "-C"});
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_numstat(*out);
}

GitResult<DiffFile> CliBackend::diff_file(const std::string& path, bool staged) const {
  git::Args args{"diff"};
  if (staged) args.push_back("--cached");
  // The path comes after "--" and is marked literal, so a name such as "a*.c" matches that one
  // file and not a pattern.
  args.insert(args.end(), {"-M", "-C", "--", ":(literal)" + path});
  auto out = git::run_git(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_file_diff(*out, path);
}

GitResult<std::vector<CommitInfo>> CliBackend::log(std::uint64_t count, std::uint64_t skip,
                                                   const std::optional<std::string>& start) const {
  // A count of 50 with a skip of 100 gives "-50 --skip=100", the third page of 50. Skipping counts
  // from the newest commit, so commits made between two calls shift the pages.
  git::Args args{"log", "-z", "-" + std::to_string(count), "--skip=" + std::to_string(skip),
                 std::string(cli_parse::kLogFormat)};
  if (start) {
    if (auto bad = git::check_revision(*start)) return refuse(*bad);
    // "--" after the revision: a file of the same name never turns it into a path filter.
    args.insert(args.end(), {eoo(), *start, "--"});
  }
  auto out = git::run_git(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_log_output(*out);
}

GitResult<std::vector<CommitInfo>> CliBackend::log_all(std::uint64_t count,
                                                       const std::optional<std::string>& since) const {
  git::Args args{"log", "--all", "-z", "-" + std::to_string(count),
                 std::string(cli_parse::kLogFormat)};
  // The value is joined to its option in one argument, so a text starting with "-" cannot turn
  // into an option of its own.
  if (since) args.push_back("--since=" + *since);
  auto out = git::run_git(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_log_output(*out);
}

GitResult<AheadBehind> CliBackend::graph_ahead_behind(const std::string& local,
                                                      const std::string& upstream) const {
  if (auto bad = git::check_revision(local)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  auto out = git::run_git_trimmed(
      path_text_, {"rev-list", "--left-right", "--count", eoo(), upstream + "..." + local, "--"});
  if (!out) return refuse(std::move(out).error());
  const auto fields = text::split_whitespace(*out);
  // A missing or unreadable field counts as 0, so odd output gives zeros and not an error.
  const auto count = [&](std::size_t i) -> std::uint64_t {
    return i < fields.size() ? text::parse_u64(fields[i]).value_or(0) : 0;
  };
  // The order is swapped on purpose: for output "2 5" the upstream has 2 commits of its own and
  // the local side 5, and the result is built as {5, 2}. Swapping the revisions above requires
  // swapping these too.
  return AheadBehind{count(1), count(0)};
}

GitResult<std::uint64_t> CliBackend::commit_count(const std::string& rev,
                                                  const std::optional<std::string>& since) const {
  if (auto bad = git::check_revision(rev)) return refuse(*bad);
  git::Args args{"rev-list", "--count"};
  // --since has to go in before the end-of-options mark; after it git would read the text as a
  // revision.
  if (since) args.push_back("--since=" + *since);
  args.insert(args.end(), {eoo(), rev, "--"});
  auto out = git::run_git_trimmed(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  auto n = text::parse_u64(text::trim(*out));
  if (!n) return refuse("Failed to parse commit count");
  return *n;
}

GitResult<std::vector<BranchInfo>> CliBackend::branches(std::optional<BranchKind> kind) const {
  // A failed run is tolerated: the list is still returned, with an empty current name passed to
  // the parser. `current` must outlive the parse call, which gets a view into it.
  auto current = git::run_git_trimmed(path_text_, {"branch", "--show-current"});
  git::Args args{"for-each-ref", std::string(cli_parse::kBranchFormat)};
  // No kind given means both namespaces; a given kind adds exactly one of the two prefixes.
  if (!kind || *kind == BranchKind::Local) args.push_back("refs/heads/");
  if (!kind || *kind == BranchKind::Remote) args.push_back("refs/remotes/");
  auto out = git::run_git(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_branches(*out, current ? std::string_view(*current) : std::string_view{});
}

GitResult<std::optional<std::string>> CliBackend::current_branch() const {
  auto out = git::run_git_trimmed(path_text_, {"branch", "--show-current"});
  if (!out) return refuse(std::move(out).error());
  // git succeeds and prints nothing when HEAD is detached, so an empty text means "no branch" and
  // not a failure. Unlike head_info, this also names a branch that has no commit yet.
  if (out->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*out)};
}

GitResult<void> CliBackend::create_branch(const std::string& name, const std::string& start) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(start)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_, {"branch", eoo(), name, start}));
}

GitResult<void> CliBackend::delete_branch(const std::string& name, bool force) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  // -d refuses a branch with unmerged commits; -D deletes it regardless.
  return done(git::run_git_trimmed(path_text_, {"branch", force ? "-D" : "-d", eoo(), name}));
}

// Gives one result per name, in the order of `names`. All valid names go to git in one run; only
// those it did not report as deleted cost a run of their own. A refused name keeps its error and
// does not stop the others.
std::vector<GitResult<void>> CliBackend::delete_branches(const std::vector<std::string>& names,
                                                         bool force) const {
  std::vector<GitResult<void>> results(names.size());
  if (names.empty()) return results;
  const std::string flag = force ? "-D" : "-d";
  git::Args joint{"branch", flag, eoo()};
  bool all_valid = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto bad = git::check_branch_name(names[i])) {
      results[i] = refuse(*bad);
      all_valid = false;
    } else {
      joint.push_back(names[i]);
    }
  }
  // 3 is the length of the fixed part: "branch", the flag and the end-of-options mark.
  if (joint.size() == 3) return results;  // every name was refused
  auto run = git::run_git_full(path_text_, joint);
  // Success for all can be concluded only when no name was left out. Otherwise the loops below
  // run, and they keep the refusals already stored in `results`.
  if (run && run->ok && all_valid) return results;
  // git deletes what it can and names each deleted branch on standard output; those
  // succeeded. The others are tried alone so each gets its own answer.
  std::vector<std::string> deleted;
  if (run) {
    for (auto line : text::lines(run->out)) {
      constexpr std::string_view kDeleted = "Deleted branch ";
      const auto was = line.rfind(" (was ");
      // For "Deleted branch topic (was 1a2b3c4)." the prefix is 15 characters long and " (was "
      // starts at 20, so the 5 characters between them give "topic". Requiring `was` to lie beyond
      // 15 rules out an empty name.
      if (line.starts_with(kDeleted) && was != std::string_view::npos && was > kDeleted.size()) {
        deleted.emplace_back(line.substr(kDeleted.size(), was - kDeleted.size()));
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // At this point a failed entry can only be a name refused above, so it must not reach git here
    // either.
    if (!results[i]) continue;
    if (std::find(deleted.begin(), deleted.end(), names[i]) != deleted.end()) continue;
    results[i] = done(git::run_git_trimmed(path_text_, {"branch", flag, eoo(), names[i]}));
  }
  return results;
}

GitResult<void> CliBackend::rename_branch(const std::string& old_name,
                                          const std::string& new_name) const {
  if (auto bad = git::check_branch_name(old_name)) return refuse(*bad);
  if (auto bad = git::check_branch_name(new_name)) return refuse(*bad);
  // -m refuses to overwrite an existing branch, so a taken `new_name` comes back as an error.
  return done(git::run_git_trimmed(path_text_, {"branch", "-m", eoo(), old_name, new_name}));
}

GitResult<void> CliBackend::set_upstream(const std::string& branch, const std::string& upstream) const {
  if (auto bad = git::check_branch_name(branch)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_,
                                   {"branch", "--set-upstream-to=" + upstream, eoo(), branch}));
}

GitResult<std::vector<BlameLine>> CliBackend::blame(const std::string& path,
                                                    const std::optional<std::string>& rev) const {
  // blame does not accept "--end-of-options" before 2.43; the revision check keeps a
  // revision from being read as an option.
  git::Args args{"blame", "--date=short", "-p"};
  if (rev) {
    if (auto bad = git::check_revision(*rev)) return refuse(*bad);
    args.push_back(*rev);
  }
  // blame takes a plain file name and not a pathspec, so the path goes without the ":(literal)"
  // mark used in diff_file. Without a revision git blames the work tree's content, uncommitted
  // lines included.
  args.insert(args.end(), {"--", path});
  auto out = git::run_git(path_text_, args);
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_blame(*out);
}

GitResult<std::vector<ReflogEntry>> CliBackend::reflog(const std::string& ref, std::uint64_t limit) const {
  if (auto bad = git::check_revision(ref)) return refuse(*bad);
  // `limit` becomes an option such as "-20". The format arguments come from cli_parse, next to the
  // parser that reads the output, so the two must change together.
  auto out = git::run_git(path_text_, {"reflog", "-" + std::to_string(limit), "-z",
                                       std::string(cli_parse::kReflogDateArg),
                                       std::string(cli_parse::kReflogFormat), eoo(), ref, "--"});
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_reflog(*out);
}

GitResult<std::vector<TagInfo>> CliBackend::tags() const {
  // Sorts by version, highest first: v1.10 comes before v1.9, which a plain text sort would
  // reverse.
  auto out = git::run_git(path_text_, {"for-each-ref", "--sort=-v:refname",
                                       std::string(cli_parse::kTagFormat), "refs/tags/"});
  if (!out) return refuse(std::move(out).error());
  return cli_parse::parse_tags(*out);
}

GitResult<void> CliBackend::create_tag(const std::string& name, const std::string& target,
                                       const std::optional<std::string>& message) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(target)) return refuse(*bad);
  git::Args args{"tag"};
  // A message makes an annotated tag, which records the tagger; without one the tag is a plain
  // name for `target` and git needs no identity.
  if (message) args.insert(args.end(), {"-a", "-m", *message});
  args.insert(args.end(), {eoo(), name, target});
  return run_recording_identity(path_text_, args);
}

GitResult<void> CliBackend::delete_tag(const std::string& name) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_, {"tag", "-d", eoo(), name}));
}

// The next two path methods share this scheme: the list travels on standard input, and only the
// git command decides what happens to it.
GitResult<void> CliBackend::stage_files(const Paths& paths) const {
  return done(git::run_git_with_stdin_trimmed(
      path_text_, {"add", "--pathspec-from-file=-", "--pathspec-file-nul"}, literal_pathspecs(paths)));
}

GitResult<void> CliBackend::unstage_files(const Paths& paths) const {
  return done(git::run_git_with_stdin_trimmed(
      path_text_, {"restore", "--staged", "--pathspec-from-file=-", "--pathspec-file-nul"},
      literal_pathspecs(paths)));
}

GitResult<void> CliBackend::stage_hunk(const std::string&, const std::string&) const {
  return refuse("Hunk staging must use run_raw_with_stdin");
}

// checkout without a revision restores the files from the index, so changes already staged survive
// and only unstaged edits are lost.
GitResult<void> CliBackend::discard_files(const Paths& paths) const {
  return done(git::run_git_with_stdin_trimmed(
      path_text_, {"checkout", "--pathspec-from-file=-", "--pathspec-file-nul"},
      literal_pathspecs(paths)));
}

GitResult<std::string> CliBackend::create_commit(const std::string& message, bool amend) const {
  git::Args args{"commit", "-m", message};
  // Amending replaces the last commit, so the id returned below differs from the one the branch
  // had before.
  if (amend) args.push_back("--amend");
  if (auto r = run_recording_identity(path_text_, args); !r) {
    return unexpected(std::move(r).error());
  }
  // The commit exists at this point; failing to read its id is not worth an error.
  auto id = git::run_git_trimmed(path_text_, {"rev-parse", "HEAD"});
  // An empty string means that the commit was made but its id could not be read; callers must not
  // take it for a failed commit.
  return id ? std::move(*id) : std::string();
}

GitResult<void> CliBackend::checkout_branch(const std::string& name) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  // The "--" makes git read the name as a branch even when a file has the same name;
  // without it, a modified file called like the branch would be silently discarded.
  return done(git::run_git_trimmed(path_text_, {"checkout", name, "--"}));
}

GitResult<void> CliBackend::checkout_commit(const std::string& rev) const {
  if (auto bad = git::check_revision(rev)) return refuse(*bad);
  // --detach moves HEAD to the commit itself even when `rev` is a branch name, so later commits do
  // not move that branch.
  return done(git::run_git_trimmed(path_text_, {"checkout", "--detach", rev, "--"}));
}

GitResult<std::vector<StashEntry>> CliBackend::stash_list() const {
  auto out = git::run_git(path_text_, {"stash", "list", "-z", std::string(cli_parse::kStashFormat)});
  // A failed run reads as an empty list, so callers cannot tell it from a repository without
  // stashes.
  if (!out) return std::vector<StashEntry>{};
  return cli_parse::parse_stash_list(*out);
}

GitResult<void> CliBackend::stash_save(const std::optional<std::string>& message,
                                       bool include_untracked) const {
  git::Args args{"stash", "push"};
  if (include_untracked) args.push_back("-u");
  if (message) args.insert(args.end(), {"-m", *message});
  // git also exits successfully when there is nothing to stash, so success does not prove that a
  // new entry exists.
  return done(git::run_git_trimmed(path_text_, args));
}

// When the stash does not apply cleanly git reports failure and keeps the entry; stash_apply keeps
// it in every case.
GitResult<void> CliBackend::stash_pop(std::uint64_t index) const {
  return done(git::run_git_trimmed(path_text_, {"stash", "pop", stash_name(index)}));
}

GitResult<void> CliBackend::stash_apply(std::uint64_t index) const {
  return done(git::run_git_trimmed(path_text_, {"stash", "apply", stash_name(index)}));
}

// Dropping an entry renumbers those behind it: once stash@{0} is gone, the former stash@{1} is
// stash@{0}. An index from an earlier stash_list must not be reused after that.
GitResult<void> CliBackend::stash_drop(std::uint64_t index) const {
  return done(git::run_git_trimmed(path_text_, {"stash", "drop", stash_name(index)}));
}

// A conflict is returned as an ordinary error and leaves the pick in progress in the repository;
// only merge below reports conflicts as a result.
GitResult<void> CliBackend::cherry_pick(const std::string& commit) const {
  if (auto bad = git::check_revision(commit)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_, {"cherry-pick", eoo(), commit}));
}

GitResult<void> CliBackend::revert_commit(const std::string& commit) const {
  if (auto bad = git::check_revision(commit)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_, {"revert", eoo(), commit}));
}

GitResult<void> CliBackend::reset(const std::string& rev, ResetMode mode) const {
  if (auto bad = git::check_revision(rev)) return refuse(*bad);
  // The closing "--" makes git take `rev` as a commit and never as a file to unstage.
  return done(git::run_git_trimmed(path_text_, {"reset", reset_flag(mode), rev, "--"}));
}

// There are three outcomes: an empty optional for a completed merge, a list of paths for one
// stopped by conflicts, and an error for anything else, such as an unknown branch.
GitResult<std::optional<std::vector<std::string>>> CliBackend::merge(const std::string& branch) const {
  if (auto bad = git::check_revision(branch)) return refuse(*bad);
  auto run = git::run_git_full(path_text_, {"merge", eoo(), branch});
  if (!run) return refuse(std::move(run).error());
  if (run->ok) return std::optional<std::vector<std::string>>{};
  // git reports conflicts on standard output, so look at both streams.
  const bool conflicted = text::contains(run->out, "CONFLICT") || text::contains(run->err, "CONFLICT") ||
                          text::contains(run->out, "Automatic merge failed") ||
                          text::contains(run->err, "Automatic merge failed");
  if (!conflicted) return refuse(std::move(run->message));
  auto st = git::run_git(path_text_, {"status", "--porcelain=v1", "-z"});
  // The merge did stop on conflicts, so a failed status still gives an engaged optional, with an
  // empty list. An empty optional would tell the caller that the merge went through.
  if (!st) return std::optional<std::vector<std::string>>{std::vector<std::string>{}};
  return std::optional<std::vector<std::string>>{cli_parse::parse_conflicts(*st)};
}

GitResult<void> CliBackend::abort_merge() const {
  return done(git::run_git_trimmed(path_text_, {"merge", "--abort"}));
}

GitResult<std::optional<std::string>> CliBackend::config_get(const std::string& key) const {
  // A malformed key is answered like an unset one, and so is a failed run, because git exits with
  // an error for a key that has no value. config_set reports a bad key instead.
  if (git::check_config_key(key)) return std::optional<std::string>{};
  auto out = git::run_git_trimmed(path_text_, {"config", "--get", eoo(), key});
  if (!out) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*out)};
}

GitResult<void> CliBackend::config_set(const std::string& key, const std::string& value) const {
  if (auto bad = git::check_config_key(key)) return refuse(*bad);
  return done(git::run_git_trimmed(path_text_, {"config", eoo(), key, value}));
}

// The four raw methods differ in what surrounds the run: this one trims the output, the next keeps
// every byte, as a patch needs, and the last two add environment variables or standard input.
GitResult<std::string> CliBackend::run_raw(const Args& args) const {
  return wrap(git::run_git_trimmed(path_text_, args));
}

GitResult<std::string> CliBackend::run_raw_untrimmed(const Args& args) const {
  return wrap(git::run_git(path_text_, args));
}

GitResult<std::string> CliBackend::run_raw_with_env(const Args& args, const EnvPairs& env) const {
  return wrap(git::run_git_with_env_trimmed(path_text_, args, env));
}

GitResult<std::string> CliBackend::run_raw_with_stdin(const Args& args, std::string_view input) const {
  return wrap(git::run_git_with_stdin_trimmed(path_text_, args, input));
}

}  // namespace korvane
