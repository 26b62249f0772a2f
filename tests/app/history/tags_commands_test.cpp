/*
 * Runs the tag commands through the test command client against real temporary git repositories,
 * then checks both the answers and the refs git holds afterwards. Each test builds its own
 * repositories, while the steps inside a test build on one another and must keep their order.
 * tag_flags reduces a listing to a map that can be compared whole, and origin_has looks at the
 * origin directly, without going through the commands. The later tests write a .korvanerc into the
 * work tree to choose the default remote.
 */
#include "app/commands/history/tags.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace tags_commands_test {

namespace fs = std::filesystem;
using korvane::testing::SharedOrigin;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;
using Commands = korvane::testing::FamilyClient<register_tags_commands>;

// Where one listing row says a tag lives. A default value means neither place, which is also what
// operator[] on the map yields for a missing name, so an absent tag fails any comparison that
// expects a true flag.
struct Flags {
  bool local = false;
  bool remote = false;
  friend bool operator==(const Flags&, const Flags&) = default;
};
// GoogleTest uses this to print a mismatch in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Flags& f) {
  return os << "{local " << f.local << ", remote " << f.remote << "}";
}

// get_tags as name -> where the tag lives; fails the test when the call fails.
std::map<std::string, Flags> tag_flags(const Commands& c, const TempRepo& repo) {
  const Answer a = c.call("get_tags", {{"repoPath", repo.dir()}});
  // EXPECT and not ASSERT, because ASSERT returns without a value and so only compiles in void
  // functions. The early return below keeps an error value out of the row loop.
  EXPECT_TRUE(a.ok) << a.value;
  std::map<std::string, Flags> out;
  if (!a.ok) return out;
  for (const auto& row : a.value) {
    // Rows are keyed by name, so two rows for the same tag would collapse into the last one.
    out[row["name"].get<std::string>()] = {row["hasLocal"].get<bool>(), row["hasRemote"].get<bool>()};
  }
  return out;
}

// A plain substring search: a ref named v20 would also satisfy v2. The names passed here, v1 and
// v2, are not prefixes of each other, and new ones must keep to that.
bool origin_has(SharedOrigin& s, const std::string& tag) {
  return s.origin_refs().find("refs/tags/" + tag) != std::string::npos;
}

TEST(Tags, CreatedPushedAndDeletedOnOriginAndTheListingFollowsAtOnce) {
  SharedOrigin s;
  TempRepo& repo = s.mine;
  const Commands c;
  // Fills the remote listing cache: every later listing must see the remote as it now is.
  EXPECT_EQ(tag_flags(c, repo), (std::map<std::string, Flags>{}));

  Answer a = c.call("create_tag", {{"repoPath", repo.dir()}, {"name", "v1"}, {"commit", "HEAD"},
                                   {"message", "dropped"}, {"annotated", false}, {"pushAfter", false}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Tag v1 created");
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1"}), "commit");  // lightweight: the message is dropped

  a = c.call("create_tag", {{"repoPath", repo.dir()}, {"name", "v2"}, {"commit", "main"},
                            {"message", "Release 2"}, {"annotated", true}, {"pushAfter", true}});
  ASSERT_TRUE(a.ok) << a.value;
  // An annotated tag is an object of its own, so git reports its type as "tag", where the
  // lightweight v1 resolved straight to a commit.
  EXPECT_EQ(repo.git({"cat-file", "-t", "v2"}), "tag");
  EXPECT_EQ(repo.git({"tag", "-l", "--format=%(contents:subject)", "v2"}), "Release 2");
  EXPECT_TRUE(origin_has(s, "v2"));
  // v1 was made with pushAfter false and v2 with pushAfter true, hence local only against both
  // places.
  EXPECT_EQ(tag_flags(c, repo), (std::map<std::string, Flags>{{"v1", {true, false}},
                                                              {"v2", {true, true}}}));

  const Answer rows = c.call("get_tags", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(rows.ok) << rows.value;
  for (const auto& row : rows.value) {
    EXPECT_EQ(row.size(), 4u) << row;
    // No commit is made in this test, so both tags lead to the current head. For the annotated v2
    // this means the row must carry the id of the commit, not that of the tag object.
    EXPECT_TRUE(repo.head().starts_with(row["oid"].get<std::string>())) << row;
  }

  a = c.call("push_tag", {{"repoPath", repo.dir()}, {"name", "v1"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Tag v1 pushed");
  EXPECT_EQ(tag_flags(c, repo)["v1"], (Flags{true, true}));

  a = c.call("delete_tag", {{"repoPath", repo.dir()}, {"name", "v2"}, {"deleteLocal", false},
                            {"deleteRemote", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Tag v2 deleted");
  EXPECT_FALSE(origin_has(s, "v2"));
  // Only the origin's copy was to go, so the row stays with hasRemote turned off.
  EXPECT_EQ(tag_flags(c, repo)["v2"], (Flags{true, false}));

  // v2 is missing on the origin at this point, so its return there can only come from this push.
  a = c.call("push_all_tags", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "All tags pushed");
  EXPECT_TRUE(origin_has(s, "v2"));
  EXPECT_EQ(tag_flags(c, repo)["v2"], (Flags{true, true}));

  a = c.call("delete_tag", {{"repoPath", repo.dir()}, {"name", "v1"}, {"deleteLocal", true},
                            {"deleteRemote", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_FALSE(origin_has(s, "v1"));
  // The full ref path keeps a branch or another revision called v1 from satisfying the lookup.
  EXPECT_EQ(repo.try_git({"rev-parse", "--verify", "refs/tags/v1"}).ok, false);
  // Comparing the whole map shows that the v1 row is gone, not merely left with both flags false.
  EXPECT_EQ(tag_flags(c, repo), (std::map<std::string, Flags>{{"v2", {true, true}}}));

  // Neither flag: the answer, and nothing changed.
  const std::string refs_before = s.origin_refs();
  a = c.call("delete_tag", {{"repoPath", repo.dir()}, {"name", "v2"}, {"deleteLocal", false},
                            {"deleteRemote", false}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Tag v2 deleted");
  EXPECT_EQ(s.origin_refs(), refs_before);
  EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "refs/tags/v2"}).ok);
}

TEST(Tags, ARemoteOnlyTagIsListedWithItsShortId) {
  SharedOrigin s;
  s.colleague.commit("c.txt", "c\n").tag("theirs", "annotated");
  s.colleague.git({"push", "origin", "main", "theirs"});
  // The expected id is that of the colleague's commit, which the listing shortens to seven
  // characters.
  const std::string id = s.colleague.head();
  const Commands c;
  const Answer a = c.call("get_tags", {{"repoPath", s.mine.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  // Equality on the whole array also rules out extra rows and extra fields.
  EXPECT_EQ(a.value, (json::array({{{"hasLocal", false}, {"hasRemote", true}, {"name", "theirs"},
                                    {"oid", id.substr(0, 7)}}})));
}

TEST(Tags, FailuresAreAnsweredAndStepsDoneStayDone) {
  const Commands c;
  // A listing that fails is an error, never an empty panel that hides every tag.
  TempRepo broken;
  broken.commit("a.txt", "a\n").tag("v1");
  Answer listed = c.call("get_tags", {{"repoPath", broken.dir()}});
  // The listing has to work once first, so that the later error can be put down to the removed
  // .git directory.
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value.size(), 1u);
  fs::remove_all(broken.path() / ".git");
  listed = c.call("get_tags", {{"repoPath", broken.dir()}});
  EXPECT_FALSE(listed.ok) << listed.value;

  // No origin: the push fails and the tag made before it stays.
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  Answer a = c.call("create_tag", {{"repoPath", repo.dir()}, {"name", "v1"}, {"commit", "HEAD"},
                                   {"message", ""}, {"annotated", false}, {"pushAfter", true}});
  ASSERT_FALSE(a.ok) << a.value;
  // The tag name and revision are fine here; the error comes from the push step, after the tag was
  // written.
  EXPECT_EQ(a.code(), "GIT_FAILURE");
  EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "refs/tags/v1"}).ok);

  // An existing name is never replaced.
  repo.commit("b.txt", "b\n");
  a = c.call("create_tag", {{"repoPath", repo.dir()}, {"name", "v1"}, {"commit", "HEAD"},
                            {"message", ""}, {"annotated", false}, {"pushAfter", false}});
  ASSERT_FALSE(a.ok) << a.value;
  // HEAD moved on with b.txt, so a replaced v1 would equal HEAD; it must still name the first
  // commit, now HEAD~1.
  EXPECT_EQ(repo.rev("v1"), repo.rev("HEAD~1"));

  // v2 is a free name, which leaves the unknown revision as the reason for the failure.
  a = c.call("create_tag", {{"repoPath", repo.dir()}, {"name", "v2"}, {"commit", "no-such-commit"},
                            {"message", ""}, {"annotated", false}, {"pushAfter", false}});
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.value["message"], "Unknown revision: no-such-commit");
}

TEST(Tags, FetchTakesOneTagFromTheConfiguredDefaultRemoteOnly) {
  SharedOrigin s;
  TempRepo& repo = s.mine;
  TempRepo upstream = TempRepo::bare();
  repo.git({"remote", "add", "upstream", upstream.dir()});
  // The tags are made here, pushed to upstream and deleted again, so that upstream holds them and
  // this repository does not.
  repo.tag("up1").tag("up2");
  repo.git({"push", "upstream", "up1", "up2"});
  repo.git({"tag", "-d", "up1", "up2"});
  repo.write(".korvanerc", R"({"defaultRemote": "upstream"})");

  const Commands c;
  Answer a = c.call("fetch_tag", {{"repoPath", repo.dir()}, {"name", "up1"}});
  ASSERT_TRUE(a.ok) << a.value;
  // A successful fetch answers with JSON null, not with a message as the other commands do.
  EXPECT_EQ(a.value, nullptr);
  EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "refs/tags/up1"}).ok);
  // up2 sits on the same commit as up1, so a fetch that let git follow tags could bring it along.
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "refs/tags/up2"}).ok);
}

// The default remote can come from a file in the working tree, i.e. from whoever made the
// clone: a URL or path put there is never asked for its tags, a listed remote is.
TEST(Tags, TheListingAsksOnlyARemoteTheRepositoryLists) {
  SharedOrigin s;
  TempRepo& repo = s.mine;
  TempRepo elsewhere = TempRepo::bare();
  repo.tag("far");
  repo.git({"push", elsewhere.dir(), "far"});
  repo.git({"tag", "-d", "far"});
  const Commands c;

  repo.write(".korvanerc", json{{"defaultRemote", elsewhere.dir()}}.dump());
  // tag_flags also expects the call to succeed, so the setting is passed over without turning the
  // listing into an error.
  EXPECT_EQ(tag_flags(c, repo).count("far"), 0U);

  repo.git({"remote", "add", "elsewhere", elsewhere.dir()});
  repo.write(".korvanerc", R"({"defaultRemote": "elsewhere"})");
  // The same repository, now listed as a remote, does yield the tag. This proves that the earlier
  // absence was not due to an empty target, and that the earlier listing is not reused after the
  // setting changes.
  EXPECT_EQ(tag_flags(c, repo)["far"], (Flags{false, true}));
}

TEST(Tags, OptionLikeNamesTargetsAndRemotesAreRefusedAndNothingIsWritten) {
  SharedOrigin s;
  TempRepo& repo = s.mine;
  // The marker lies beside the work tree and would appear if git ran the touch command or wrote
  // its output there.
  const fs::path marker = repo.path().parent_path() / "pwned";
  const std::string touch = "touch " + marker.string();
  const std::string refs_before = repo.git({"for-each-ref"});
  const std::string origin_before = s.origin_refs();
  // args holds just what differs from the shared payload built in the loop.
  struct Case {
    const char* command;
    json args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"create_tag", {{"name", "-D"}, {"commit", "HEAD"}}, "Invalid tag name: -D"},
      {"create_tag", {{"name", "--output=" + marker.string()}, {"commit", "HEAD"}},
       "Invalid tag name: --output=" + marker.string()},
      {"create_tag", {{"name", "ok"}, {"commit", "--exec=" + touch}},
       "Invalid revision: --exec=" + touch},
      {"delete_tag", {{"name", "-D"}}, "Invalid tag name: -D"},
      {"delete_tag", {{"name", "--mirror"}}, "Invalid tag name: --mirror"},
      {"push_tag", {{"name", "--mirror"}}, "Invalid tag name: --mirror"},
      {"push_tag", {{"name", "--upload-pack=" + touch}}, "Invalid tag name: --upload-pack=" + touch},
      {"fetch_tag", {{"name", "--upload-pack=" + touch}},
       "Invalid tag name: --upload-pack=" + touch},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    // The write, push and delete flags are all on, so a name that got past the check would go on
    // to change refs. Each command gets the same payload, including keys meant for the others.
    json payload = {{"repoPath", repo.dir()}, {"message", "m"}, {"annotated", true},
                    {"pushAfter", true}, {"deleteLocal", true}, {"deleteRemote", true}};
    // update adds the case's own keys and would replace shared ones of the same name.
    payload.update(k.args);
    const Answer a = c.call(k.command, payload);
    ASSERT_FALSE(a.ok) << a.value;
    // Refused names, revisions and remotes all carry this code; the message tells them apart.
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
    EXPECT_EQ(a.value["message"], k.message);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
    EXPECT_EQ(s.origin_refs(), origin_before);
  }

  // The default remote comes from the work tree's own settings file (content of a clone):
  // only a remote git lists is fetched from.
  for (const std::string& remote :
       std::vector<std::string>{"--upload-pack=" + touch, "elsewhere", "../outside"}) {
    SCOPED_TRACE(remote);
    repo.write(".korvanerc", json{{"defaultRemote", remote}}.dump());
    // v1 is an acceptable tag name, so the refusal must concern the remote. "elsewhere" looks
    // ordinary too, but this repository has no remote of that name.
    const Answer a = c.call("fetch_tag", {{"repoPath", repo.dir()}, {"name", "v1"}});
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
    EXPECT_EQ(a.value["message"], "Invalid remote name: " + remote);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
  }
}

}  // namespace tags_commands_test
}  // namespace
}  // namespace korvane::app::commands
