#pragma once
// Driving git's own bisection: start it between a bad and a good commit, give verdicts on
// the commit under test, read the verdicts back, end it. The bisection's state is git's
// alone (its log and refs in the git directory); nothing is kept here.
//
// The bad and good commits are full ids (resolve them first); a verdict is one of three
// words, never a text handed to git, so no call can start a viewer, replay a log or run
// a script.
//
// Failures of git's bisect steps come back as the runner reports them: its message ("git
// failed: " and git's words) with the kind those words name, Failed when they name none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::bisect {

enum class Verdict { Good, Bad, Skip };

// "good", "bad", "skip", compared exactly; none for any other text.
std::optional<Verdict> parse_verdict(std::string_view text);

// Where a bisection stands.
struct State {
  std::string current_hash;        // HEAD, the commit under test; empty when unreadable
  std::string current_short_hash;  // HEAD as git abbreviates it; empty when unreadable
  std::string current_message;     // HEAD's subject; empty when unreadable
  std::uint64_t step = 0;          // verdicts given so far (the two of the start included)
  std::uint64_t remaining = 0;     // candidate commits still in the range
  friend bool operator==(const State&, const State&) = default;
};

// git has named the first bad commit.
struct Culprit {
  std::string hash;     // its full id
  std::string message;  // git's whole answer, trimmed
  friend bool operator==(const Culprit&, const Culprit&) = default;
};

GitResult<void> start(const GitBackend& backend, const std::string& bad_id,
                      const std::string& good_id);

// Gives `verdict` on the commit under test; the culprit when git names it now.
GitResult<std::optional<Culprit>> mark(const GitBackend& backend, Verdict verdict);

// The state as git's files tell it. Never fails: whatever cannot be read is left empty or
// 0, so a verdict git recorded is never reported as a failure (a retry would give a second
// verdict on the next commit).
State status(const GitBackend& backend);

// Ends the bisection; git's standard output, trimmed.
GitResult<std::string> reset(const GitBackend& backend);

// The verdict lines of git's bisect log, trimmed, in their order.
GitResult<std::vector<std::string>> verdicts(const GitBackend& backend);

// Whether `line` (as it stands in the log, not trimmed) records a verdict: "# good:",
// "# bad:" or "# skip:" at its start.
bool is_verdict_line(std::string_view line);

// The culprit named in the answer of a verdict: git's first line "<id> is the first bad
// commit". A subject or other text holding those words further down names nothing.
std::optional<Culprit> culprit_in(std::string_view answer);

}  // namespace korvane::bisect
