#pragma once
// Rebasing the current branch with a todo list the page prepared (commits reordered,
// squashed, reworded, dropped), without any editor appearing.
//
// git asks its sequence editor to edit the todo it generated; ours copies the prepared list
// over it. The prepared list lives in a directory made for this one run (mode 0700, its
// name chosen by mkdtemp), created with O_EXCL and O_NOFOLLOW so nothing planted in a shared
// temporary directory is followed or reused, and removed as soon as git returns. The editor
// command is a fixed text that names no path: git hands it to sh as
//   cp -- "$KORVANE_REBASE_TODO" "$@"
// and the path reaches cp through that environment variable, expanded inside double quotes,
// so no character of the path (a quote, "$", a backtick, a blank) is ever read as shell.
// Message editors (reword, squash) are "true": git keeps the message it prepared (the
// commit's own, the combined one) instead of waiting for a terminal that does not exist.
// A reword that comes with a new message becomes a pick followed by an exec line that amends
// the message from text held in the todo itself (every line single-quoted, so no character of
// it is read as shell), so a rebase that stops earlier and is continued later still has it.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::interactive_rebase {

// The actions a line may carry; "exec" and the others that run commands or move refs are
// not among them.
inline constexpr std::string_view kActions[] = {"pick", "reword", "edit", "squash", "fixup", "drop"};

// Why `line` cannot go into the todo, or nothing. A line is either
// "<action> <hex id>[ <subject>]" with an action of kActions and an id of 4 to 64 hex digits,
// or a comment starting with "#"; it never holds a line feed, carriage return or NUL.
std::optional<std::string> check_instruction(std::string_view line);

// The todo file's text: each line followed by a line feed.
std::string todo_text(const std::vector<std::string>& instructions);

// The exec line that replaces HEAD's message with `message`, or why it cannot: a message
// that is blank or holds a NUL. Carriage returns before line feeds are dropped.
GitResult<std::string> amend_message_line(std::string_view message);

// The lines to run: `instructions` with each "reword <id> ..." whose id is a key of
// `messages` turned into "pick <id> ..." and the amend line for its message. A message for
// an id that no reword line names is refused (Other, "No reword line for {id}").
GitResult<std::vector<std::string>> expand_rewords(const std::vector<std::string>& instructions,
                                                   const std::map<std::string, std::string>& messages);

// No rebase in a repository of ordinary size takes this long; a run that does is stuck on
// something (a hook waiting for input) and is ended.
inline constexpr std::chrono::minutes kRebaseTimeout{10};

struct Request {
  std::string onto;                       // any revision; resolved to a commit id first
  std::vector<std::string> instructions;  // checked by check_instruction
  std::map<std::string, std::string> messages;  // id as written in a reword line -> new message
  std::filesystem::path temp_root;        // where the run's private directory is made
  std::chrono::milliseconds timeout = kRebaseTimeout;
};

// Runs "rebase -i" onto the resolved commit with the prepared todo; git's standard output,
// trimmed, as bytes. A rebase git pauses without failing (an edit line) succeeds and leaves
// the rebase under way. Refusals before git runs: an instruction check_instruction refuses
// (Other, "Invalid rebase instruction: {}"), a message expand_rewords refuses, an `onto` that does not resolve (see
// commit_resolve), a todo file that cannot be written (Other, "Failed to write rebase todo:
// {}"). A failed run keeps the kind and message the runner gave it; whether it stopped on conflicts is the caller's question. The private directory is
// gone when this returns, whatever happened.
GitResult<std::string> run(const GitBackend& backend, const Request& request);

}  // namespace korvane::interactive_rebase
