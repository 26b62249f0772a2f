#include "core/worktree/file_search.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::file_search {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A line's text as a record keeps it: without the carriage return of a CRLF line end, and
// cut to kMaxLineBytes at a character boundary, with "…" to say so.
std::string line_text(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() <= kMaxLineBytes) return std::string(text);
  std::size_t cut = kMaxLineBytes;
  // Back over the continuation bytes of a character the cut would split.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

// Past this much of a line's text (and its column field), its record has all it keeps.
constexpr std::size_t kLineRoom = kMaxLineBytes + 32;

// The command of both runs. The pattern is the value of "-e", which git takes whatever it
// looks like ("-O<cmd>" is text to find, not a pager to run); the scope, a full commit id
// by now, follows; the glob last, after "--", as a pathspec with its wildcards, so it is
// never literal and never an option.
git::Command grep_command(const Query& query, const std::optional<std::string>& scope_id,
                          bool count) {
  git::Command command{"grep"};
  if (count) {
    command.flags({"-c", "-z", "-I"});
  } else {
    command.flags({"-n", "-z", "--column", "-I"});
  }
  // A colour setting of the user's would put escapes into the fields read back.
  command.flag("--color=never");
  if (!query.case_sensitive) command.flag("-i");
  command.flag(query.regex ? "-E" : "-F");
  if (!count) command.flag("-C" + std::to_string(query.context_lines));
  command.flag_value("-e", query.pattern);
  if (scope_id) command.arg(*scope_id);
  if (query.glob) command.glob_path(*query.glob);
  return command;
}

// The sum of the counts of "grep -c -z": "<file>\0<count>\n" per file. Unreadable lines
// add nothing.
std::uint64_t sum_counts(std::string_view out) {
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto nul = out.find('\0', pos);
    if (nul == std::string_view::npos) break;
    auto end = out.find('\n', nul + 1);
    if (end == std::string_view::npos) end = out.size();
    if (auto n = text::parse_u64(out.substr(nul + 1, end - nul - 1))) total += *n;
    pos = end + 1;
  }
  return total;
}

// A run that ended with status 1 found nothing, unless git said why on standard error
// (a pathspec or revision it could not read).
std::optional<GitError> grep_failure(const git::Output& run) {
  const std::string_view said = text::trim(run.err);
  if (said.empty()) return std::nullopt;
  return GitError::from_message(git::redact_secrets("git failed: " + text::utf8_lossy(said)));
}

}  // namespace

MatchReader::MatchReader(std::uint32_t max_results, std::uint32_t context_lines, std::string prefix,
                         bool count_all)
    : max_(max_results),
      context_(context_lines),
      prefix_(std::move(prefix)),
      done_(max_results == 0),
      count_all_(count_all) {}

bool MatchReader::feed(std::string_view piece) {
  if (!wants_more()) return false;
  if (skipping_line_) {
    const auto end = piece.find('\n');
    if (end == std::string_view::npos) return true;
    piece.remove_prefix(end + 1);
    skipping_line_ = false;
  }
  buffer_.append(piece);
  while (wants_more()) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed_);
    if (text::starts_with(rest, "--\n")) {
      consumed_ += 3;
      if (!done_) take_separator();
      continue;
    }
    // A record is complete once its line end is here: the file name may hold line feeds,
    // so the end is looked for only after the two NULs that close the name and the number.
    const auto name_end = rest.find('\0');
    if (name_end == std::string_view::npos) break;
    const auto number_end = rest.find('\0', name_end + 1);
    if (number_end == std::string_view::npos) break;
    auto line_end = rest.find('\n', number_end + 1);
    if (line_end == std::string_view::npos) {
      // A line longer than a record keeps (a minified file's) is taken now, from what is
      // here, and the rest of it dropped as it arrives instead of held whole.
      if (rest.size() - number_end - 1 <= kLineRoom) break;
      line_end = rest.size();
      skipping_line_ = true;
    }
    consumed_ += std::min(line_end + 1, rest.size());

    const std::string_view number = rest.substr(name_end + 1, number_end - name_end - 1);
    const std::string_view tail = rest.substr(number_end + 1, line_end - number_end - 1);
    const auto line = text::parse_u64(number);
    if (!all_digits(number) || !line) continue;
    // Only a match carries a column: "<column>\0" before its text.
    const auto column_end = tail.find('\0');
    const bool is_match =
        column_end != std::string_view::npos && all_digits(tail.substr(0, column_end));
    if (is_match) ++matches_seen_;
    // Past the records only the count goes on: nothing is copied.
    if (done_) continue;
    std::string_view file = rest.substr(0, name_end);
    if (text::starts_with(file, prefix_)) file.remove_prefix(prefix_.size());
    if (is_match) {
      take_match(Match{std::string(file), *line, line_text(tail.substr(column_end + 1)), {}, {}});
    } else {
      take_context(line_text(tail));
    }
  }
  if (consumed_ > 0 && (consumed_ == buffer_.size() || consumed_ > (std::size_t{1} << 16))) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  return wants_more();
}

void MatchReader::take_separator() {
  finish_pending();
  if (full()) {
    done_ = true;
    return;
  }
  window_.clear();
  after_allowed_ = 0;
}

void MatchReader::take_match(Match match) {
  finish_pending();
  if (full()) {
    done_ = true;
    return;
  }
  match.before = std::move(window_);
  window_.clear();
  pending_ = std::move(match);
  after_allowed_ = context_;
  // The last record needs nothing more once its after-context is complete.
  if (after_allowed_ == 0 && records_.size() + 1 >= max_) {
    finish_pending();
    done_ = true;
  }
}

void MatchReader::take_context(std::string text) {
  if (pending_ && after_allowed_ > 0) {
    pending_->after.push_back(std::move(text));
    --after_allowed_;
    if (after_allowed_ == 0 && records_.size() + 1 >= max_) {
      finish_pending();
      done_ = true;
    }
    return;
  }
  window_.push_back(std::move(text));
  if (window_.size() > context_) window_.erase(window_.begin());
}

void MatchReader::finish_pending() {
  if (!pending_) return;
  records_.push_back(std::move(*pending_));
  pending_.reset();
}

std::vector<Match> MatchReader::finish() {
  finish_pending();
  done_ = true;
  return std::move(records_);
}

GitResult<Result> search(const GitBackend& backend, const Query& asked) {
  if (asked.pattern.empty()) return Result{};
  // Cut, not refused: a page asking for more still gets an answer, and its count.
  Query query = asked;
  query.max_results = std::min(query.max_results, kMaxResults);
  query.context_lines = std::min(query.context_lines, kMaxContextLines);
  std::optional<std::string> scope_id;
  if (query.scope) {
    auto id = commit_resolve::resolve_commit(backend, *query.scope);
    if (!id) return unexpected(std::move(id).error());
    scope_id = std::move(*id);
  }
  const std::string repo = backend.repo_path().native();

  Result result;
  // Exit status 1 is how git grep says "nothing matched", and only that when it said
  // nothing else: every other failure (a bad expression, a broken repository) is the
  // caller's to show, never an empty answer that reads as "no matches".
  git::RunOptions options;
  options.accept = {0, 1};
  if (query.max_results > 0) {
    const git::Command command = grep_command(query, scope_id, /*count=*/false);
    if (command.refusal()) return result;
    // One pass gives both the records and the whole count: the records are kept up to the
    // cap and the rest of the output is only counted, so the tree is searched once, never a
    // second time for the number.
    MatchReader reader(query.max_results, query.context_lines,
                       scope_id ? *scope_id + ":" : std::string(), /*count_all=*/true);
    git::RunOptions reading = options;
    reading.name = "grep";
    reading.on_stdout = [&reader](std::string_view piece) { return reader.feed(piece); };
    auto run = git::run(repo, command, reading);
    if (!run) return unexpected(std::move(run).error());
    if (run->exit_code != 0) {
      if (auto failed = grep_failure(*run)) return unexpected(std::move(*failed));
      return result;
    }
    result.matches = reader.finish();
    result.total = std::max<std::uint64_t>(reader.matches_seen(), result.matches.size());
    result.truncated = result.total > result.matches.size();
    return result;
  }

  result.total = result.matches.size();
  const git::Command command = grep_command(query, scope_id, /*count=*/true);
  if (command.refusal()) return result;
  options.name = "grep count";
  auto count = git::run(repo, command, options);
  if (!count || count->exit_code != 0) return result;
  result.total = sum_counts(count->out);
  result.truncated = result.total > result.matches.size();
  return result;
}

}  // namespace korvane::file_search
