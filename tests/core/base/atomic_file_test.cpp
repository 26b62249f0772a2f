#include "core/base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/home.hpp"
#include "tests/support/files.hpp"

namespace korvane::fs_atomic {
namespace {
namespace atomic_file_test {

namespace fs = std::filesystem;
using korvane::testing::mode_of;
using korvane::testing::read_text;
using korvane::testing::write_text;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir());
    fs::create_directories(dir());
  }
  void TearDown() override { fs::remove_all(dir()); }

  static fs::path dir() { return *home_dir() / "atomic-file"; }

  // Every name under the fixture directory, relative to it, so a stray temporary file
  // anywhere shows up.
  static std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir())) {
      out.insert(e.path().lexically_relative(dir()).string());
    }
    return out;
  }
};

TEST_F(AtomicFile, ReplacementWritesExactBytesAndModeOrLeavesEverythingAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* target;  // relative to the fixture directory
    mode_t mode;
    int error;  // 0: the replacement succeeds
    std::set<std::string> after;
  };
  const std::string old_text = "old\n";
  const Case cases[] = {
      // Exactly the requested bits: the umask does not apply (0666 survives a 022 umask).
      {"new file", [] {}, "state.json", 0666, 0, {"state.json"}},
      {"existing file", [&] { write_text(dir() / "state.json", old_text); }, "state.json", 0600,
       0, {"state.json"}},
      // The link itself is replaced by a regular file; what it pointed at stays untouched.
      {"symbolic link",
       [&] {
         write_text(dir() / "elsewhere", old_text);
         fs::create_symlink("elsewhere", dir() / "state.json");
       },
       "state.json", 0644, 0, {"elsewhere", "state.json"}},
      // The rename fails after the temporary file was written, even for root.
      {"directory in the way", [&] { write_text(dir() / "state.json" / "inner", old_text); },
       "state.json", 0644, EISDIR, {"state.json", "state.json/inner"}},
      // The temporary file cannot even be created, even for root.
      {"parent is a file", [&] { write_text(dir() / "plain", old_text); }, "plain/state.json",
       0644, ENOTDIR, {"plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup();
    const fs::path target = dir() / c.target;
    const auto result = replace_file(target, "new\n", c.mode);
    EXPECT_EQ(names(), c.after);
    if (c.error != 0) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read_text(target), "new\n");
    EXPECT_EQ(mode_of(target), c.mode);
    if (fs::exists(dir() / "elsewhere")) {
      EXPECT_EQ(read_text(dir() / "elsewhere"), old_text);
    }
  }
}

TEST_F(AtomicFile, ReaderFollowsLinksUnlessToldNotTo) {
  write_text(dir() / "real", std::string("a\0b", 3));
  fs::create_symlink("real", dir() / "link");

  const auto plain = read_file(dir() / "real", /*no_follow=*/true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, std::string("a\0b", 3));

  const auto followed = read_file(dir() / "link");
  ASSERT_TRUE(followed);
  EXPECT_EQ(*followed, std::string("a\0b", 3));

  const auto refused = read_file(dir() / "link", /*no_follow=*/true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ELOOP);

  const auto missing = read_file(dir() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST_F(AtomicFile, DamagedFilesKeptAsideWithinOneSecondEachKeepTheirContent) {
  const fs::path state = dir() / "state.json";
  const std::regex kept_name(R"(state\.json\.corrupt-\d+(-\d+)?)");
  write_text(state, "{first");
  const auto first = keep_aside(state);
  write_text(state, "{second");
  const auto second = keep_aside(state);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::regex_match(first->filename().string(), kept_name)) << *first;
  EXPECT_TRUE(std::regex_match(second->filename().string(), kept_name)) << *second;
  EXPECT_EQ(read_text(*first), "{first");
  EXPECT_EQ(read_text(*second), "{second");
  EXPECT_FALSE(fs::exists(state));
  EXPECT_FALSE(keep_aside(state));  // nothing there: nothing moved

  // Several keepers at once, each putting a damaged file of its own in place whenever the
  // path is free and then keeping whatever is there aside: a name checked first and moved
  // onto afterwards would let one kept copy overwrite another.
  SetUp();
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::mutex guard;
  std::set<std::string> written;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string content = "{damaged " + std::to_string(t) + "/" + std::to_string(i);
        const int fd = ::open(state.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
          const bool whole =
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
          ::close(fd);
          EXPECT_TRUE(whole);
          const std::lock_guard hold(guard);
          written.insert(content);
        }
        (void)keep_aside(state);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir())) kept.insert(read_text(e.path()));
  EXPECT_EQ(kept.size(), written.size());
  EXPECT_EQ(kept, written);
}

}  // namespace atomic_file_test
}  // namespace
}  // namespace korvane::fs_atomic
