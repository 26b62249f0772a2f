/*
 * Runs a spool store over real files in a temporary directory of each test's own, with a clock
 * that moves only when a test moves it. A text goes through a writer in pieces, is finished into a
 * spool, is kept under a key with a witness, and comes back from a lookup only while that witness
 * matches and the spool has neither idled out nor been pushed out by the limits. What the store
 * reports about itself is compared with the descriptors Linux lists under /proc/self/fd, so a file
 * left open shows up as a failure.
 */
#include "core/worktree/diff_spool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::file_diff {
namespace {
namespace diff_spool_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

class SpoolDir : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart, the counter the tests within one process.
  SpoolDir() {
    dir_ = fs::temp_directory_path() /
           ("korvane-spool-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    fs::create_directories(dir_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~SpoolDir() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The clock reads now_ through the fixture, so moving now_ ages the spools of a store already
  // made. The store must not outlive the fixture.
  SpoolStore store(SpoolLimits limits = {}) {
    return SpoolStore(dir_, limits, [this] { return now_; });
  }

  // A spool of `text`, written as the diff pages write it, in pieces.
  std::shared_ptr<const Spool> spool_of(const SpoolStore& store, const std::string& text) {
    auto writer = store.create();
    EXPECT_TRUE(writer.has_value());
    if (!writer) return nullptr;
    for (std::size_t at = 0; at < text.size(); at += 7) EXPECT_TRUE(writer->append(text.substr(at, 7)));
    return std::move(*writer).finish();
  }

  // The files this process holds open in the spool directory, as /proc sees them.
  std::vector<fs::path> open_files() const {
    // A file without a name still has a link target under its directory, marked as deleted, so the
    // prefix matches it. The trailing slash keeps directory 1 from matching 12. The /proc path is
    // returned because it still leads to the open file, while the target names nothing.
    std::vector<fs::path> out;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(fd.path(), ec);
      if (!ec && target.string().starts_with(dir_.string() + "/")) out.push_back(fd.path());
    }
    return out;
  }

  static std::string read_all(const Spool& spool, std::uint64_t offset) {
    std::string out;
    EXPECT_TRUE(spool.read(offset, [&](std::string_view piece) {
      out.append(piece);
      return true;
    }));
    return out;
  }

  // With no files in it, such a witness differs from another by its head alone.
  static Witness witness(std::string head) { return Witness{.files = {}, .head = std::move(head)}; }

  fs::path dir_;
  Time now_{};

 private:
  static inline int counter_ = 0;
};

TEST_F(SpoolDir, KeepsTheTextInAFileWithoutANameThatOnlyThisProcessCanRead) {
  SpoolStore s = store();
  const std::string text(200'000, 'x');
  s.keep("a", witness("main"), spool_of(s, text + "end\n"));

  const auto kept = s.find("a", witness("main"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), text.size() + 4);
  EXPECT_EQ(read_all(*kept, text.size()), "end\n");
  EXPECT_EQ(read_all(*kept, 0), text + "end\n");
  EXPECT_EQ(read_all(*kept, kept->size() + 5), "");
  // Offset 199,998 leaves exactly six bytes, "xxend\n"; a longer text runs past the end and must
  // not match.
  EXPECT_TRUE(kept->holds_at(text.size() - 2, "xxend\n"));
  EXPECT_FALSE(kept->holds_at(text.size() - 2, "xxend\nmore"));
  EXPECT_FALSE(kept->holds_at(3, "xy"));

  // Nothing in the directory bears a name another program could open; what this process
  // holds there is private to its user.
  EXPECT_TRUE(fs::is_empty(dir_));
  const auto held = open_files();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(korvane::testing::mode_of(held[0]) & 0777, 0600u);
}

TEST_F(SpoolDir, ServesASpoolOnlyWhileItsWitnessStillHolds) {
  SpoolStore s = store();
  s.keep("a", witness("main"), spool_of(s, "one\n"));
  s.keep("b", witness("main"), spool_of(s, "two\n"));
  EXPECT_EQ(s.find("c", witness("main")), nullptr);
  // A spool asked for with another witness is stale, and goes.
  EXPECT_EQ(s.find("a", witness("topic")), nullptr);
  // Asking again with the original witness shows that the mismatch removed the entry instead of
  // just hiding it.
  EXPECT_EQ(s.find("a", witness("main")), nullptr);
  EXPECT_EQ(s.count(), 1u);
  EXPECT_EQ(s.bytes(), 4u);
  // Keeping under a key already used replaces what was there.
  s.keep("b", witness("main"), spool_of(s, "three\n"));
  ASSERT_NE(s.find("b", witness("main")), nullptr);
  EXPECT_EQ(read_all(*s.find("b", witness("main")), 0), "three\n");
  // Six bytes, not ten: the replaced "two\n" no longer counts.
  EXPECT_EQ(s.bytes(), 6u);
  s.drop("b");
  EXPECT_EQ(s.count(), 0u);
  EXPECT_TRUE(open_files().empty());
}

TEST_F(SpoolDir, DropsIdleSpoolsAndClosesTheirFiles) {
  SpoolStore s = store({.spools = 4, .bytes = 1 << 20, .idle = 60s});
  s.keep("old", witness(""), spool_of(s, "old\n"));
  now_ += 40s;
  s.keep("new", witness(""), spool_of(s, "new\n"));
  EXPECT_EQ(s.sweep(), Time{} + 60s);  // the old one's expiry comes first

  now_ += 30s;  // old: idle 70 s, new: 30 s
  // "new" was kept at 40 s, so it expires at 100 s. The lookup below, at 70 s, moves that to 130
  // s, and it therefore survives the sweep at 120 s.
  EXPECT_EQ(s.sweep(), Time{} + 100s);
  EXPECT_EQ(s.count(), 1u);
  EXPECT_EQ(open_files().size(), 1u);
  // A use begins the idle time anew.
  ASSERT_NE(s.find("new", witness("")), nullptr);
  now_ += 50s;
  EXPECT_EQ(s.sweep(), Time{} + 130s);
  now_ += 60s;
  EXPECT_EQ(s.sweep(), std::nullopt);
  EXPECT_EQ(s.count(), 0u);
  EXPECT_EQ(s.bytes(), 0u);
  EXPECT_TRUE(open_files().empty());

  // A reader still holding a spool keeps its file until it is done with it.
  s.keep("held", witness(""), spool_of(s, "held\n"));
  auto reader = s.find("held", witness(""));
  now_ += 61s;
  // No sweep runs before this, so the lookup itself must refuse a spool idle for 61 s.
  EXPECT_EQ(s.find("held", witness("")), nullptr);
  EXPECT_EQ(read_all(*reader, 0), "held\n");
  reader.reset();
  EXPECT_TRUE(open_files().empty());
}

TEST_F(SpoolDir, StaysWithinItsCountAndSizeDroppingTheLeastRecentlyUsed) {
  struct Case {
    const char* name;
    SpoolLimits limits;
    std::vector<std::string> kept;  // what is left after a, b, c (a used after b was kept)
  };
  // Each text has four bytes. The third one exceeds two spools, or makes 12 bytes against 10, and
  // dropping "b" is enough for either; exactly 12 of 12 still fits.
  const Case cases[] = {
      {"two spools at most", {.spools = 2, .bytes = 1000, .idle = 60s}, {"a", "c"}},
      {"ten bytes at most", {.spools = 9, .bytes = 10, .idle = 60s}, {"a", "c"}},
      {"room for all", {.spools = 3, .bytes = 12, .idle = 60s}, {"a", "b", "c"}},
  };
  // The clock stands still here, so the order of use has to decide which spool goes, not the time
  // of use.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolStore s = store(c.limits);
    s.keep("a", witness(""), spool_of(s, "aaaa"));
    s.keep("b", witness(""), spool_of(s, "bbbb"));
    ASSERT_NE(s.find("a", witness("")), nullptr);
    s.keep("c", witness(""), spool_of(s, "cccc"));
    std::vector<std::string> left;
    for (const char* key : {"a", "b", "c"}) {
      if (s.find(key, witness(""))) left.push_back(key);
    }
    EXPECT_EQ(left, c.kept);
    EXPECT_EQ(s.bytes(), 4 * left.size());
    EXPECT_EQ(open_files().size(), left.size());
  }
}

TEST_F(SpoolDir, AWriterGivesUpPastTheSizeLimitAndHoldsNothing) {
  SpoolStore s = store({.spools = 4, .bytes = 10, .idle = 60s});
  auto writer = s.create();
  ASSERT_TRUE(writer.has_value());
  EXPECT_TRUE(writer->append("12345"));
  // This fills the limit of ten bytes exactly; the next byte fails, and the writer stays failed.
  EXPECT_TRUE(writer->append("67890"));
  EXPECT_FALSE(writer->append("x"));
  EXPECT_FALSE(writer->ok());
  EXPECT_FALSE(writer->append("y"));
  EXPECT_EQ(writer->size(), 0u);

  // Emptied for another run, a writer starts from nothing.
  auto again = s.create();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->append("first run"));
  // "first run" and "second" make 15 bytes together, so the next append fits only if the reset
  // also gives back the bytes counted so far.
  again->reset();
  EXPECT_TRUE(again->append("second"));
  const auto spool = std::move(*again).finish();
  EXPECT_EQ(read_all(*spool, 0), "second");
}

TEST_F(SpoolDir, TrustsAFileStampOnlyOnceTheFileHasSettled) {
  const fs::path file = dir_ / "f";
  korvane::testing::write_text(file, "x");
  const auto now = std::chrono::system_clock::now();
  const auto set_mtime = [&](std::chrono::seconds ago) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - ago);
  };
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool settled;
  };
  // A file written moments ago could change again within the same time stamp, so a fresh stamp
  // proves little. The missing file is in every witness and does not keep the last case from
  // settling.
  for (const Case& c : {Case{"just written", 0s, false}, Case{"a second ago", 1s, false},
                        Case{"a minute ago", 60s, true}}) {
    SCOPED_TRACE(c.name);
    set_mtime(c.age);
    const Witness w{.files = {stamp(file), stamp(dir_ / "missing")}, .head = ""};
    EXPECT_TRUE(w.files[0].exists);
    EXPECT_FALSE(w.files[1].exists);
    EXPECT_EQ(settled(w, now), c.settled);
  }

  // A rewrite of the same size still changes the stamp.
  set_mtime(60s);
  // The stamp is taken with the time set a minute back, so the rewrite is sure to move it.
  const FileStamp before = stamp(file);
  korvane::testing::write_text(file, "y");
  EXPECT_NE(stamp(file), before);
}

}  // namespace diff_spool_test
}  // namespace
}  // namespace korvane::file_diff
