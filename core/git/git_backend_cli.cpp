/*
 * Turns repository operations into git command lines and git's answers back into typed results.
 * Branch names, tag names, revisions and config keys are checked first, and one that fails its
 * check never reaches a git command. Queries go through output() and are then parsed or trimmed;
 * changes go through run() and done(), which keeps just success or the error. The object holds
 * nothing but its path, so an operation made of two git runs can see the repository change between
 * them. Errors normally travel to the caller, but stash_list and config_get turn a failed run into
 * an empty answer.
 */
#include "core/git/git_backend_cli.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_backend_cli_detail.hpp"
#include "core/git/git_parsers.hpp"

namespace korvane {

using git::Command;

namespace cli_detail {

// Drops what git printed and keeps the outcome, for commands whose effect is the whole answer.
GitResult<void> done(GitResult<git::Output> r) {
  if (!r) return unexpected(std::move(r).error());
  return {};
}

// git ends its answer with a newline; without the trim, comparisons such as the one with "HEAD" in
// head_info would not match.
GitResult<std::string> trimmed(GitResult<std::string> r) {
  if (!r) return unexpected(std::move(r).error());
  return std::string(text::trim(*r));
}

Unexpected<GitError> refuse(std::string message) {
  return unexpected(GitError::other(std::move(message)));
}

// The identity check comes first because callers get a separate error kind for it; the general
// message would hide that case in text.
GitError failure_of(const git::Output& o) {
  if (cli_parse::reports_missing_identity(o.err)) return GitError::identity_not_set();
  // git prints some refusals on standard output only.
  const std::string& said = o.err.empty() ? o.out : o.err;
  return GitError::from_message(git::strip_ansi("git failed: " + text::utf8_lossy(said)));
}

}  // namespace cli_detail

namespace {

using cli_detail::done;
using cli_detail::refuse;
using cli_detail::trimmed;

const char* reset_flag(ResetMode mode) {
  switch (mode) {
    case ResetMode::Soft: return "--soft";
    case ResetMode::Mixed: return "--mixed";
    case ResetMode::Hard: return "--hard";
  }
  // Reached only by a value outside the enumerators; mixed is also what git does when no mode is
  // given.
  return "--mixed";
}

// Index 2 gives "stash@{2}". git counts from the newest entry, which is 0.
std::string stash_name(std::uint64_t index) { return "stash@{" + std::to_string(index) + "}"; }

}  // namespace

// The first initializer copies and the second moves, which relies on path_ being declared before
// path_text_. With the members swapped, path_ would be built from a moved-from string.
CliBackend::CliBackend(std::string path) : path_(path), path_text_(std::move(path)) {}

// With --abbrev-ref git prints the branch name, or the literal "HEAD" when no branch is checked
// out. On a branch without commits HEAD does not resolve, so the error is returned; current_branch
// still answers there.
GitResult<HeadInfo> CliBackend::head_info() const {
  auto name = trimmed(output(Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD")));
  if (!name) return unexpected(std::move(name).error());
  if (*name != "HEAD") return HeadInfo{std::move(*name), false};
  auto id = trimmed(output(Command{"rev-parse"}.flag("--short").arg("HEAD")));
  // A detached HEAD is already established here, so an unreadable id becomes "unknown" and does
  // not fail the call.
  return HeadInfo{id ? std::move(*id) : std::string("unknown"), true};
}

GitResult<std::vector<CommitInfo>> CliBackend::log(std::uint64_t count, std::uint64_t skip,
                                                   const std::optional<std::string>& start) const {
  Command cmd{"log"};
  // A count of 50 and a skip of 100 become "-50" and "--skip=100", the third page of fifty. The
  // options must come before end_of_options(), since git reads nothing after it as an option.
  cmd.flags({"-z", "-" + std::to_string(count), "--skip=" + std::to_string(skip),
             cli_parse::kLogFormat});
  if (start) {
    if (auto bad = git::check_revision(*start)) return refuse(*bad);
    // "--" after the revision: a file of the same name never turns it into a path filter.
    cmd.end_of_options().arg(*start).paths({});
  }
  auto out = output(cmd);
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_log_output(*out);
}

GitResult<std::vector<CommitInfo>> CliBackend::log_all(std::uint64_t count,
                                                       const std::optional<std::string>& since) const {
  Command cmd{"log"};
  // --all walks from every ref and HEAD, not just from the current branch, so no start revision is
  // needed or checked.
  cmd.flags({"--all", "-z", "-" + std::to_string(count), cli_parse::kLogFormat});
  if (since) cmd.option("--since", *since);
  auto out = output(cmd);
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_log_output(*out);
}

// Counts the commits reachable from just one side of the symmetric difference "upstream...local".
// Both names are checked separately, before they are joined into one argument.
GitResult<AheadBehind> CliBackend::graph_ahead_behind(const std::string& local,
                                                      const std::string& upstream) const {
  if (auto bad = git::check_revision(local)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  auto out = output(Command{"rev-list"}
                        .flags({"--left-right", "--count"})
                        .end_of_options()
                        .arg(upstream + "..." + local)
                        .paths({}));
  if (!out) return unexpected(std::move(out).error());
  const auto fields = text::split_whitespace(*out);
  const auto count = [&](std::size_t i) -> std::uint64_t {
    // A missing or unreadable field counts as 0, so odd output gives zeros and not an error.
    return i < fields.size() ? text::parse_u64(fields[i]).value_or(0) : 0;
  };
  // git prints the left side first, and upstream is on the left. Output "2 5" means 2 commits only
  // upstream has and 5 only local has, and gives {5, 2}.
  return AheadBehind{count(1), count(0)};
}

// --show-current prints nothing on a detached HEAD and still exits with success, so empty output
// means no branch, not a failure.
GitResult<std::optional<std::string>> CliBackend::current_branch() const {
  auto out = trimmed(output(Command{"branch"}.flag("--show-current")));
  if (!out) return unexpected(std::move(out).error());
  if (out->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*out)};
}

GitResult<void> CliBackend::create_branch(const std::string& name, const std::string& start) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(start)) return refuse(*bad);
  return done(run(Command{"branch"}.end_of_options().arg(name).arg(start)));
}

GitResult<void> CliBackend::delete_branch(const std::string& name, bool force) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  // -d makes git refuse a branch whose commits are not merged; -D deletes it regardless.
  return done(run(Command{"branch"}.flag(force ? "-D" : "-d").end_of_options().arg(name)));
}

// Tries one git run for all names, then a run for each name that one did not delete. The results
// stay in the order of `names`, one per name, and a bad name costs only its own slot. Slots start
// out as success, so every path that leaves a branch undeleted must overwrite its slot.
std::vector<GitResult<void>> CliBackend::delete_branches(const std::vector<std::string>& names,
                                                         bool force) const {
  std::vector<GitResult<void>> results(names.size());
  if (names.empty()) return results;
  const char* flag = force ? "-D" : "-d";
  Command joint{"branch"};
  joint.flag(flag).end_of_options();
  std::size_t valid = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto bad = git::check_branch_name(names[i])) {
      results[i] = refuse(*bad);
    } else {
      joint.arg(names[i]);
      ++valid;
    }
  }
  // With no names git branch -d is an error, so the joint run is skipped when every name was
  // refused.
  if (valid == 0) return results;
  // Exit code 1 is git's answer for "some names could not be deleted"; its standard output
  // still names each branch that was.
  git::RunOptions options;
  options.accept = {0, 1};
  auto run_all = run(joint, options);
  // The shortcut needs both conditions: git may succeed for all the names it was given while
  // others were refused above. In that case the code below walks the slots and leaves the refusals
  // alone.
  if (run_all && run_all->exit_code == 0 && valid == names.size()) return results;
  // git deletes what it can and names each deleted branch on standard output; those
  // succeeded. The others are tried alone so each gets its own answer.
  std::vector<std::string> deleted;
  if (run_all) {
    for (auto line : text::lines(run_all->out)) {
      constexpr std::string_view kDeleted = "Deleted branch ";
      // In "Deleted branch topic (was 1a2b3c4)." the prefix takes 15 characters and " (was "
      // starts at 20, so the name is the 5 characters from 15. The search runs from the end
      // because the id follows the name.
      const auto was = line.rfind(" (was ");
      if (line.starts_with(kDeleted) && was != std::string_view::npos && was > kDeleted.size()) {
        deleted.emplace_back(line.substr(kDeleted.size(), was - kDeleted.size()));
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Already refused by the name check; running git for it would replace that answer and pass on
    // a rejected name.
    if (!results[i]) continue;
    if (std::find(deleted.begin(), deleted.end(), names[i]) != deleted.end()) continue;
    // If the joint run failed outright, `deleted` is empty and every valid name comes through
    // here.
    results[i] = done(run(Command{"branch"}.flag(flag).end_of_options().arg(names[i])));
  }
  return results;
}

GitResult<void> CliBackend::rename_branch(const std::string& old_name,
                                          const std::string& new_name) const {
  if (auto bad = git::check_branch_name(old_name)) return refuse(*bad);
  if (auto bad = git::check_branch_name(new_name)) return refuse(*bad);
  return done(run(Command{"branch"}.flag("-m").end_of_options().arg(old_name).arg(new_name)));
}

GitResult<void> CliBackend::set_upstream(const std::string& branch, const std::string& upstream) const {
  if (auto bad = git::check_branch_name(branch)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  return done(
      run(Command{"branch"}.option("--set-upstream-to", upstream).end_of_options().arg(branch)));
}

GitResult<std::vector<BlameLine>> CliBackend::blame(const std::string& path,
                                                    const std::optional<std::string>& rev) const {
  // blame does not accept "--end-of-options" before 2.43; the revision check keeps a
  // revision from being read as an option.
  Command cmd{"blame"};
  // -p selects the porcelain format. Without a revision, git blames the work tree's file, so lines
  // not yet committed appear too.
  cmd.flags({"--date=short", "-p"});
  if (rev) {
    if (auto bad = git::check_revision(*rev)) return refuse(*bad);
    cmd.arg(*rev);
  }
  auto out = output(cmd.path(path));
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_blame(*out);
}

GitResult<std::vector<ReflogEntry>> CliBackend::reflog(const std::string& ref, std::uint64_t limit) const {
  if (auto bad = git::check_revision(ref)) return refuse(*bad);
  auto out = output(Command{"reflog"}
                        .flags({"-" + std::to_string(limit), "-z", cli_parse::kReflogDateArg,
                                cli_parse::kReflogFormat})
                        .end_of_options()
                        .arg(ref)
                        .paths({}));
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_reflog(*out);
}

GitResult<std::vector<TagInfo>> CliBackend::tags() const {
  auto out = output(Command{"for-each-ref"}
                        .flags({"--sort=-v:refname", cli_parse::kTagFormat})
                        .arg("refs/tags/"));
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_tags(*out);
}

GitResult<void> CliBackend::create_tag(const std::string& name, const std::string& target,
                                       const std::optional<std::string>& message) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(target)) return refuse(*bad);
  Command cmd{"tag"};
  // A message makes an annotated tag, an object with its own tagger; without one the name is asked
  // for as a plain ref to the target.
  if (message) cmd.flag("-a").option("--message", *message);
  // A missing identity for the tagger comes back as its own kind from the runner.
  return done(run(cmd.end_of_options().arg(name).arg(target)));
}

GitResult<void> CliBackend::delete_tag(const std::string& name) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  return done(run(Command{"tag"}.flag("-d").end_of_options().arg(name)));
}

// Commits what the index holds: neither paths nor -a are passed, so changes must be staged before
// the call. An empty string in a successful result means the commit was made but its id could not
// be read.
GitResult<std::string> CliBackend::create_commit(const std::string& message, bool amend) const {
  Command cmd{"commit"};
  cmd.option("--message", message);
  if (amend) cmd.flag("--amend");
  if (auto r = run(cmd); !r) return unexpected(std::move(r).error());
  // The commit exists at this point; failing to read its id is not worth an error.
  auto id = trimmed(output(Command{"rev-parse"}.arg("HEAD")));
  return id ? std::move(*id) : std::string();
}

GitResult<void> CliBackend::checkout_branch(const std::string& name) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  // The "--" makes git read the name as a branch even when a file has the same name;
  // without it, a modified file called like the branch would be silently discarded.
  return done(run(Command{"checkout"}.arg(name).paths({})));
}

GitResult<std::vector<StashEntry>> CliBackend::stash_list() const {
  auto out = output(Command{"stash", "list"}.flags({"-z", cli_parse::kStashFormat}));
  // A failed run looks the same to the caller as a repository without stashes.
  if (!out) return std::vector<StashEntry>{};
  return cli_parse::parse_stash_list(*out);
}

// git also exits with success when there is nothing to stash, so success does not prove that a new
// entry exists.
GitResult<void> CliBackend::stash_save(const std::optional<std::string>& message,
                                       bool include_untracked) const {
  Command cmd{"stash", "push"};
  if (include_untracked) cmd.flag("-u");
  if (message) cmd.option("--message", *message);
  return done(run(cmd));
}

GitResult<void> CliBackend::stash_pop(std::uint64_t index) const {
  return done(run(Command{"stash", "pop"}.arg(stash_name(index))));
}

GitResult<void> CliBackend::stash_apply(std::uint64_t index) const {
  return done(run(Command{"stash", "apply"}.arg(stash_name(index))));
}

// Removing an entry renumbers the older ones: after dropping 1, the former 2 is 1. A caller
// dropping several should go from the highest index down or list again. The same holds after a
// successful stash_pop.
GitResult<void> CliBackend::stash_drop(std::uint64_t index) const {
  return done(run(Command{"stash", "drop"}.arg(stash_name(index))));
}

GitResult<void> CliBackend::reset(const std::string& rev, ResetMode mode) const {
  if (auto bad = git::check_revision(rev)) return refuse(*bad);
  // The empty path list closes the command with "--", so the revision is not mistaken for a file
  // name.
  return done(run(Command{"reset"}.flag(reset_flag(mode)).arg(rev).paths({})));
}

// An unset key, a rejected key and a failed git run all give an empty optional, never an error. A
// key set to an empty value gives an optional holding an empty string, so the two can be told
// apart.
GitResult<std::optional<std::string>> CliBackend::config_get(const std::string& key) const {
  if (git::check_config_key(key)) return std::optional<std::string>{};
  auto out = trimmed(output(Command{"config"}.flag("--get").end_of_options().arg(key)));
  if (!out) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*out)};
}

}  // namespace korvane
