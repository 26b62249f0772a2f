#include "core/base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/base/home.hpp"
#include "tests/support/files.hpp"

namespace korvane::fs_atomic {
namespace {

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

}  // namespace
}  // namespace korvane::fs_atomic
