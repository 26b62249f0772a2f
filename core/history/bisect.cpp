/*
 * Runs git's bisect subcommands and turns their text output into typed results. Commands that
 * change the bisection go through step(), while the reads bypass the backend and call git
 * directly. mark() passes git's answer to culprit_in(), so the end of the search is recognised
 * from that text alone. status() and verdicts() ask git afresh on each call and recognise log
 * entries with the same is_verdict_line().
 */
#include "core/history/bisect.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::bisect {

namespace {

// The leading space belongs to the suffix, so cutting it off leaves the bare id.
constexpr std::string_view kFirstBad = " is the first bad commit";

const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::Good: return "good";
    case Verdict::Bad: return "bad";
    case Verdict::Skip: return "skip";
  }
  // Reached only by a value outside the three enumerators.
  return "skip";
}

// Steps that move HEAD or the bisect refs go through the backend, so it forgets its ref
// caches; git's answer trimmed.
GitResult<std::string> step(const GitBackend& backend, const git::Command& command) {
  auto out = backend.output(command);
  if (!out) return unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

// A read whose failure only leaves a field empty.
std::optional<std::string> read(const GitBackend& backend, const git::Command& command) {
  // Runs git without the backend, whose ref caches then stay valid because a read moves no ref.
  auto out = git::output(backend.repo_path().native(), command);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Accepts full ids only, 40 digits for SHA-1 or 64 for SHA-256, in lowercase as git prints them.
bool is_hex_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<Verdict> parse_verdict(std::string_view text) {
  if (text == "good") return Verdict::Good;
  if (text == "bad") return Verdict::Bad;
  if (text == "skip") return Verdict::Skip;
  return std::nullopt;
}

bool is_verdict_line(std::string_view line) {
  return text::starts_with(line, "# good:") || text::starts_with(line, "# bad:") ||
         text::starts_with(line, "# skip:");
}

std::optional<Culprit> culprit_in(std::string_view answer) {
  const std::string_view trimmed = text::trim(answer);
  std::string_view first = trimmed.substr(0, trimmed.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // The size test demands at least one character before the 24-character suffix; a SHA-1 answer
  // has a first line of 40 + 24 = 64.
  if (first.size() <= kFirstBad.size() || !first.ends_with(kFirstBad)) return std::nullopt;
  const std::string_view id = first.substr(0, first.size() - kFirstBad.size());
  if (!is_hex_id(id)) return std::nullopt;
  return Culprit{std::string(id), std::string(trimmed)};
}

GitResult<void> start(const GitBackend& backend, const std::string& bad_id,
                      const std::string& good_id) {
  // Order matters: git bisect start takes the first revision as bad and those after it as good.
  auto out = step(backend, git::Command{"bisect", "start"}.arg(bad_id).arg(good_id));
  if (!out) return unexpected(std::move(out).error());
  return {};
}

GitResult<std::optional<Culprit>> mark(const GitBackend& backend, Verdict verdict) {
  auto out = step(backend, git::Command{"bisect", verdict_word(verdict)});
  if (!out) return unexpected(std::move(out).error());
  // An empty optional here is a success: the verdict was accepted and the search goes on.
  return culprit_in(*out);
}

State status(const GitBackend& backend) {
  State state;
  if (auto head = read(backend, git::Command{"log"}
                                    .flag("-1")
                                    .option("--format", "%H%x1f%h%x1f%s")
                                    .arg("HEAD"))) {
    const auto fields = text::split(text::trim_end(*head), "\x1f");
    // Any other field count leaves all three strings empty rather than partly filled.
    if (fields.size() == 3) {
      state.current_hash = std::string(text::trim(fields[0]));
      state.current_short_hash = std::string(text::trim(fields[1]));
      state.current_message = std::string(text::trim(fields[2]));
    }
  }
  if (auto log = read(backend, git::Command{"bisect", "log"})) {
    for (std::string_view line : text::lines(*log)) {
      // The log also holds a replayable "git bisect ..." command for each verdict; counting just
      // the "# " lines avoids doubling. A start with one bad and one good gives 2.
      if (is_verdict_line(line)) ++state.step;
    }
  }
  // The candidates git still considers: reachable from the bad commit and from no good one
  // (skipped commits stay in). Counted, not listed.
  if (auto count = read(backend, git::Command{"rev-list", "--count"}
                                     .arg("refs/bisect/bad")
                                     .flag("--not")
                                     .option("--glob", "refs/bisect/good-*"))) {
    // The bad commit counts itself: with good g followed by a, b and bad c, the result is 3.
    state.remaining = text::parse_u64(text::trim(*count)).value_or(0);
  }
  return state;
}

GitResult<std::string> reset(const GitBackend& backend) {
  return step(backend, git::Command{"bisect", "reset"});
}

GitResult<std::vector<std::string>> verdicts(const GitBackend& backend) {
  // Unlike in status(), a failure to read the log is returned to the caller.
  auto out = git::output(backend.repo_path().native(), git::Command{"bisect", "log"});
  if (!out) return unexpected(std::move(out).error());
  std::vector<std::string> entries;
  for (std::string_view line : text::lines(*out)) {
    const std::string_view trimmed = text::trim(line);
    if (is_verdict_line(trimmed)) entries.emplace_back(trimmed);
  }
  return entries;
}

}  // namespace korvane::bisect
