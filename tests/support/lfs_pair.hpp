#pragma once
// A repository with two LFS-tracked files committed and pushed to a bare file:// remote
// without the pre-push hook, so the LFS objects are still only local: the set-up of tests
// of real git-lfs transfers. The sandbox configures no LFS filter globally, so a plain
// clone of the remote checks out pointer files.

#include <filesystem>
#include <string>

#include "tests/support/temp_repo.hpp"

namespace korvane::testing {

struct LfsPair {
  static inline const std::string kA = std::string(3000, 'a');
  static inline const std::string kB = std::string(5000, 'b');

  TempRepo mine;
  TempRepo remote = TempRepo::bare();
  // A URL, not a path: git-lfs transfers objects only through a URL.
  std::string url = "file://" + remote.dir();

  LfsPair() {
    mine.git({"lfs", "install", "--local"});
    mine.git({"lfs", "track", "*.bin"});
    mine.write("a.bin", kA);
    mine.write("b.bin", kB);
    mine.commit("binaries");
    mine.git({"remote", "add", "origin", url});
    mine.git({"push", "--no-verify", "origin", "main"});
  }

  // A clone of the remote with pointer files where the binaries belong and LFS set up; it
  // is removed with this object.
  std::filesystem::path pointer_clone() {
    const std::filesystem::path dir = scratch_.path() / "clone";
    scratch_.git({"clone", "-q", url, dir.string()});
    // Filters set up only now: without them `git lfs pull` downloads but cannot check out.
    scratch_.git({"-C", dir.string(), "lfs", "install", "--local"});
    return dir;
  }

 private:
  TempRepo scratch_;
};

}  // namespace korvane::testing
