#include "core/setup/guarded_delete.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::guarded_delete {
namespace {
namespace guarded_delete_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

class GuardedDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = korvane::testing::unprotected_temp_dir();
    if (base_.empty()) GTEST_SKIP() << "no writable directory outside the refused ones";
    home_ = base_ / "ann";
    fs::create_directories(home_);
    home_env_.emplace("HOME", home_.string());
  }
  void TearDown() override {
    home_env_.reset();
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  // A folder with a ".git" directory.
  fs::path repo_at(const fs::path& dir) {
    fs::create_directories(dir / ".git");
    write_text(dir / "file.txt", "x");
    return dir;
  }

  fs::path base_;
  fs::path home_;
  std::optional<ScopedEnv> home_env_;
};

TEST_F(GuardedDelete, RefusesInGuardOrderWithTheReason) {
  TempRepo in_tmp;  // below the system temporary directory
  repo_at(home_);   // a dotfile repository: the home itself holds .git
  const fs::path sibling = repo_at(base_ / "anna" / "project");  // "/x/anna" starts with "/x/ann"
  fs::create_directories(home_ / "plain");
  write_text(home_ / "file.txt", "x");
  struct Row {
    std::string path;
    Failure want;
  };
  const std::string shown_tmp = fs::canonical(in_tmp.path()).string();
  const Row rows[] = {
      {(home_ / "missing").string(),
       {Refusal::Internal, "Cannot resolve path: No such file or directory (os error 2)"}},
      {(home_ / "file.txt").string(), {Refusal::NotARepository, "Path is not a directory"}},
      {in_tmp.dir(), {Refusal::PermissionDenied, "Refusing to delete system directory: " + shown_tmp}},
      {"/usr", {Refusal::PermissionDenied, "Refusing to delete system directory: /usr"}},
      {home_.string(), {Refusal::PermissionDenied, "Refusing to delete the home directory"}},
      {(home_ / "plain" / "..").string(), {Refusal::PermissionDenied, "Refusing to delete the home directory"}},
      {sibling.string(), {Refusal::PermissionDenied, "Refusing to delete directory outside home"}},
      {base_.string(), {Refusal::PermissionDenied, "Refusing to delete directory outside home"}},
      {(home_ / "plain").string(),
       {Refusal::NotARepository, "Directory does not appear to be a git repository (no .git)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto got = delete_repository_folder(row.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), row.want);
  }
  EXPECT_TRUE(fs::exists(home_ / ".git"));
  EXPECT_TRUE(fs::exists(sibling / "file.txt"));
  EXPECT_TRUE(fs::exists(in_tmp.path() / ".git"));
}

TEST_F(GuardedDelete, AMountPointIsRefusedButAFolderInsideTheVolumeIsNot) {
  const fs::path mount = repo_at(home_ / "volume");
  const fs::path inner = repo_at(mount / "project");
  // The volume is mounted at `mount`: it and everything below it are on device 2.
  Options options;
  options.device_of = [&](const fs::path& dir) -> std::optional<dev_t> {
    const auto [m, d] = std::mismatch(mount.begin(), mount.end(), dir.begin(), dir.end());
    return m == mount.end() ? 2 : 1;
  };
  const auto refused = delete_repository_folder(mount.string(), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Failure{Refusal::PermissionDenied, "Refusing to delete a mount point"}));
  EXPECT_TRUE(fs::exists(mount / "file.txt"));

  const auto removed = delete_repository_folder(inner.string(), options);
  ASSERT_TRUE(removed) << removed.error().reason;
  EXPECT_EQ(*removed, inner);
  EXPECT_FALSE(fs::exists(inner));
  EXPECT_TRUE(fs::exists(mount / "file.txt"));
}

TEST_F(GuardedDelete, ALinkIsResolvedAndItsTargetRemovedWhileTheLinkStays) {
  const fs::path target = repo_at(home_ / "code" / "real");
  fs::create_directories(target / "inner");
  // A link inside the folder is removed, never followed.
  const fs::path outside = repo_at(home_ / "keep");
  fs::create_directory_symlink(outside, target / "inner" / "to-keep");
  const fs::path link = home_ / "shortcut";
  fs::create_directory_symlink(target, link);

  const auto removed = delete_repository_folder(link.string());
  ASSERT_TRUE(removed) << removed.error().reason;
  EXPECT_EQ(*removed, target);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));  // dangling now
  EXPECT_TRUE(fs::exists(outside / "file.txt"));
  EXPECT_TRUE(fs::exists(home_ / "code"));
}

TEST_F(GuardedDelete, AHomeReachedThroughALinkStillHoldsItsFolders) {
  const fs::path link_home = base_ / "home-link";
  fs::create_directory_symlink(home_, link_home);
  home_env_->set(link_home.c_str());
  const fs::path repo = repo_at(home_ / "project");
  ASSERT_TRUE(delete_repository_folder((link_home / "project").string()));
  EXPECT_FALSE(fs::exists(repo));
  const auto refused = delete_repository_folder(link_home.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, "Refusing to delete the home directory");
}

}  // namespace guarded_delete_test
}  // namespace
}  // namespace korvane::guarded_delete
