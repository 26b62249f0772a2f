/*
 * Checks how HEAD's reflog is turned into a list of steps, and what changed between two commits.
 * The first tests feed hand-written subjects and entries to the pure functions and compare exact
 * strings. The later ones build real histories with git in a temporary repository and compare the
 * result with hashes noted along the way. Grouping takes entries oldest first while the finished
 * timeline is newest first, so indexes run in opposite directions in the two kinds of test. Ages
 * are measured against a fixed or computed "now" wherever a test checks their wording.
 */
#include "core/timemachine/timeline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::timeline {
namespace {
namespace timeline_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

// Each subject goes through both functions, so one row pins the type and the wording together. The
// type comes from the leading word, with the part in brackets able to override it: "commit
// (amend)" is an amend, "commit (merge)" a merge. Subjects that match no known form keep their
// text as the summary.
TEST(ReflogActions, ClassifiesAndSummarisesEachKindOfSubject) {
  struct Case {
    std::string subject;
    std::string type;
    std::string summary;
  };
  // A subject of no known form is kept to 80 characters, with no ellipsis: 100 letters go in and
  // 80 come out.
  const std::string long_words(100, 'w');
  const std::vector<Case> cases = {
      {"commit: Fix login", "commit", "Commit: Fix login"},
      {"commit (initial): first", "commit", "Initial commit: first"},
      {"commit (amend): better words", "amend", "Amend: better words"},
      {"commit", "commit", "commit"},
      // A merge or a pick that stopped for a conflict, concluded by a commit: the message
      // keeps its own capitals.
      {"commit (merge): Merge branch 'x'", "merge", "Merge: Merge branch 'x'"},
      {"commit (merge): settle the conflicts", "merge", "Merge: settle the conflicts"},
      {"commit (cherry-pick): Port the fix", "cherry_pick", "Cherry-pick: Port the fix"},
      {"merge feature: Merge made by the 'ort' strategy.", "merge",
       "Merge feature: Merge made by the 'ort' strategy."},
      {"merge topic: Fast-forward", "merge", "Merge topic: Fast-forward"},
      {"merge topic", "merge", "Merge: merge topic"},
      {"checkout: moving from main to feature/login", "checkout", "Checkout to feature/login"},
      // Full ids read as short ones; any other revision stays as written.
      {"checkout: moving from main to 0123456789abcdef0123456789abcdef01234567", "checkout",
       "Checkout to 0123456"},
      {"reset: moving to HEAD~3", "reset", "Reset to HEAD~3"},
      {"reset: moving to 89abcdef0123456789abcdef0123456789abcdef", "reset", "Reset to 89abcde"},
      {"reset: moving to 89abcdef0123456789abcdef0123456789abcdeg", "reset",
       "Reset to 89abcdef0123456789abcdef0123456789abcdeg"},
      {"revert: Revert \"two\"", "other", "Revert \"two\""},
      {"pull: Fast-forward", "pull", "Pull (fast-forward)"},
      {"pull --rebase origin main: checkout", "pull", "Pull (merge)"},
      {"cherry-pick: Port the fix", "cherry_pick", "Cherry-pick: Port the fix"},
      {"cherry-pick", "cherry_pick", "Cherry-pick: "},
      {"branch: Created from HEAD", "branch_create", "branch: Created from HEAD"},
      {"Branch: renamed refs/heads/a to refs/heads/feature/b", "branch_rename",
       "Branch: renamed a to feature/b"},
      {"rebase (finish): returning to refs/heads/topic", "rebase", "Rebase completed"},
      {"rebase (start): checkout main", "rebase", "Rebase started"},
      {"rebase (pick): one: two", "rebase", "Rebase pick: one: two"},
      {"rebase (reword)", "rebase", "Rebase pick: "},
      {"Rebase -i (start): checkout main", "rebase", "Rebase"},
      {"fetch: fast-forward", "other", "fetch: fast-forward"},
      {long_words, "other", std::string(80, 'w')},
      // Lengths count characters: 61 two-byte letters keep 60, none cut in half.
      {"commit: " + [] { std::string s; for (int i = 0; i < 61; ++i) s += "\xc3\xa9"; return s; }(),
       "commit", "Commit: " + [] { std::string s; for (int i = 0; i < 60; ++i) s += "\xc3\xa9"; return s; }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_action(c.subject), c.type) << c.subject;
    EXPECT_EQ(summarize_action(c.subject), c.summary) << c.subject;
  }
  // Text shorter than the limit comes back whole, and a limit of zero on empty text must not read
  // past the end.
  EXPECT_EQ(truncate("abc", 7), "abc");
  EXPECT_EQ(truncate("", 0), "");
}

// A fixed "now" in seconds since 1970, so that the expected ages don't depend on when the tests
// run.
constexpr std::int64_t kNow = 1'700'000'000;

// An entry made `selector` minutes before kNow.
ReflogEntry entry(std::string hash, std::string subject, int selector) {
  // The short hash has four characters here, while a collapsed run cuts seven from the full hash.
  // The different lengths let the grouping test see which of the two a step's short hash came
  // from.
  return ReflogEntry{hash, hash.substr(0, 4), "HEAD@{" + std::to_string(selector) + "}",
                     std::move(subject), kNow - 60 * selector};
}

// Eight entries become four steps: the commit, the rebase of entries 6 to 3, the checkout, and the
// aborted rebase of entries 1 and 0. The checkout between the two runs keeps them apart, and the
// differing spellings ("rebase", "Rebase", "rebase -i") must not split a run.
TEST(ReflogGrouping, CollapsesEachRebaseRunIntoOneStep) {
  // Oldest first, as the grouping takes them.
  const std::vector<ReflogEntry> entries = {
      entry("c0000000aa", "commit: x", 7),
      entry("s0000000bb", "rebase (start): checkout main", 6),
      entry("p1000000cc", "rebase (pick): one", 5),
      entry("p2000000dd", "Rebase (reword): two", 4),
      entry("f0000000ee", "rebase (finish): returning to refs/heads/topic", 3),
      entry("m0000000ff", "checkout: moving from topic to main", 2),
      entry("s1000000gg", "rebase -i (start): checkout x", 1),
      entry("a1000000hh", "rebase -i (abort): returning to refs/heads/main", 0),
  };
  const auto steps = group_entries(entries, kNow);
  ASSERT_EQ(steps.size(), 4u);

  // The oldest entry read has nothing before it: it is its own "before".
  EXPECT_EQ(steps[0].before_hash, "c0000000aa");
  EXPECT_EQ(steps[0].after_hash, "c0000000aa");
  EXPECT_EQ(steps[0].short_before_hash, "c000");
  // The id is the selector with "@", "{" and "}" each turned into "-", so HEAD@{7} gives HEAD--7-.
  EXPECT_EQ(steps[0].id, "reflog-HEAD--7-");

  const Step& rebase = steps[1];
  EXPECT_EQ(rebase.type, "rebase");
  // Picks and rewords count as commits, start and finish don't: four entries, but two commits.
  EXPECT_EQ(rebase.summary, "Rebase (2 commits)");
  EXPECT_EQ(rebase.reflog_entries, 4u);
  // A run goes from the hash just before its first entry to the hash of its last one. Taking the
  // start entry's own hash as "before" would point at the commit the rebase began on, not at the
  // old branch tip.
  EXPECT_EQ(rebase.before_hash, "c0000000aa");
  EXPECT_EQ(rebase.after_hash, "f0000000ee");
  EXPECT_EQ(rebase.short_before_hash, "c000000");
  EXPECT_EQ(rebase.short_after_hash, "f000000");
  // The action text, selector, id and time come from the oldest entry of the run, HEAD@{6}, which
  // kNow puts six minutes back.
  EXPECT_EQ(rebase.raw_action, "rebase (start): checkout main");
  EXPECT_EQ(rebase.selector, "HEAD@{6}");
  EXPECT_EQ(rebase.id, "reflog-HEAD--6-");
  EXPECT_EQ(rebase.timestamp, "6 minutes ago");

  // The step after a run starts where the run ended, at the finish entry. Its short hash is that
  // entry's own four characters, not seven cut from the full one.
  EXPECT_EQ(steps[2].before_hash, "f0000000ee");
  EXPECT_EQ(steps[2].short_before_hash, "f000");
  EXPECT_EQ(steps[2].summary, "Checkout to main");
  EXPECT_EQ(steps[3].summary, "Rebase") << "a run without picks";
  EXPECT_EQ(steps[3].reflog_entries, 2u);

  // A run that starts at the oldest entry read, with one reword: its own oldest hash.
  const auto first = group_entries({entry("r0000000aa", "rebase (reword): w", 1),
                                    entry("r1000000bb", "rebase (finish): x", 0)},
                                   kNow);
  ASSERT_EQ(first.size(), 1u);
  // A single commit takes the singular, and a reword alone is enough to be counted.
  EXPECT_EQ(first[0].summary, "Rebase (1 commit)");
  EXPECT_EQ(first[0].before_hash, "r0000000aa");
  EXPECT_EQ(first[0].after_hash, "r1000000bb");
  EXPECT_TRUE(group_entries({}, kNow).empty());
}

// A real history: commits, a rebase of two commits, a checkout.
TEST(Timeline, GivesTheStepsOfACommitRebaseCheckoutSequenceNewestFirst) {
  // Topic forks from "first" and gets two commits, then main gets one more, so the rebase has to
  // rewrite both topic commits. The hashes are noted between the steps, because after the rebase
  // no branch points at the old topic tip.
  TempRepo repo;
  repo.commit("a.txt", "a", "first");
  repo.branch("topic").checkout("topic");
  repo.commit("t1.txt", "1", "t one").commit("t2.txt", "2", "t two");
  const std::string before_rebase = repo.head();
  repo.checkout("main").commit("m.txt", "m", "m one");
  const std::string main_tip = repo.head();
  repo.checkout("topic");
  repo.git({"rebase", "main"});
  const std::string after_rebase = repo.head();
  repo.checkout("main");

  const auto timeline = get_timeline(repo.dir(), 100);
  ASSERT_TRUE(timeline) << timeline.error().message();
  EXPECT_EQ(timeline->current_branch, "main");
  const auto& steps = timeline->steps;
  // HEAD's reflog holds twelve entries: four commits, four checkouts, and the start, two picks and
  // finish of the rebase. The last four fold into one step, which leaves nine. Creating a branch
  // without switching to it moves no HEAD and adds nothing.
  ASSERT_EQ(steps.size(), 9u);

  EXPECT_EQ(steps[0].type, "checkout");
  EXPECT_EQ(steps[0].summary, "Checkout to main");
  // The checkout goes from the rebased topic tip to main's tip, so its "before" must be the end of
  // the whole rebase run.
  EXPECT_EQ(steps[0].before_hash, after_rebase);
  EXPECT_EQ(steps[0].after_hash, main_tip);
  EXPECT_EQ(steps[0].id, "reflog-HEAD--0-");
  EXPECT_EQ(steps[0].from_branch, "topic") << "going back to before it is checking topic out";

  EXPECT_EQ(steps[1].type, "rebase");
  EXPECT_EQ(steps[1].summary, "Rebase (2 commits)");
  EXPECT_EQ(steps[1].before_hash, before_rebase);
  EXPECT_EQ(steps[1].after_hash, after_rebase);
  EXPECT_EQ(steps[1].short_before_hash, before_rebase.substr(0, 7));
  EXPECT_TRUE(steps[1].raw_action.starts_with("rebase")) << steps[1].raw_action;
  EXPECT_TRUE(steps[1].raw_action.find("(start)") != std::string::npos) << steps[1].raw_action;

  EXPECT_EQ(steps[2].summary, "Checkout to topic");
  EXPECT_EQ(steps[2].from_branch, "main");
  EXPECT_EQ(steps[1].from_branch, "") << "only a checkout leaves a branch";
  EXPECT_EQ(steps[2].before_hash, main_tip);
  EXPECT_EQ(steps[2].after_hash, before_rebase);
  EXPECT_EQ(steps[3].summary, "Commit: m one");
  EXPECT_EQ(steps[8].summary, "Initial commit: first");
  // The first commit has no earlier entry, so both ends of its step are the same hash.
  EXPECT_EQ(steps[8].before_hash, steps[8].after_hash);

  // Three entries are read per step asked for, and no more steps than asked come back.
  const auto two = get_timeline(repo.dir(), 2);
  // Two steps mean six entries: the checkout, the four of the rebase, and the checkout before it.
  // The run is therefore read whole and still counts two commits; reading just two entries would
  // have cut it after its finish.
  ASSERT_TRUE(two);
  ASSERT_EQ(two->steps.size(), 2u);
  EXPECT_EQ(two->steps[1].summary, "Rebase (2 commits)");
  // A limit of zero gives no steps, yet the branch is still reported.
  const auto none = get_timeline(repo.dir(), 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->steps.empty());
  EXPECT_EQ(none->current_branch, "main");
}

// The rows sit on both sides of each change of unit. Every unit is rounded from the one below it,
// not from the raw seconds: 5369 seconds round to 89 minutes, while 5370 round to 90, which reads
// as 2 hours. In the same way 35 hours and 1799 seconds become 2130 minutes, then 36 hours, then 2
// days.
TEST(ReflogTimes, ReadAsGitWordsARelativeDate) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 seconds ago"},
      {1, "1 second ago"},
      {89, "89 seconds ago"},
      {90, "2 minutes ago"},
      {149, "2 minutes ago"},
      {150, "3 minutes ago"},
      {49 * 60, "49 minutes ago"},
      {5369, "89 minutes ago"},
      {5370, "2 hours ago"},
      {35 * 3600, "35 hours ago"},
      {35 * 3600 + 1799, "2 days ago"},
      {13 * 86400 + 36000, "13 days ago"},
      {13 * 86400 + 43199, "2 weeks ago"},
      {69 * 86400, "10 weeks ago"},
      {70 * 86400, "2 months ago"},
      {364 * 86400, "12 months ago"},
      {365 * 86400, "1 year ago"},
      {400 * 86400, "1 year, 1 month ago"},
      {700 * 86400, "1 year, 11 months ago"},
      {1825 * 86400, "5 years ago"},
      {3000 * 86400, "8 years ago"},
      {-5, "in the future"},
  };
  for (const auto& [ago, words] : cases) {
    // The age is taken away from kNow, so the row with -5 gives a time five seconds after it.
    EXPECT_EQ(relative_time(kNow - ago, kNow), words) << ago;
  }
}

// The times git wrote into HEAD's reflog, oldest first: the record of when each step
// happened, read from the file itself.
std::vector<std::int64_t> reflog_file_times(TempRepo& repo) {
  // Git may print this path relative to the repository or as an absolute one. Joining works for
  // both, since an absolute right-hand side replaces the left.
  std::ifstream in(repo.path() / repo.git({"rev-parse", "--git-path", "logs/HEAD"}));
  std::vector<std::int64_t> times;
  for (std::string line; std::getline(in, line);) {
    // "<old> <new> Name <email> <seconds> <zone>\t<message>"
    const std::string who = line.substr(0, line.find('\t'));
    // The fields are found from the right, as a name may contain spaces. The last space before the
    // tab comes before the zone and the one before that precedes the seconds, so "1700000000
    // +0000" at the end yields 1700000000.
    const auto zone = who.rfind(' ');
    const auto seconds = who.rfind(' ', zone - 1);
    times.push_back(std::stoll(who.substr(seconds + 1, zone - seconds - 1)));
  }
  return times;
}

// Some commits get an author date of 2001 or 2002, far from the time the steps run. A timeline
// that took its times from the commits' author dates would then show ages of many years and fail
// here.
TEST(Timeline, DatesEachStepByItsReflogEntryNotByItsCommitAndListsThemNewestFirst) {
  TempRepo repo;
  struct Case {
    const char* name;
    std::function<void(TempRepo&)> make;
    const char* type;
  };
  // Filled in by the cases as they run and read by later ones through reference captures: the
  // reset and the last checkout need base, the rebase needs amended. The cases therefore depend on
  // their order.
  std::string base;
  std::string amended;
  const std::vector<Case> cases = {
      {"commit dated long ago",
       [&](TempRepo& r) {
         r.write("a.txt", "a\n").git({"add", "a.txt"});
         r.git({"commit", "-q", "-m", "base", "--date=2001-01-01T00:00:00+0000"});
         base = r.head();
       },
       "commit"},
      {"new branch", [](TempRepo& r) { r.git({"checkout", "-q", "-b", "topic"}); }, "checkout"},
      {"commit on it dated long ago",
       [](TempRepo& r) {
         r.write("t.txt", "t\n").git({"add", "t.txt"});
         r.git({"commit", "-q", "-m", "t", "--date=2002-01-01T00:00:00+0000"});
       },
       "commit"},
      {"back to an older tip", [](TempRepo& r) { r.git({"checkout", "-q", "main"}); },
       "checkout"},
      {"commit", [](TempRepo& r) { r.commit("m.txt", "m\n", "m"); }, "commit"},
      // An amend keeps the author's date of the commit it replaces.
      {"amend",
       [&](TempRepo& r) {
         r.git({"commit", "-q", "--amend", "--no-edit"});
         amended = r.head();
       },
       "amend"},
      {"reset to the old base", [&](TempRepo& r) { r.git({"reset", "-q", "--hard", base}); },
       "reset"},
      {"fast-forward merge", [](TempRepo& r) { r.git({"merge", "-q", "--ff-only", "topic"}); },
       "merge"},
      // The picked commit keeps its author's date.
      {"rebase", [&](TempRepo& r) { r.git({"rebase", "-q", amended}); }, "rebase"},
      {"checkout of an old commit",
       [&](TempRepo& r) { r.git({"checkout", "-q", "--detach", base}); }, "checkout"},
  };
  std::vector<std::int64_t> expected;  // each step's time, oldest first
  for (const auto& c : cases) {
    // The number of entries before the step is also the index of the first entry it adds. Before
    // the rebase there are eight, so times[8] is its start entry.
    const std::size_t made = reflog_file_times(repo).size();
    c.make(repo);
    const auto times = reflog_file_times(repo);
    // A step that wrote no entry would make the index below run past the end.
    ASSERT_GT(times.size(), made) << c.name;
    expected.push_back(times[made]);  // a rebase's run is dated by its first entry
  }
  ASSERT_LT(expected.front(), expected.back());
  // "Now" is placed 49 minutes after the last step and passed in, so the wording checked at the
  // end doesn't depend on the real clock.
  const std::int64_t now = expected.back() + 49 * 60;

  const auto timeline = get_timeline(repo.dir(), 100, now);
  ASSERT_TRUE(timeline) << timeline.error().message();
  const auto& steps = timeline->steps;
  ASSERT_EQ(steps.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Cases are stored oldest first and steps newest first, so with ten cases, case 0 matches
    // steps[9].
    const Step& step = steps[cases.size() - 1 - i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(step.type, cases[i].type);
    EXPECT_EQ(step.time, expected[i]);
    EXPECT_EQ(step.timestamp, relative_time(expected[i], now));
    // The next newer step sits one index lower. The last case has none, so it is left out. Equal
    // times pass, as the reflog counts whole seconds and quick steps can share one.
    if (i + 1 < cases.size()) {
      EXPECT_GE(steps[cases.size() - 2 - i].time, step.time) << "newest first";
    }
  }
  // The last step went to a commit dated 2001; it happened 49 minutes before now.
  EXPECT_EQ(steps[0].timestamp, "49 minutes ago");
  // HEAD is detached at the end, but the step still names main as the branch it left.
  EXPECT_EQ(steps[0].after_hash, base);
  EXPECT_EQ(steps[0].from_branch, "main");
  EXPECT_EQ(steps[0].id, "reflog-HEAD--0-");
  // HEAD@{0} is the checkout and the rebase takes 1 to 3; the selector is that of its oldest
  // entry.
  EXPECT_EQ(steps[1].selector, "HEAD@{3}") << "the rebase's run of three entries";
  EXPECT_EQ(steps[1].reflog_entries, 3u);
}

TEST(Timeline, IsEmptyWithoutACommitAndFailsWithGitsErrorOutsideARepository) {
  TempRepo empty;  // no commit, so no reflog yet: an empty history on its branch
  const auto unborn = get_timeline(empty.dir(), 10);
  ASSERT_TRUE(unborn) << unborn.error().message();
  EXPECT_TRUE(unborn->steps.empty());
  EXPECT_EQ(unborn->current_branch, "main");

  // Git can't run in a directory that doesn't exist, which has to come back as an error and not as
  // an empty timeline like the one above.
  const fs::path nowhere = empty.path() / "no-such-dir";
  EXPECT_FALSE(get_timeline(nowhere.string(), 10));
}

TEST(EventDetailParsers, ReadNameStatusAndShortstat) {
  using namespace std::string_literals;
  // The listing is NUL-separated, so the rows use the "s" suffix: a plain literal would end at its
  // first NUL when turned into a string.
  struct NameStatus {
    std::string out;
    std::vector<std::string> expected;  // "status path"
  };
  // Renames and copies carry a score and two paths, of which the second, the new one, is reported.
  // A copy and the letters T and U count as modified. Tabs and line feeds belong to the path, and
  // a rename whose second path is missing is dropped.
  const std::vector<NameStatus> listings = {
      {"R100\0old/name.txt\0new/name.txt\0"s, {"renamed new/name.txt"}},
      {"M\0a\0A\0b\0D\0c\0C75\0x\0y\0T\0t\0U\0u\0"s,
       {"modified a", "added b", "deleted c", "modified y", "modified t", "modified u"}},
      {"M\0with\ttab and\nline\0"s, {"modified with\ttab and\nline"}},
      {"R90\0cut-off\0"s, {}},
      {""s, {}},
  };
  for (const auto& l : listings) {
    std::vector<std::string> got;
    for (const auto& f : parse_name_status_z(l.out)) got.push_back(f.status + " " + f.path);
    EXPECT_EQ(got, l.expected) << l.out;
  }

  struct Shortstat {
    std::string out;
    std::uint64_t additions;
    std::uint64_t deletions;
  };
  // A clause that git leaves out means zero, and both singular and plural forms are read. Words
  // where a number should be give zero as well.
  const std::vector<Shortstat> stats = {
      {" 3 files changed, 10 insertions(+), 2 deletions(-)\n", 10, 2},
      {" 1 file changed, 1 insertion(+)\n", 1, 0},
      {" 2 files changed, 4 deletions(-)\n", 0, 4},
      {"x files changed, many insertions(+)", 0, 0},
      {"", 0, 0},
  };
  for (const auto& s : stats) {
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    parse_shortstat(s.out, additions, deletions);
    EXPECT_EQ(additions, s.additions) << s.out;
    EXPECT_EQ(deletions, s.deletions) << s.out;
  }
}

TEST(EventDetail, ListsTheFilesLinesAndCommitsBetweenTwoCommits) {
  // The three base commits lie outside the compared range. The two made after "before" cover an
  // edit, a deletion, a rename and an addition between them.
  TempRepo repo;
  repo.commit("keep.txt", "1\n2\n3\n", "base")
      .commit("gone.txt", "bye\n", "add gone")
      .commit("moved.txt", "a long enough text to be found as a rename\n", "add moved");
  const std::string before = repo.head();
  repo.write("keep.txt", "1\nTWO\n3\n4\n");
  repo.remove("gone.txt");
  // The same text under a new name lets git pair the two files as a rename. The space and the
  // accented letter in the path must come back as they are, without quotes or escapes.
  repo.remove("moved.txt").write("sub dir/moved \xc3\xa9.txt",
                                 "a long enough text to be found as a rename\n");
  repo.commit("change things");
  repo.write("new.txt", "n\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
  const std::string after = repo.head();

  const EventDetail d = get_event_detail(repo.dir(), before, after);
  std::vector<std::string> files;
  for (const auto& f : d.files) files.push_back(f.status + " " + f.path);
  // The files are in path order, and a rename is placed by its new path.
  EXPECT_EQ(files, (std::vector<std::string>{"deleted gone.txt", "modified keep.txt",
                                             "added new.txt",
                                             "renamed sub dir/moved \xc3\xa9.txt"}));
  // keep.txt adds "TWO" and "4" and loses "2", new.txt adds one line, gone.txt loses one, and the
  // pure rename adds nothing: three added, two deleted.
  EXPECT_EQ(d.additions, 3u);
  EXPECT_EQ(d.deletions, 2u);
  ASSERT_EQ(d.commits.size(), 2u);
  EXPECT_EQ(d.commits[0].hash, after);
  EXPECT_EQ(d.commits[0].message, "") << "an empty subject keeps the fields in place";
  EXPECT_EQ(d.commits[0].author, "Ada Tester");
  EXPECT_EQ(d.commits[1].message, "change things");
  // Git picks how long an abbreviated id is, so the test asks just for a prefix of the full one.
  EXPECT_EQ(d.commits[1].short_hash, d.commits[1].hash.substr(0, d.commits[1].short_hash.size()));

  // Revisions git accepts, not only ids.
  EXPECT_EQ(get_event_detail(repo.dir(), "HEAD~2", "HEAD").commits.size(), 2u);
}

// The result has no error channel, so every pair that can't be compared must give an empty detail.
TEST(EventDetail, AnswersEmptyForTheSameUnknownOrOptionLikeRevisionsWithoutRunningThem) {
  TempRepo repo;
  repo.commit("a.txt", "a", "one").commit("a.txt", "b", "two");
  const std::string head = repo.head();
  // Git's --output option writes the diff to the file it names. If a revision of that form were
  // taken as an option, this file would appear.
  const fs::path written = repo.path().parent_path() / "detail-output-probe";
  // Besides equal and unknown revisions, the rows hold "-1", which git log would read as a limit,
  // a tree where a commit is needed, and an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head, head},
      {"0123456789abcdef0123456789abcdef01234567", head},
      {head, "no-such-branch"},
      {"--output=" + written.string(), head},
      {head, "--output=" + written.string()},
      {"-1", head},
      {"HEAD^{tree}", head},
      {"", head},
  };
  for (const auto& [before, after] : cases) {
    const EventDetail d = get_event_detail(repo.dir(), before, after);
    EXPECT_TRUE(d.files.empty()) << before << " " << after;
    EXPECT_TRUE(d.commits.empty()) << before << " " << after;
    // Both counts are unsigned, so a sum of zero stands for both being zero.
    EXPECT_EQ(d.additions + d.deletions, 0u) << before << " " << after;
  }
  EXPECT_FALSE(fs::exists(written)) << "an option-like revision reached git";
  EXPECT_TRUE(get_event_detail((repo.path() / "missing").string(), head, head).files.empty());
}

}  // namespace timeline_test
}  // namespace
}  // namespace korvane::timeline
