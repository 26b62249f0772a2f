/*
 * Works out display names for the two sides of a stopped git operation. One git call resolves the
 * paths of the state files, and the operation's name then picks the function that reads the ones
 * it needs. Object ids found there are turned into names through further git calls, with an
 * abbreviated id as the fallback. Failures travel as empty optionals, so a side that cannot be
 * determined stays absent without affecting the other.
 */
#include "core/merge/operation_sides.hpp"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/base/atomic_file.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::merge_ops {

namespace {

namespace fs = std::filesystem;

// The files read here, in the order git is asked where they are.
enum File : std::size_t { MergeHead, MergeMsg, RebaseMerge, RebaseApply, CherryPickHead, RevertHead };
// Must keep the order and number of the File enumerators, because the resolved paths are indexed
// by them.
constexpr std::array<std::string_view, 6> kFiles = {"MERGE_HEAD",    "MERGE_MSG",
                                                    "rebase-merge",  "rebase-apply",
                                                    "CHERRY_PICK_HEAD", "REVERT_HEAD"};

git::RunOptions named() {
  git::RunOptions options;
  options.name = "operation_sides";
  return options;
}

// Where git keeps each of kFiles for the work tree at `repo` (a linked worktree has its own).
std::optional<std::vector<fs::path>> git_paths(std::string_view repo) {
  // Repeating --git-path makes a single git process answer for the six names, one line per name in
  // the order asked.
  git::Command cmd{"rev-parse"};
  for (auto name : kFiles) cmd.flag("--git-path").arg(name);
  auto out = git::output(repo, cmd, named());
  if (!out) return std::nullopt;
  const auto lines = text::lines(text::trim_end(*out));
  // Callers index the result by File without a bounds check, so any other number of lines, such as
  // from a path containing a newline, yields nothing.
  if (lines.size() != kFiles.size()) return std::nullopt;
  std::vector<fs::path> paths;
  // A relative answer is relative to the directory git ran in; an absolute one stands.
  for (auto line : lines) paths.push_back(fs::path(std::string(repo)) / fs::path(std::string(line)));
  return paths;
}

// Without a newline, find gives npos and substr takes the whole content. A blank first line counts
// as no line, so callers do not have to test for an empty string.
std::optional<std::string> first_line(const fs::path& file) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) return std::nullopt;
  std::string_view all = *bytes;
  const auto end = all.find('\n');
  const std::string_view line = text::trim(all.substr(0, end));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// Accepts the full lengths of SHA-1 (40) and SHA-256 (64) ids in lowercase hex. What passes cannot
// begin with a dash, so git log will not take it for an option.
bool is_object_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Only the first line counts: MERGE_HEAD lists several ids in an octopus merge, and the first one
// is used.
std::optional<std::string> object_id_in(const fs::path& file) {
  auto line = first_line(file);
  if (!line || !is_object_id(*line)) return std::nullopt;
  return line;
}

// The name must be known to start with the prefix; substr throws if the name is shorter than it.
std::string without_prefix(std::string_view name, std::string_view prefix) {
  return std::string(name.substr(prefix.size()));
}

// The name a user knows `oid` by: a local branch pointing at it, else a remote branch (not a
// remote's HEAD), else a tag.
std::optional<std::string> ref_name_at(std::string_view repo, const std::string& oid) {
  auto out = git::output(repo,
                         git::Command{"for-each-ref"}
                             .option("--points-at", oid)
                             .option("--format", "%(refname)")
                             .arg("refs/heads")
                             .arg("refs/remotes")
                             .arg("refs/tags"),
                         named());
  if (!out) return std::nullopt;
  std::optional<std::string> remote;
  std::optional<std::string> tag;
  // A local branch ends the search at once, while the first remote branch and first tag are held
  // back until the list is exhausted, so the preference does not depend on git's output order.
  for (auto ref : text::lines(*out)) {
    if (text::starts_with(ref, "refs/heads/")) return without_prefix(ref, "refs/heads/");
    if (text::starts_with(ref, "refs/remotes/")) {
      // Skips refs such as refs/remotes/origin/HEAD. The size is tested first because size() - 5
      // would wrap around on a shorter name.
      if (!remote && !(ref.size() >= 5 && ref.substr(ref.size() - 5) == "/HEAD")) {
        remote = without_prefix(ref, "refs/remotes/");
      }
    } else if (text::starts_with(ref, "refs/tags/") && !tag) {
      tag = without_prefix(ref, "refs/tags/");
    }
  }
  return remote ? remote : tag;
}

struct Summary {
  std::string abbrev;
  std::string subject;
};

std::optional<Summary> commit_summary(std::string_view repo, const std::string& oid) {
  // NUL between the fields: a subject cannot hold one.
  auto out = git::output(
      repo, git::Command{"log"}.flag("-1").flag("--no-walk").option("--format", "%h%x00%s").arg(oid),
      named());
  if (!out) return std::nullopt;
  // The length is given explicitly because a view built from the bare literal would stop at the
  // NUL and be empty.
  const auto fields = text::split(text::trim_end(*out), std::string_view("\0", 1));
  // An empty abbreviation is refused, but an empty subject is let through for pick_sides to judge.
  if (fields.size() != 2 || fields[0].empty()) return std::nullopt;
  return Summary{std::string(fields[0]), std::string(fields[1])};
}

// Goes from the most familiar name to the plainest; the last step needs no git and cuts the id to
// seven characters, which callers' checked ids are long enough for.
std::string named_or_abbreviated(std::string_view repo, const std::string& oid) {
  if (auto name = ref_name_at(repo, oid)) return *name;
  if (auto summary = commit_summary(repo, oid)) return summary->abbrev;
  return oid.substr(0, 7);
}

std::optional<std::string> current_branch(std::string_view repo) {
  // Exit 1 without a word: HEAD is detached.
  git::RunOptions options = named();
  options.accept = {0, 1};
  auto run = git::run(repo, git::Command{"symbolic-ref"}.flags({"--quiet", "--short"}).arg("HEAD"),
                      options);
  // A failed run and a detached HEAD end the same way, with no branch name.
  if (!run || run->exit_code != 0) return std::nullopt;
  const std::string_view name = text::trim(run->out);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// The error_code overload does not throw, so a missing or unreadable path simply counts as no
// directory.
bool directory_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The message is asked first because it holds the name given to the merge, whereas several refs
// may point at the commit in MERGE_HEAD. That file is consulted when the message has been
// rewritten.
OperationSides merge_sides(std::string_view repo, const std::vector<fs::path>& paths) {
  OperationSides sides;
  sides.target = current_branch(repo);
  if (auto message = first_line(paths[MergeMsg])) sides.incoming = merged_name_in_message(*message);
  if (!sides.incoming) {
    if (auto oid = object_id_in(paths[MergeHead])) sides.incoming = named_or_abbreviated(repo, *oid);
  }
  return sides;
}

// HEAD is detached while a rebase runs, so current_branch could not name a side here; both names
// come from the rebase directory.
OperationSides rebase_sides(std::string_view repo, const std::vector<fs::path>& paths) {
  OperationSides sides;
  // If neither directory exists this settles on rebase-apply, the reads below fail and both sides
  // stay absent.
  const fs::path dir = directory_at(paths[RebaseMerge]) ? paths[RebaseMerge] : paths[RebaseApply];
  if (auto head = first_line(dir / "head-name")) {
    if (text::starts_with(*head, "refs/heads/")) {
      sides.incoming = without_prefix(*head, "refs/heads/");
    } else if (auto orig = object_id_in(dir / "orig-head")) {
      // A detached HEAD was being rebased: the commit it started from.
      if (auto summary = commit_summary(repo, *orig)) sides.incoming = summary->abbrev;
    }
  }
  if (auto onto = object_id_in(dir / "onto")) sides.target = named_or_abbreviated(repo, *onto);
  return sides;
}

// Shows the commit by its abbreviated id even if a ref points at it, since one commit is being
// applied, not a branch.
OperationSides pick_sides(std::string_view repo, const fs::path& head_file) {
  OperationSides sides;
  sides.target = current_branch(repo);
  if (auto oid = object_id_in(head_file)) {
    if (auto summary = commit_summary(repo, *oid)) {
      sides.incoming = summary->abbrev;
      if (!summary->subject.empty()) sides.incoming_subject = summary->subject;
    }
  }
  return sides;
}

}  // namespace

// For "Merge branch 'it's' into main" the first quote found is followed by "s' into main" and is
// passed over; the next is followed by " into main", which gives "it's".
std::optional<std::string> merged_name_in_message(std::string_view message) {
  const std::string_view line = message.substr(0, message.find('\n'));
  static constexpr std::array<std::string_view, 4> kOpenings = {
      "Merge branch '", "Merge remote-tracking branch '", "Merge tag '", "Merge commit '"};
  for (auto opening : kOpenings) {
    if (!text::starts_with(line, opening)) continue;
    const std::string_view rest = line.substr(opening.size());
    // The closing quote is the one the rest of git's line follows: nothing, " into <branch>"
    // or " of <url>". A quote inside the name is not followed by either.
    for (std::size_t quote = rest.find('\''); quote != std::string_view::npos;
         quote = rest.find('\'', quote + 1)) {
      const std::string_view after = rest.substr(quote + 1);
      // quote > 0 refuses an empty name, as in "Merge branch ''".
      if (quote > 0 && (after.empty() || text::starts_with(after, " into ") ||
                        text::starts_with(after, " of "))) {
        return std::string(rest.substr(0, quote));
      }
    }
    // No two openings can start the same line, so once one has matched there is no point in trying
    // the rest.
    return std::nullopt;
  }
  return std::nullopt;
}

OperationSides operation_sides(std::string_view repo, std::string_view operation) {
  // Tested before any git process is started; it also means that only "cherry-pick" and "revert"
  // can reach the last return.
  if (operation != "merge" && operation != "rebase" && operation != "cherry-pick" &&
      operation != "revert") {
    return {};
  }
  const auto paths = git_paths(repo);
  if (!paths) return {};
  if (operation == "merge") return merge_sides(repo, *paths);
  if (operation == "rebase") return rebase_sides(repo, *paths);
  return pick_sides(repo, (*paths)[operation == "cherry-pick" ? CherryPickHead : RevertHead]);
}

}  // namespace korvane::merge_ops
