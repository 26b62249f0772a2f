/*
 * Turns git listings into per-repository commit counts and folds those into one dashboard.
 * collect_repo_stats runs git for commits, branches, tags and, on a second thread, changed lines;
 * the readers count_commits, count_lines and read_tag_days add each listing to one RepoStats.
 * merge then sums the records through sorted maps, ranks them and walks the active days for
 * streaks. Days travel as YYYY-MM-DD text, so the order of the map keys is the order of time, and
 * the small calendar functions do the arithmetic on them.
 */
#include "core/history/commit_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <set>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/settings/config.hpp"

namespace korvane::commit_stats {

namespace {

constexpr char kUnit = '\x1f';
constexpr std::string_view kHeads = "refs/heads/";

// In UTF-8 every byte after the first of a character has the bits 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A cut of `s` at `at` that falls between two characters.
bool cuts_cleanly(std::string_view s, std::size_t at) {
  // The end of the text is a clean cut too, and testing it first keeps s[at] from being read
  // there.
  return at <= s.size() && (at == s.size() || !is_continuation(s[at]));
}

// A failed run becomes an absent value and its error is dropped; callers then skip that part of
// the counts.
std::optional<std::string> output_of(const std::string& repo, const git::Command& command) {
  auto out = git::output(repo, command);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Git's own selection of the commits that landed in the window (it compares committer dates),
// so the line pass and the branch counts see the same commits as the commit pass.
git::Command& landed_in(git::Command& c, const Window& window) {
  // The "@" makes git read the number as seconds since the epoch instead of guessing a date
  // format.
  c.option("--since", "@" + std::to_string(window.since));
  c.option("--until", "@" + std::to_string(window.until));
  return c;
}

git::Command& windowed(git::Command& c, const Window& window, const std::string& author) {
  landed_in(c, window);
  if (!author.empty()) c.option("--author", author);
  return c;
}

// Y, M, D when the text splits at "-" into exactly three unsigned numbers.
std::optional<std::array<std::uint32_t, 3>> ymd(std::string_view day) {
  std::array<std::uint32_t, 3> v{};
  std::size_t n = 0;
  for (std::string_view piece : text::split(day, "-")) {
    const auto number = text::parse_u32(piece);
    // A piece that is no number is passed over and does not end the reading; a fourth number does.
    if (!number) continue;
    if (n == 3) return std::nullopt;
    v[n++] = *number;
  }
  if (n != 3) return std::nullopt;
  return v;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division rounds toward zero, so a negative inexact quotient needs one less: -1 / 12 is 0,
  // and the floor is -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date; the month may lie outside 1 to 12.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Months outside 1 to 12 carry into the year: month 0 gives m0 = -1, so the year drops by one
  // and the month becomes 12; month 14 becomes month 2 of the next year.
  const std::int64_t m0 = m - 1;
  y += floor_div(m0, 12);
  m = m0 - floor_div(m0, 12) * 12 + 1;
  // Years are counted from March, which puts the leap day at the very end of a year, where it
  // shifts no later month.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 is the distance from 0000-03-01 to the epoch.
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 -
  // 719468 is 0.
  return era * 146097 + doe - 719468;
}

std::string civil_text(std::int64_t days) {
  // Undoes days_from_civil step by step, so both must keep the same offset and March-based year.
  // Day -1 gives era 4, doe 135079, yoe 369 and doy 305, then mp 9 and d 31: 1969-12-31.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[72];  // three 64-bit numbers, two dashes and the NUL
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d));
  return buf;
}

// Hour 0-23 of an ISO date's time part; none when it is missing, unreadable or out of range.
std::optional<std::size_t> hour_of(std::string_view date) {
  if (date.size() < 13 || !cuts_cleanly(date, 11) || !cuts_cleanly(date, 13)) return 0;
  const auto h = text::parse_u32(date.substr(11, 2));
  if (!h) return 0;
  // The hour indexes arrays of 24 slots in count_commits, so nothing above 23 may leave here.
  if (*h >= 24) return std::nullopt;
  return *h;
}

// Sorted by count, largest first; equal counts keep the map's (name) order.
std::vector<CountRow> ranked(const Counts& counts, std::size_t limit) {
  std::vector<CountRow> rows;
  rows.reserve(counts.size());
  for (const auto& [key, count] : counts) rows.push_back({key, count});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CountRow& a, const CountRow& b) { return a.count > b.count; });
  // The cut comes after the sort, so the largest counts survive; a limit equal to the number of
  // keys keeps them all.
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

// The remote's recorded default branch, else the first usual name among the local branches.
std::string default_branch(const std::string& repo, const std::set<std::string>& heads) {
  const std::string remote = config::default_remote(repo);
  const std::string prefix = "refs/remotes/" + remote + "/";
  if (auto target = output_of(repo, git::Command{"symbolic-ref"}.arg(prefix + "HEAD"))) {
    const std::string_view t = text::trim(*target);
    // Only the prefix is removed, so a branch name with slashes stays whole:
    // refs/remotes/origin/release/2 gives release/2.
    if (t.starts_with(prefix)) return std::string(t.substr(prefix.size()));
  }
  for (const char* name : {"main", "master", "develop"}) {
    if (heads.count(name)) return name;
  }
  return "HEAD";
}

}  // namespace

std::string repo_name(std::string_view path) {
  std::string_view last;
  for (std::string_view piece : text::split(path, "/")) {
    // Empty and "." pieces are skipped, so "/srv/app/./" is named "app". A path ending in ".."
    // names no directory by itself and is shown whole.
    if (!piece.empty() && piece != ".") last = piece;
  }
  if (last.empty() || last == "..") return text::utf8_lossy(path);
  return text::utf8_lossy(last);
}

std::optional<std::string> day_of(std::string_view date) {
  if (date.size() < 10 || !cuts_cleanly(date, 10)) return std::nullopt;
  return std::string(date.substr(0, 10));
}

std::optional<int> day_of_week(std::string_view day) {
  // Per-month weekday offsets for a year whose January and February are counted with the year
  // before, so a leap day only affects the months after it. For 2024-03-01 the sum is 2024 + 506 -
  // 20 + 5 + 2 + 1 = 2518, which leaves 5, a Friday.
  static constexpr int kTable[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const auto v = ymd(day);
  if (!v || (*v)[1] < 1 || (*v)[1] > 12) return std::nullopt;
  std::int64_t y = (*v)[0];
  const std::uint32_t m = (*v)[1];
  const std::int64_t d = (*v)[2];
  if (m < 3) y -= 1;
  const std::int64_t w = y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + kTable[m - 1] + d;
  return static_cast<int>(w - floor_div(w, 7) * 7);
}

std::string prev_date(std::string_view day) {
  const auto v = ymd(day);
  if (!v) return {};
  // Going through the day number handles month ends and leap years: 2024-03-01 gives 2024-02-29.
  return civil_text(days_from_civil((*v)[0], (*v)[1], (*v)[2]) - 1);
}

Window last_days(std::chrono::system_clock::time_point now, std::uint32_t days) {
  const std::int64_t until =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Days are spans of 86400 seconds, not calendar days, so the window opens at the same time of
  // day as `now` and can touch one more date than `days`. The cast comes first so the product is
  // computed in 64 bits.
  return {until - static_cast<std::int64_t>(days) * 86400, until};
}

std::string local_day(std::chrono::system_clock::time_point now) {
  return local_day(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

std::string local_day(std::int64_t seconds_since_epoch) {
  const auto t = static_cast<std::time_t>(seconds_since_epoch);
  std::tm tm{};
  if (!localtime_r(&t, &tm) && !gmtime_r(&t, &tm)) return "1970-01-01";
  // tm_year counts from 1900 and tm_mon from 0. Writing through civil_text gives the same text
  // form as prev_date, which merge needs to match days as map keys.
  return civil_text(days_from_civil(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday));
}

void count_commits(RepoStats& stats, std::string_view listing, const Window& window) {
  // The views point into `listing`, and the set lives for this call only: a second call with the
  // same listing would count its commits again.
  std::set<std::string_view> seen;
  for (std::string_view record : text::nul_fields(listing)) {
    const auto f = text::split(record, std::string_view(&kUnit, 1));
    if (f.size() < 4) continue;
    const std::string_view hash = text::trim(f[0]);
    const std::string_view date = text::trim(f[2]);
    const auto landed = text::parse_i64(text::trim(f[3]));
    if (!landed || !window.holds(*landed)) continue;
    if (!seen.insert(hash).second) continue;
    ++stats.by_author[text::utf8_lossy(text::trim(f[1]))];
    // The day is the machine's local day of the committer time, the same kind as "today" in
    // local_day, while hour and weekday come from the author date. A commit authored Friday at
    // 23:30 and landed an hour later, both on the machine's clock, counts for Saturday's date but
    // Friday's weekday.
    ++stats.by_date[local_day(*landed)];
    // The author's own clock: the hour and weekday someone worked at.
    const auto day = day_of(date);
    const auto hour = hour_of(date);
    const int weekday = day ? day_of_week(*day).value_or(0) : 0;
    // Each counted commit adds to exactly one weekday, so these seven sum to commit_count; by_hour
    // can sum to less.
    ++stats.by_day_of_week[weekday];
    if (hour) {
      ++stats.by_hour[*hour];
      ++stats.by_hour_dow[*hour][weekday];
    }
    ++stats.commit_count;
  }
}

void count_lines(RepoStats& stats, std::string_view listing) {
  std::optional<std::string> author;  // the commit whose statistics line may follow
  for (std::string_view line : text::lines(listing)) {
    // A new author line replaces one still waiting, so a commit without a statistics line, such as
    // a merge, does not pass its author on to the next commit's lines.
    if (!line.empty() && line.front() == kUnit) {
      author = text::utf8_lossy(text::trim(line.substr(1)));
      continue;
    }
    line = text::trim(line);
    if (line.empty() || !author || !text::contains(line, "changed")) continue;
    LineCounts add;
    for (std::string_view piece : text::split(line, ",")) {
      piece = text::trim(piece);
      const auto words = text::split_whitespace(piece);
      // Each piece starts with its number. Git leaves out a side that is zero, so "1 file changed,
      // 4 deletions(-)" yields 0 added and 4 deleted; the file count matches neither word and is
      // ignored.
      const std::uint64_t n = words.empty() ? 0 : text::parse_u64(words.front()).value_or(0);
      if (text::contains(piece, "insertion")) {
        add.added = n;
      } else if (text::contains(piece, "deletion")) {
        add.deleted = n;
      }
    }
    auto& total = stats.lines_by_author[*author];
    total.added += add.added;
    total.deleted += add.deleted;
    // One author line accounts for one statistics line at most.
    author.reset();
  }
}

void read_tag_days(RepoStats& stats, std::string_view listing, const Window& window) {
  for (std::string_view line : text::lines(listing)) {
    const auto f = text::split(line, std::string_view(&kUnit, 1));
    if (f.size() < 2) continue;
    const auto created = text::parse_i64(text::trim(f[1]));
    if (created && window.holds(*created)) {
      stats.tag_days.emplace_back(text::utf8_lossy(text::trim(f[0])), local_day(*created));
    }
  }
}

RepoStats collect_repo_stats(const std::string& repo_path, const Window& window,
                             const std::string& author, bool with_lines) {
  RepoStats stats;
  // Set before any git run, so a path that is no repository still carries its name.
  stats.repo_name = repo_name(repo_path);

  // Counting changed lines diffs every commit: it takes several times as long as everything
  // else together, so it runs beside the rest.
  std::future<std::optional<std::string>> lines_listing;
  if (with_lines) {
    // The thread only returns text and never touches `stats`. The captured references stay valid
    // because the destructor of a future from std::async waits for its task, even when this
    // function leaves by an exception.
    lines_listing = std::async(std::launch::async, [&repo_path, &window, &author] {
      git::Command lines{"log"};
      lines.flags({"--all", "--shortstat"}).option("--format", "%x1f%aN");
      return output_of(repo_path, windowed(lines, window, author));
    });
  }

  git::Command commits{"log"};
  // count_commits reads these fields by position, so the order here and the indexes there must
  // change together.
  commits.flags({"--all", "-z"}).option("--format", "%H%x1f%aN%x1f%aI%x1f%ct");
  if (auto out = output_of(repo_path, windowed(commits, window, author))) {
    count_commits(stats, *out, window);
  }

  // Full names, so a tag of the same name cannot make a branch ambiguous.
  const auto heads_text = output_of(
      repo_path, git::Command{"for-each-ref"}.option("--format", "%(refname)").arg(kHeads));
  std::set<std::string> heads;
  if (heads_text) {
    for (std::string_view line : text::lines(*heads_text)) {
      line = text::trim(line);
      if (line.starts_with(kHeads) && line.size() > kHeads.size()) {
        heads.emplace(line.substr(kHeads.size()));
      }
    }
  }
  const std::string base = default_branch(repo_path, heads);
  for (const std::string& branch : heads) {
    if (branch == base) continue;
    // Counts the commits of the branch that the base lacks. A commit on two such branches counts
    // for both, so the branch figures can add up to more than the commits.
    git::Command count{"rev-list"};
    landed_in(count.flag("--count"), window)
        .end_of_options()
        .arg(std::string(kHeads) + branch)
        .arg("^" + base);
    const auto out = output_of(repo_path, count);
    const auto n = out ? text::parse_u64(text::trim(*out)) : std::nullopt;
    // A branch with nothing of its own gets no entry, so it takes no place in the ranking.
    if (n && *n > 0) stats.by_branch[text::utf8_lossy(branch)] += *n;
  }

  if (auto out = output_of(repo_path, git::Command{"tag"}
                                          .flag("--sort=-creatordate")
                                          .option("--format",
                                                  "%(refname:short)%1f%(creatordate:unix)"))) {
    read_tag_days(stats, *out, window);
  }
  // Without the line pass the future is empty, and calling get on it would be undefined. Waiting
  // until here lets the other runs overlap with it.
  if (lines_listing.valid()) {
    if (auto out = lines_listing.get()) count_lines(stats, *out);
  }
  return stats;
}

Dashboard merge(const std::vector<RepoStats>& records, std::uint32_t days, std::string_view today) {
  Dashboard d;
  d.total_days = days;
  Counts authors, dates, branches, repos;
  std::map<std::string, LineCounts> lines;
  for (const RepoStats& r : records) {
    for (const auto& [k, n] : r.by_author) authors[k] += n;
    for (const auto& [k, n] : r.by_date) dates[k] += n;
    for (const auto& [k, n] : r.by_branch) branches[k] += n;
    for (const auto& [k, n] : r.lines_by_author) {
      lines[k].added += n.added;
      lines[k].deleted += n.deleted;
    }
    for (std::size_t i = 0; i < 7; ++i) d.by_day_of_week[i] += r.by_day_of_week[i];
    for (std::size_t h = 0; h < 24; ++h) {
      d.by_hour[h] += r.by_hour[h];
      for (std::size_t i = 0; i < 7; ++i) d.by_hour_dow[h][i] += r.by_hour_dow[h][i];
    }
    // The check keeps a repository without commits from getting a row of zero.
    if (r.commit_count > 0) repos[r.repo_name] += r.commit_count;
    d.total += r.commit_count;
  }

  std::vector<AuthorLines> changed;
  std::uint64_t all_lines = 0;
  for (const auto& [author, n] : lines) {
    changed.push_back({author, n.added, n.deleted});
    all_lines += n.added + n.deleted;
  }
  std::stable_sort(changed.begin(), changed.end(), [](const AuthorLines& a, const AuthorLines& b) {
    return a.added + a.deleted > b.added + b.deleted;
  });
  // Authors below one percent of all changed lines would be bars too thin to see.
  const std::uint64_t threshold = all_lines / 100;
  // The threshold is a whole-number division: 12345 lines give 123, and fewer than 100 give 0,
  // which lets everyone through. Rows arrive largest first, so the ten kept are the top ten.
  for (const auto& row : changed) {
    if (d.lines_by_author.size() == 10) break;
    if (row.added + row.deleted >= threshold) d.lines_by_author.push_back(row);
  }

  d.by_author = ranked(authors, 10);
  d.by_branch = ranked(branches, 15);
  d.by_repo = ranked(repos, repos.size());
  // The map yields days oldest first, which the streak loop below relies on when it compares
  // neighbours.
  for (const auto& [day, n] : dates) d.by_date.push_back({day, n});

  const std::uint64_t active = d.by_date.size();
  if (active > 0) {
    // The average is over days with commits, not over total_days, rounded to one decimal: 7
    // commits on 3 days give 2.333, then 23 tenths, then 2.3.
    d.avg_per_day = std::round(static_cast<double>(d.total) / static_cast<double>(active) * 10.0) / 10.0;
    // Counts back from today until a day has no commits, so the streak is 0 as long as today has
    // none. `today` must be zero-padded like the keys, or the first look-up misses.
    for (std::string day(today); dates.count(day); day = prev_date(day)) ++d.current_streak;
    std::uint64_t run = 1;
    d.longest_streak = 1;
    for (std::size_t i = 1; i < d.by_date.size(); ++i) {
      // Neighbours one day apart extend the run and a gap restarts it at 1: the 1st, 2nd, 3rd and
      // 5th of a month give runs 2, 3, 1 and a longest streak of 3.
      if (prev_date(d.by_date[i].key) == d.by_date[i - 1].key) {
        d.longest_streak = std::max(d.longest_streak, ++run);
      } else {
        run = 1;
      }
    }

  }

  // The records hold only the tags created in the window: every one is a release, whether or
  // not its repository had commits there.
  Counts months;
  for (const RepoStats& r : records) {
    for (const auto& [tag, day] : r.tag_days) {
      d.releases.push_back({tag, day, r.repo_name});
      // The first seven characters of a day are its year and month, as in "2024-03".
      ++months[day.substr(0, 7)];
    }
  }
  // Only the day is compared, so tags of one day keep the order they were gathered in: by record,
  // and within a record as its listing had them.
  std::stable_sort(d.releases.begin(), d.releases.end(),
                   [](const Release& a, const Release& b) { return a.date < b.date; });
  for (const auto& [month, n] : months) d.releases_by_month.push_back({month, n});
  return d;
}

}  // namespace korvane::commit_stats
