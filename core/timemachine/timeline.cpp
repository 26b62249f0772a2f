#include "core/timemachine/timeline.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_command.hpp"

namespace korvane::timeline {

namespace {

// One NUL-separated field per placeholder, entries separated by NUL too (-z): a subject may
// be empty, and no text git prints can shift the fields of the next entry. With a date
// mode git writes the selector as the entry's own time, "HEAD@{1700000000}"; that is the
// only placeholder that carries it (%ad and %cd are the commit's dates).
constexpr std::string_view kReflogFormat = "%H%x00%h%x00%gd%x00%gs";
constexpr std::size_t kReflogFields = 4;
constexpr std::string_view kCommitFormat = "%H%x00%h%x00%s%x00%an%x00%ar";
constexpr std::size_t kCommitFields = 5;

bool starts_rebase(std::string_view subject) {
  return text::lower_for_match(subject).starts_with("rebase");
}

// Removes `prefix` from the front as often as it is there.
std::string_view strip_all(std::string_view s, std::string_view prefix) {
  while (!prefix.empty() && s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// The text after the first ":", trimmed; empty without a colon.
std::string_view after_colon(std::string_view s) {
  const auto colon = s.find(':');
  return colon == std::string_view::npos ? std::string_view() : text::trim(s.substr(colon + 1));
}

std::string first7(const std::string& hash) { return truncate(hash, 7); }

// A full object id (40 hex digits, or 64 in a SHA-256 repository) reads as its first 7 in a
// summary, as everywhere else a commit is named; any other revision text stays as written.
std::string short_revision(std::string_view rev) {
  const bool full_id = (rev.size() == 40 || rev.size() == 64) &&
                       std::all_of(rev.begin(), rev.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
  return std::string(full_id ? rev.substr(0, 7) : rev);
}

// "refs/heads/a" reads as "a": the subject of a rename names both branches by full ref.
std::string without_heads_prefix(std::string_view subject) {
  constexpr std::string_view kHeads = "refs/heads/";
  std::string out;
  for (std::size_t at = 0; at < subject.size();) {
    const bool word_start = at == 0 || subject[at - 1] == ' ';
    if (word_start && subject.substr(at).starts_with(kHeads)) {
      at += kHeads.size();
      continue;
    }
    out.push_back(subject[at++]);
  }
  return out;
}

std::string step_id(std::string_view selector) {
  std::string id = "reflog-";
  for (const char c : selector) id.push_back(c == '@' || c == '{' || c == '}' ? '-' : c);
  return id;
}

// The seconds of "HEAD@{1700000000}"; none for any other text.
std::optional<std::int64_t> selector_time(std::string_view selector) {
  const auto open = selector.rfind("@{");
  if (open == std::string_view::npos || !selector.ends_with('}')) return std::nullopt;
  const auto digits = selector.substr(open + 2, selector.size() - open - 3);
  const auto n = text::parse_u64(digits);
  if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*n);
}

// "main" of "checkout: moving from main to feature"; empty for any other subject. Branch
// names hold no blank, so the first " to " ends the name.
std::string checkout_origin(std::string_view subject) {
  constexpr std::string_view kMoving = "checkout: moving from ";
  if (!subject.starts_with(kMoving)) return {};
  const std::string_view rest = subject.substr(kMoving.size());
  const auto to = rest.find(" to ");
  return to == std::string_view::npos ? std::string() : std::string(rest.substr(0, to));
}

Step plain_step(const ReflogEntry& e, const ReflogEntry& before, std::int64_t now) {
  Step s;
  s.after_hash = e.hash;
  s.before_hash = before.hash;
  s.from_branch = checkout_origin(e.subject);
  s.id = step_id(e.selector);
  s.raw_action = e.subject;
  s.reflog_entries = 1;
  s.selector = e.selector;
  s.short_after_hash = e.short_hash;
  s.short_before_hash = before.short_hash;
  s.summary = summarize_action(e.subject);
  s.time = e.time;
  s.timestamp = relative_time(e.time, now);
  s.type = classify_action(e.subject);
  return s;
}

std::optional<std::string> resolved(const GitBackend& backend, const std::string& rev) {
  auto id = commit_resolve::resolve_commit(backend, rev);
  if (!id) return std::nullopt;
  return std::move(*id);
}

// Standard output of a run, or nothing when it fails: the detail shows what it can.
std::string output_or_empty(std::string_view repo, const git::Command& command,
                            std::string name) {
  git::RunOptions options;
  options.name = std::move(name);
  auto out = git::output(repo, command, options);
  return out ? std::move(*out) : std::string();
}

}  // namespace

std::string truncate(std::string_view s, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == count) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

std::string classify_action(std::string_view subject) {
  const std::string s = text::lower_for_match(subject);
  if (s.starts_with("rebase")) return "rebase";
  if (s.starts_with("merge")) return "merge";
  if (text::contains(s, ": merge")) return "merge";
  if (s.starts_with("pull")) return "pull";
  // The commit that concludes a merge or a cherry-pick that stopped for a conflict.
  if (s.starts_with("commit (merge)")) return "merge";
  if (s.starts_with("commit (cherry-pick)")) return "cherry_pick";
  if (s.starts_with("commit (amend)")) return "amend";
  if (s.starts_with("commit (initial)")) return "commit";
  if (s.starts_with("commit:") || s == "commit") return "commit";
  if (s.starts_with("checkout:")) return "checkout";
  if (s.starts_with("reset:")) return "reset";
  if (s.starts_with("cherry-pick")) return "cherry_pick";
  if (text::contains(s, "branch: renamed")) return "branch_rename";
  if (text::contains(s, "branch: created")) return "branch_create";
  return "other";
}

std::string summarize_action(std::string_view subject) {
  const std::string s = text::lower_for_match(subject);
  const auto message = [&](std::string_view first, std::string_view second, std::size_t n) {
    return truncate(text::trim(strip_all(strip_all(subject, first), second)), n);
  };
  if (s.starts_with("commit (amend):")) {
    return "Amend: " + message("commit (amend): ", "commit (amend):", 60);
  }
  if (s.starts_with("commit (merge):")) {
    return "Merge: " + message("commit (merge): ", "commit (merge):", 60);
  }
  if (s.starts_with("commit (cherry-pick):")) {
    return "Cherry-pick: " + message("commit (cherry-pick): ", "commit (cherry-pick):", 60);
  }
  if (s.starts_with("commit (initial):")) {
    return "Initial commit: " + message("commit (initial): ", "commit (initial):", 60);
  }
  if (s.starts_with("commit:") || s.starts_with("commit :")) {
    return "Commit: " + message("commit: ", "commit:", 60);
  }
  if (s.starts_with("checkout: moving from")) {
    const auto to = subject.find(" to ");
    if (to == std::string_view::npos) return "Checkout";
    return "Checkout to " + short_revision(text::trim(subject.substr(to + 4)));
  }
  if (s.starts_with("rebase (finish)")) return "Rebase completed";
  if (s.starts_with("rebase (start)")) return "Rebase started";
  if (s.starts_with("rebase (pick)") || s.starts_with("rebase (reword)")) {
    return "Rebase pick: " + truncate(after_colon(subject), 60);
  }
  if (s.starts_with("rebase")) return "Rebase";
  if (s.starts_with("pull")) {
    return text::contains(s, "fast-forward") ? "Pull (fast-forward)" : "Pull (merge)";
  }
  if (s.starts_with("merge")) {
    // "merge topic: Fast-forward": what was merged, then how.
    const auto colon = subject.find(':');
    if (colon == std::string_view::npos) return "Merge: " + truncate(subject, 60);
    const std::string_view merged = text::trim(subject.substr(5, colon - 5));
    if (subject.substr(0, 5) == "merge" && !merged.empty() && colon >= 6 && subject[5] == ' ') {
      return "Merge " + truncate(short_revision(merged), 40) + ": " +
             truncate(after_colon(subject), 60);
    }
    return "Merge: " + truncate(after_colon(subject), 60);
  }
  if (s.starts_with("reset: moving to")) {
    return "Reset to " +
           truncate(short_revision(text::trim(strip_all(subject, "reset: moving to "))), 40);
  }
  if (s.starts_with("revert:")) return truncate(after_colon(subject), 80);
  if (s.starts_with("cherry-pick")) return "Cherry-pick: " + truncate(after_colon(subject), 60);
  if (text::contains(s, "branch: renamed")) return without_heads_prefix(subject);
  if (text::contains(s, "branch: created")) return std::string(subject);
  return truncate(subject, 80);
}

std::string relative_time(std::int64_t then, std::int64_t now) {
  if (now < then) return "in the future";
  const auto count = [](std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // git's own steps and roundings, so a step reads as git would print it.
  std::int64_t diff = now - then;
  if (diff < 90) return count(diff, "second") + " ago";
  diff = (diff + 30) / 60;
  if (diff < 90) return count(diff, "minute") + " ago";
  diff = (diff + 30) / 60;
  if (diff < 36) return count(diff, "hour") + " ago";
  diff = (diff + 12) / 24;  // days from here on
  if (diff < 14) return count(diff, "day") + " ago";
  if (diff < 70) return count((diff + 3) / 7, "week") + " ago";
  if (diff < 365) return count((diff + 15) / 30, "month") + " ago";
  if (diff < 1825) {
    const std::int64_t months = (diff * 12 * 2 + 365) / (365 * 2);
    if (months % 12 == 0) return count(months / 12, "year") + " ago";
    return count(months / 12, "year") + ", " + count(months % 12, "month") + " ago";
  }
  return count((diff + 183) / 365, "year") + " ago";
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<Step> group_entries(std::vector<ReflogEntry> entries, std::int64_t now) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < entries.size();) {
    const ReflogEntry& first = entries[i];
    const ReflogEntry& before = entries[i == 0 ? 0 : i - 1];
    if (!starts_rebase(first.subject)) {
      steps.push_back(plain_step(first, before, now));
      ++i;
      continue;
    }
    std::size_t end = i;
    std::size_t picks = 0;
    for (; end < entries.size() && starts_rebase(entries[end].subject); ++end) {
      const std::string s = text::lower_for_match(entries[end].subject);
      if (text::contains(s, "(pick)") || text::contains(s, "(reword)")) ++picks;
    }
    Step s;
    s.after_hash = entries[end - 1].hash;
    s.before_hash = before.hash;
    s.id = step_id(first.selector);
    s.raw_action = first.subject;
    s.reflog_entries = end - i;
    s.selector = first.selector;
    s.short_after_hash = first7(s.after_hash);
    s.short_before_hash = first7(s.before_hash);
    s.summary = picks == 0 ? std::string("Rebase")
                           : "Rebase (" + std::to_string(picks) + " commit" +
                                 (picks == 1 ? "" : "s") + ")";
    s.time = first.time;
    s.timestamp = relative_time(first.time, now);
    s.type = "rebase";
    steps.push_back(std::move(s));
    i = end;
  }
  return steps;
}

GitResult<std::vector<ReflogEntry>> read_reflog(std::string_view repo_path, std::uint64_t count) {
  git::RunOptions options;
  options.name = "reflog (timeline)";
  auto out = git::output(repo_path,
                         git::Command{"reflog"}
                             .option("--format", kReflogFormat)
                             .option("--date", "unix")
                             .flag("-z")
                             .option("--max-count", std::to_string(count)),
                         options);
  if (!out) {
    // A repository without commits yet has no history to show: an empty list, not git's
    // "does not have any commits yet".
    git::RunOptions quiet;
    quiet.name = "rev-parse (timeline head)";
    quiet.accept = {0, 1};  // 1: HEAD names no commit
    auto head = git::output(repo_path, git::Command{"rev-parse"}.flags({"--verify", "-q"}).arg("HEAD"),
                            quiet);
    if (head && text::trim(*head).empty()) return std::vector<ReflogEntry>{};
    return unexpected(std::move(out).error());
  }
  const auto fields = text::nul_fields(*out);
  std::vector<ReflogEntry> entries;
  entries.reserve(fields.size() / kReflogFields);
  // Only whole groups count; a cut-off last entry is left out.
  for (std::size_t i = 0; i + kReflogFields <= fields.size(); i += kReflogFields) {
    ReflogEntry e;
    // -z puts the separator between entries, so only the first field can carry a stray
    // line feed from the format's end.
    e.hash = std::string(text::trim(fields[i]));
    e.short_hash = text::utf8_lossy(fields[i + 1]);
    // The date mode took the place of the entry's number in the selector; the walk prints
    // the entries in order from the newest, so the number is the entry's place. (git
    // leaves out an entry whose commit is missing, which only a damaged repository has;
    // the numbers after it then count one short.)
    e.selector = "HEAD@{" + std::to_string(entries.size()) + "}";
    e.time = selector_time(fields[i + 2]).value_or(0);
    e.subject = text::utf8_lossy(fields[i + 3]);
    entries.push_back(std::move(e));
  }
  return entries;
}

GitResult<Timeline> get_timeline(std::string_view repo_path, std::uint32_t limit,
                                 std::int64_t now) {
  auto entries = read_reflog(repo_path, std::uint64_t{limit} * 3);
  if (!entries) return unexpected(std::move(entries).error());
  std::reverse(entries->begin(), entries->end());
  Timeline timeline;
  timeline.steps = group_entries(std::move(*entries), now);
  std::reverse(timeline.steps.begin(), timeline.steps.end());
  if (timeline.steps.size() > limit) timeline.steps.resize(limit);

  git::RunOptions options;
  options.name = "rev-parse (timeline branch)";
  if (auto branch = git::output(repo_path, git::Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD"),
                                options)) {
    timeline.current_branch = text::utf8_lossy(text::trim(*branch));
  } else if (timeline.steps.empty()) {
    // No commit yet: the branch is named by HEAD alone.
    git::RunOptions quiet;
    quiet.name = "symbolic-ref (timeline branch)";
    quiet.accept = {0, 1};
    if (auto unborn = git::output(
            repo_path, git::Command{"symbolic-ref"}.flags({"--short", "-q"}).arg("HEAD"), quiet)) {
      timeline.current_branch = text::utf8_lossy(text::trim(*unborn));
    }
  }
  return timeline;
}

std::vector<ChangedFile> parse_name_status_z(std::string_view out) {
  const auto fields = text::nul_fields(out);
  std::vector<ChangedFile> files;
  for (std::size_t i = 0; i < fields.size();) {
    const std::string_view status = text::trim(fields[i]);
    if (status.empty()) {
      ++i;
      continue;
    }
    // A rename or copy names its source and then its destination.
    const std::size_t paths = status[0] == 'R' || status[0] == 'C' ? 2 : 1;
    if (i + paths >= fields.size()) break;
    ChangedFile f;
    f.path = text::utf8_lossy(fields[i + paths]);
    switch (status[0]) {
      case 'R': f.status = "renamed"; break;
      case 'D': f.status = "deleted"; break;
      case 'A': f.status = "added"; break;
      default: f.status = "modified"; break;
    }
    files.push_back(std::move(f));
    i += paths + 1;
  }
  return files;
}

void parse_shortstat(std::string_view out, std::uint64_t& additions, std::uint64_t& deletions) {
  for (const std::string_view raw : text::split(out, ",")) {
    const std::string_view piece = text::trim(raw);
    const auto words = text::split_whitespace(piece);
    const std::uint64_t n = words.empty() ? 0 : text::parse_u64(words[0]).value_or(0);
    if (text::contains(piece, "insertion")) {
      additions = n;
    } else if (text::contains(piece, "deletion")) {
      deletions = n;
    }
  }
}

EventDetail get_event_detail(std::string_view repo_path, const std::string& before,
                             const std::string& after) {
  EventDetail detail;
  // Both revisions are resolved to commit ids first: an option-like or unknown text never
  // reaches diff or log, and the runs below see only ids.
  const CliBackend backend{std::string(repo_path)};
  const auto from = resolved(backend, before);
  if (!from) return detail;
  const auto to = resolved(backend, after);
  if (!to) return detail;

  detail.files = parse_name_status_z(output_or_empty(
      repo_path, git::Command{"diff"}.flags({"--name-status", "-z"}).arg(*from).arg(*to),
      "diff --name-status (event detail)"));
  parse_shortstat(output_or_empty(repo_path,
                                  git::Command{"diff"}.flag("--shortstat").arg(*from).arg(*to),
                                  "diff --shortstat (event detail)"),
                  detail.additions, detail.deletions);

  const std::string log = output_or_empty(
      repo_path,
      git::Command{"log"}.option("--format", kCommitFormat).flag("-z").arg(*from + ".." + *to),
      "log (event detail)");
  const auto fields = text::nul_fields(log);
  for (std::size_t i = 0; i + kCommitFields <= fields.size(); i += kCommitFields) {
    CommitSummary c;
    c.hash = std::string(text::trim(fields[i]));
    c.short_hash = text::utf8_lossy(fields[i + 1]);
    c.message = text::utf8_lossy(fields[i + 2]);
    c.author = text::utf8_lossy(fields[i + 3]);
    c.date = text::utf8_lossy(fields[i + 4]);
    detail.commits.push_back(std::move(c));
  }
  return detail;
}

}  // namespace korvane::timeline
