// Checking out a branch runs the repository's checkout filters (LFS, a smudge command), as
// git does: the working tree gets the content, not the filter's stored form.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/branches/branch_ops.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace checkout_filters_test {

using korvane::testing::TempRepo;
using Commands = korvane::testing::FamilyClient<register_branch_ops_commands>;

TEST(CheckoutFilters, ABranchIsCheckedOutWithWhatItsFiltersWrite) {
  const std::string art(4000, 'z');
  TempRepo remote = TempRepo::bare();
  // A URL: git-lfs moves objects only through one.
  const std::string url = "file://" + remote.dir();

  // A colleague publishes a branch with an LFS file (its object goes to the remote with the
  // push) and one with a file under a smudge command.
  TempRepo colleague;
  colleague.git({"lfs", "install", "--local"});
  colleague.commit("a.txt", "a\n");
  colleague.git({"remote", "add", "origin", url});
  colleague.git({"push", "-q", "origin", "main"});
  colleague.branch("art").checkout("art");
  colleague.git({"lfs", "track", "*.bin"});
  colleague.write("art.bin", art);
  colleague.commit("art");
  colleague.git({"push", "-q", "origin", "art"});
  colleague.checkout("main").branch("rot13").checkout("rot13");
  colleague.write(".gitattributes", "*.rot filter=rot13\n");
  // Stored as the filter's clean side writes it; the colleague has no filter configured.
  colleague.write("x.rot", "uryyb\n");
  colleague.commit("shout");
  colleague.git({"push", "-q", "origin", "rot13"});

  TempRepo mine;
  mine.git({"remote", "add", "origin", url});
  mine.git({"pull", "-q", "origin", "main"});
  mine.git({"lfs", "install", "--local"});
  mine.git({"config", "filter.rot13.smudge", "tr A-Za-z N-ZA-Mn-za-m"});
  mine.git({"config", "filter.rot13.clean", "tr A-Za-z N-ZA-Mn-za-m"});
  mine.git({"fetch", "-q", "origin"});

  struct Step {
    const char* branch;
    const char* file;  // absent in the branch: empty
    std::string content;
  };
  const Step steps[] = {
      {"art", "art.bin", art},            // only on the remote: set up from it
      {"main", "art.bin", ""},
      {"rot13", "x.rot", "hello\n"},     // a smudge command of the repository's own
      {"art", "art.bin", art},            // a local branch by now
  };
  Commands c;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.branch);
    auto a = c.call("checkout_branch", {{"repoPath", mine.dir()}, {"branch", s.branch}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(mine.git({"branch", "--show-current"}), s.branch);
    if (s.content.empty()) {
      EXPECT_FALSE(mine.exists(s.file));
    } else {
      EXPECT_EQ(mine.read(s.file), s.content);
    }
    EXPECT_EQ(mine.git({"status", "--porcelain"}), "");
  }
}

}  // namespace checkout_filters_test
}  // namespace
}  // namespace korvane::app::commands
