// The pages of a diff too large to answer at once, as "Load Full Diff" fetches them one after
// another: git runs once, for the large answer that counts the text or else for the first
// page, the later ones read what it printed, and a change in between is never answered from
// that stale text.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/diff.hpp"
#include "app/wire/diff_parser.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/home.hpp"
#include "core/worktree/file_diff.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace diff_pages_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kPage = 256;

// Files written by the fixtures are a minute old: a file changed in the last moments is never
// trusted to show a further change by its time stamp, and its text is not spooled.
void settle(const TempRepo& repo) {
  const auto then = fs::file_time_type::clock::now() - 60s;
  for (const auto& entry : fs::recursive_directory_iterator(repo.path())) {
    if (entry.is_regular_file() && !entry.is_symlink()) fs::last_write_time(entry.path(), then);
  }
}

struct Page {
  std::uint64_t offset = 0;
  std::string raw;
  json next;
  std::size_t git_runs = 0;
};

class DiffPages : public ::testing::Test {
 protected:
  DiffPages() { register_diff_commands(registry_, pool_); }

  // get_file_diff's answer, with the git runs it made (git's own trace).
  std::pair<korvane::testing::CommandAnswer, std::size_t> call(const TempRepo& repo, json args) {
    const fs::path trace = *home_dir() / "diff-pages-trace.txt";
    fs::remove(trace);
    args["repoPath"] = repo.dir();
    korvane::testing::CommandAnswer a;
    {
      ScopedEnv on("GIT_TRACE", trace.string());
      a = korvane::testing::parse_answer(
          korvane::testing::dispatch_and_wait_raw(registry_, "get_file_diff", args.dump(), {.timeout = 30s}),
          "get_file_diff");
    }
    EXPECT_TRUE(a.ok) << a.value.dump();
    // The process's first run asks git for its version, once: not a run for the diff.
    std::size_t runs = 0;
    const std::string text = korvane::testing::read_text(trace);
    constexpr std::string_view kRun = "trace: built-in: git ";
    for (std::size_t at = 0; (at = text.find(kRun, at)) != std::string::npos; at += kRun.size()) {
      runs += !std::string_view(text).substr(at + kRun.size()).starts_with("version");
    }
    return {std::move(a), runs};
  }

  // One page through the command, with the git runs it made.
  Page page(const TempRepo& repo, json args, std::uint64_t offset) {
    args["pageOffset"] = offset;
    auto [a, runs] = call(repo, std::move(args));
    if (!a.ok) return {};
    const std::string raw = a.value["raw"];
    json shape = file_diff_value(raw, outline_page(raw));
    shape["nextOffset"] = a.value["nextOffset"];
    EXPECT_EQ(a.value, shape);
    return {offset, raw, a.value["nextOffset"], runs};
  }

  // The large answer that comes before the pages: whether it was the large form, and the
  // git runs it made.
  std::pair<bool, std::size_t> large(const TempRepo& repo, const json& args) {
    auto [a, runs] = call(repo, args);
    return {a.ok && a.value.contains("large"), runs};
  }

  // Every page from the first to the last, as the viewer asks for them.
  std::vector<Page> load(const TempRepo& repo, const json& args) {
    std::vector<Page> pages;
    for (json offset = 0; !offset.is_null(); offset = pages.back().next) {
      if (pages.size() > 100) {
        ADD_FAILURE() << "no last page";
        break;
      }
      pages.push_back(page(repo, args, offset.get<std::uint64_t>()));
    }
    return pages;
  }

  // The same page from a fresh run of git, kept nowhere.
  Page fresh(const TempRepo& repo, const json& args, std::uint64_t offset) {
    auto backend = pool_.get(repo.dir());
    EXPECT_TRUE(backend.has_value());
    if (!backend) return {};
    file_diff::Request req;
    req.repo_path = repo.dir();
    req.file = args["file"];
    req.staged = args["staged"];
    if (args.contains("commitHash")) req.commit = args["commitHash"].get<std::string>();
    auto got = file_diff::diff_page(**backend, req, offset);
    EXPECT_TRUE(got.has_value());
    if (!got) return {};
    return {offset, got->text, got->next ? json(*got->next) : json(nullptr), 0};
  }

  file_diff::LimitsForTests small_{{.file_bytes = 1000, .answer_bytes = 600, .page_bytes = kPage}};
  RepoPool pool_;
  Registry registry_;
};

std::string lines(const char* word, int count, int changed_every = 0) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += (changed_every && i % changed_every == 3 ? "CHANGED " : word) + std::to_string(i) + "\n";
  }
  return out;
}

// `text` at the same size with other bytes: a change a size check alone would miss.
std::string same_size_rewrite(std::string text) {
  for (std::size_t at = 0; (at = text.find("CHANGED", at)) != std::string::npos;) text.replace(at, 7, "Changed");
  return text;
}

TEST_F(DiffPages, LaterPagesComeFromTheFirstPagesRunAndEqualWhatGitWouldGive) {
  const std::string before = lines("line ", 160), after = lines("line ", 160, 7);
  TempRepo work, index, history;
  work.commit("big.txt", before).write("big.txt", after).write("new.txt", after);
  index.commit("big.txt", before).write("big.txt", after);
  index.git({"add", "big.txt"});
  history.commit("big.txt", before).commit("big.txt", after);

  struct Row {
    const char* name;
    TempRepo* repo;
    json args;
    std::optional<std::size_t> runs;  // git runs for the whole load, where one diff is all
  };
  const Row rows[] = {
      {"work tree", &work, {{"file", "big.txt"}, {"staged", false}}, 1},
      {"index", &index, {{"file", "big.txt"}, {"staged", true}}, 1},
      {"commit", &history, {{"file", "big.txt"}, {"staged", false}, {"commitHash", history.head()}},
       std::nullopt},
      {"untracked", &work, {{"file", "new.txt"}, {"staged", false}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settle(*row.repo);
    const std::vector<Page> pages = load(*row.repo, row.args);
    ASSERT_GE(pages.size(), 4u);
    EXPECT_GT(pages[0].git_runs, 0u);
    std::size_t runs = 0;
    std::uint64_t total = 0;
    for (const Page& p : pages) {
      SCOPED_TRACE("page at " + std::to_string(p.offset));
      runs += p.git_runs;
      total += p.raw.size();
      const Page git = fresh(*row.repo, row.args, p.offset);
      EXPECT_EQ(p.raw, git.raw);
      EXPECT_EQ(p.next, git.next);
    }
    EXPECT_EQ(runs, pages[0].git_runs) << "a later page ran git";
    if (row.runs) {
      EXPECT_EQ(runs, *row.runs);
    }

    // Any offset, read from the spool, answers what a fresh run of git answers there.
    const std::uint64_t offsets[] = {pages[1].offset + 3, pages.back().offset, total - kPage,
                                     total - kPage + 1,   total - 1,           total,
                                     total + 1000};
    for (const std::uint64_t offset : offsets) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " of " + std::to_string(total));
      const Page spooled = page(*row.repo, row.args, offset);
      const Page git = fresh(*row.repo, row.args, offset);
      EXPECT_EQ(spooled.git_runs, 0u);
      EXPECT_EQ(spooled.raw, git.raw);
      EXPECT_EQ(spooled.next, git.next);
    }
    // A page that ends exactly where the text ends is the last: no empty page follows.
    EXPECT_EQ(page(*row.repo, row.args, total - kPage).raw.size(), kPage);
    EXPECT_EQ(page(*row.repo, row.args, total - kPage).next, nullptr);
    EXPECT_EQ(page(*row.repo, row.args, total).raw, "");
  }
}

TEST_F(DiffPages, APageAskedForAfterAChangeShowsTheChange) {
  const std::string v0 = lines("zero ", 160), v1 = lines("line ", 160), v2 = lines("line ", 160, 7);
  const std::string v2_same_size = same_size_rewrite(v2);
  ASSERT_EQ(v2_same_size.size(), v2.size());

  struct Row {
    const char* name;
    bool staged;
    void (*change)(TempRepo&, const std::string&);
  };
  const Row rows[] = {
      {"the file rewritten at the same size", false,
       [](TempRepo& r, const std::string& text) { r.write("big.txt", text); }},
      {"the file staged", false, [](TempRepo& r, const std::string&) { r.git({"add", "big.txt"}); }},
      {"the staged change committed", true,
       [](TempRepo& r, const std::string&) { r.git({"commit", "-q", "-m", "v2"}); }},
      {"the branch moved back a commit", true,
       [](TempRepo& r, const std::string&) { r.git({"reset", "-q", "--soft", "HEAD~1"}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempRepo repo;
    repo.commit("big.txt", v0).commit("big.txt", v1).write("big.txt", v2);
    if (row.staged) repo.git({"add", "big.txt"});
    settle(repo);
    const json args = {{"file", "big.txt"}, {"staged", row.staged}};

    const Page first = page(repo, args, 0);
    ASSERT_TRUE(first.next.is_number());
    const std::uint64_t offset = first.next.get<std::uint64_t>();
    const Page spooled = page(repo, args, offset);
    EXPECT_EQ(spooled.git_runs, 0u);  // the spool was there

    row.change(repo, v2_same_size);
    const Page after = page(repo, args, offset);
    EXPECT_GT(after.git_runs, 0u);
    EXPECT_NE(after.raw, spooled.raw);
    const Page git = fresh(repo, args, offset);
    EXPECT_EQ(after.raw, git.raw);
    EXPECT_EQ(after.next, git.next);
  }
}

std::string joined(const std::vector<Page>& pages) {
  std::string out;
  for (const Page& p : pages) out += p.raw;
  return out;
}

// "Load Full Diff" follows the large answer, which read the whole text to count it: the pages
// read that text instead of running the diff again, and put together they are git's text.
TEST_F(DiffPages, TheLoadAfterTheLargeAnswerReadsTheTextItCounted) {
  const std::string before = lines("line ", 160), after = lines("line ", 160, 7);
  TempRepo work, index, history;
  work.commit("big.txt", before).write("big.txt", after).write("new.txt", after);
  index.commit("base.txt", "base\n").write("big.txt", after);
  index.git({"add", "big.txt"});
  history.commit("big.txt", before).commit("big.txt", after);

  struct Row {
    const char* name;
    TempRepo* repo;
    json args;
  };
  const Row rows[] = {
      {"work tree", &work, {{"file", "big.txt"}, {"staged", false}}},
      {"a new file in the index", &index, {{"file", "big.txt"}, {"staged", true}}},
      {"commit", &history, {{"file", "big.txt"}, {"staged", false}, {"commitHash", history.head()}}},
      {"untracked", &work, {{"file", "new.txt"}, {"staged", false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settle(*row.repo);
    const auto [is_large, answer_runs] = large(*row.repo, row.args);
    ASSERT_TRUE(is_large);
    EXPECT_GT(answer_runs, 0u);
    const std::vector<Page> pages = load(*row.repo, row.args);
    ASSERT_GE(pages.size(), 4u);
    std::size_t runs = 0;
    for (const Page& p : pages) runs += p.git_runs;
    EXPECT_EQ(runs, 0u) << "a page ran git after the large answer had read the text";
    std::vector<Page> from_git;
    for (json offset = 0; !offset.is_null() && from_git.size() < 100; offset = from_git.back().next) {
      from_git.push_back(fresh(*row.repo, row.args, offset.get<std::uint64_t>()));
    }
    EXPECT_EQ(joined(pages), joined(from_git));

    // The first page asked for again begins a load of its own, from git.
    EXPECT_GT(page(*row.repo, row.args, 0).git_runs, 0u);
  }
}

// A change between the large answer and the first page is not answered from the text the
// large answer read.
TEST_F(DiffPages, AChangeAfterTheLargeAnswerIsInTheFirstPage) {
  const std::string v1 = lines("line ", 160), v2 = lines("line ", 160, 7);
  const std::string v2_same_size = same_size_rewrite(v2);
  struct Row {
    const char* name;
    bool staged;
    void (*change)(TempRepo&, const std::string&);
  };
  const Row rows[] = {
      {"the file rewritten at the same size", false,
       [](TempRepo& r, const std::string& text) { r.write("big.txt", text); }},
      {"the file staged", false, [](TempRepo& r, const std::string&) { r.git({"add", "big.txt"}); }},
      {"another version staged", true,
       [](TempRepo& r, const std::string& text) {
         r.write("big.txt", text);
         r.git({"add", "big.txt"});
       }},
      {"the staged change committed", true,
       [](TempRepo& r, const std::string&) { r.git({"commit", "-q", "-m", "v2"}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempRepo repo;
    repo.commit("big.txt", v1).write("big.txt", v2);
    if (row.staged) repo.git({"add", "big.txt"});
    settle(repo);
    const json args = {{"file", "big.txt"}, {"staged", row.staged}};
    ASSERT_TRUE(large(repo, args).first);
    const std::string counted = fresh(repo, args, 0).raw;

    row.change(repo, v2_same_size);
    const Page first = page(repo, args, 0);
    EXPECT_GT(first.git_runs, 0u);
    const Page git = fresh(repo, args, 0);
    EXPECT_EQ(first.raw, git.raw);
    EXPECT_EQ(first.next, git.next);
    EXPECT_NE(first.raw, counted);
  }
}

TEST_F(DiffPages, AFileChangedMomentsAgoIsAskedOfGitForEveryPage) {
  // Its time stamp cannot show a rewrite of the same size in the same moment.
  TempRepo repo;
  repo.commit("big.txt", lines("line ", 160)).write("big.txt", lines("line ", 160, 7));
  const json args = {{"file", "big.txt"}, {"staged", false}};
  ASSERT_TRUE(large(repo, args).first);
  const std::vector<Page> pages = load(repo, args);
  ASSERT_GE(pages.size(), 3u);
  for (const Page& p : pages) EXPECT_EQ(p.git_runs, 1u) << "offset " << p.offset;
}

}  // namespace diff_pages_test
}  // namespace
}  // namespace korvane::app::commands
