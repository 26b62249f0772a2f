#include "app/commands/history/rebase.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace rebase_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;
using Commands = korvane::testing::FamilyClient<register_rebase_commands>;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may not stay valid
    // after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again, since an empty value is not the same
    // as none.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after another object had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// The conditions a desktop program runs git under: no terminal, and editors that would
// fail if git ever started one of its own. The temporary directory is private to the test
// and its name holds every character a shell would read ("$", a backtick, quotes, blanks),
// so the run shows that the path of the prepared todo never passes through shell text.
class RebaseEnvironment {
 public:
  // root_ must be made before tmpdir_ changes TMPDIR, because make_root asks for the system's
  // temporary directory. Members are built in the order of their declaration, which gives that
  // order. "false" is a command that always fails, so starting an editor would make git fail.
  RebaseEnvironment()
      : root_(make_root()),
        tmp_(root_ / "t m$p `x` \"q\" 'a'"),
        tmpdir_("TMPDIR", tmp_.string()),
        editor_("EDITOR", "false"),
        visual_("VISUAL", "false") {
    // TMPDIR already names this directory but it does not exist yet, so it is created before a
    // test can run anything.
    fs::create_directories(tmp_);
  }
  ~RebaseEnvironment() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters in a destructor. The
    // variables are restored after this body, when the members are destroyed.
    fs::remove_all(root_, ec);
  }
  RebaseEnvironment(const RebaseEnvironment&) = delete;
  RebaseEnvironment& operator=(const RebaseEnvironment&) = delete;

  // A directory beside the temporary one, for files a hostile text would create.
  const fs::path& root() const { return root_; }
  // What a run left in the temporary directory.
  std::vector<std::string> leftovers() const {
    // Lists only the top level of the directory; an empty result means the run cleaned up after
    // itself.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  static fs::path make_root() {
    std::string name = (fs::temp_directory_path() / "korvane-rebase-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and name then
    // holds the real path.
    if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return name;
  }

  // Keep this order: tmp_ is built from root_, and tmpdir_ from tmp_.
  fs::path root_;
  fs::path tmp_;
  ScopedEnv tmpdir_;
  ScopedEnv editor_;
  ScopedEnv visual_;
};

// base, then three commits each adding its own file.
struct Linear {
  // Since no two commits touch the same file, they can be reordered or dropped without a conflict.
  TempRepo repo;
  std::string base, one, two, three;
  Linear() {
    repo.commit("base.txt", "base\n", "base");
    base = repo.head();
    repo.commit("one.txt", "1\n", "one");
    one = repo.head();
    repo.commit("two.txt", "2\n", "two");
    two = repo.head();
    repo.commit("three.txt", "3\n", "three");
    three = repo.head();
  }
};

std::string subjects_after(TempRepo& repo, const std::string& base) {
  return repo.git({"log", "--reverse", "--format=%s", base + "..HEAD"});
}

// git keeps the state of an unfinished rebase in one of these two directories, depending on how it
// applies the commits.
bool rebase_under_way(TempRepo& repo) {
  return fs::exists(repo.path() / ".git" / "rebase-merge") ||
         fs::exists(repo.path() / ".git" / "rebase-apply");
}

Answer rebase(const Commands& c, TempRepo& repo, const std::string& onto,
              const std::vector<std::string>& lines) {
  return c.call("interactive_rebase",
                {{"repoPath", repo.dir()}, {"onto", onto}, {"instructions", lines}});
}

TEST(InteractiveRebase, CarriesOutThePreparedListWithoutAnyEditor) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;  // %1 %2 %3 stand for the three commits
    std::string subjects;
    std::vector<std::string> files;  // present afterwards
    std::vector<std::string> gone;
  };
  // A squash or fixup keeps the subject of the commit above it, so "pick one, fixup two, fixup
  // three" leaves the single subject "one" with all three files present. A dropped commit takes
  // its file with it.
  const std::vector<Case> cases = {
      {"reorder", {"pick %2 two", "pick %1 one", "pick %3 three"}, "two\none\nthree",
       {"one.txt", "two.txt", "three.txt"}, {}},
      {"drop as comment", {"pick %1 one", "# drop %2 two", "pick %3 three"}, "one\nthree",
       {"one.txt", "three.txt"}, {"two.txt"}},
      {"squash", {"pick %1 one", "squash %2 two", "pick %3 three"}, "one\nthree",
       {"one.txt", "two.txt", "three.txt"}, {}},
      {"fixup", {"pick %1 one", "fixup %2 two", "fixup %3 three"}, "one",
       {"one.txt", "two.txt", "three.txt"}, {}},
      {"reword keeps the message", {"reword %1 one", "pick %2 two", "pick %3 three"},
       "one\ntwo\nthree", {"one.txt", "two.txt", "three.txt"}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // Each case rewrites the history, so each starts from a new repository.
    Linear l;
    RebaseEnvironment env;  // after the repository, which is made in the usual place
    std::vector<std::string> lines;
    for (std::string line : k.lines) {
      for (const auto& [mark, id] : {std::pair{"%1", l.one}, {"%2", l.two}, {"%3", l.three}}) {
        // Replaces the two-character mark with ten digits of the id: "pick %2 two" becomes "pick",
        // the start of the second commit's id, and "two". This also shows that abbreviated ids are
        // accepted.
        if (auto at = line.find(mark); at != std::string::npos) line.replace(at, 2, id.substr(0, 10));
      }
      lines.push_back(line);
    }
    const Commands c;
    const Answer a = rebase(c, l.repo, l.base, lines);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["success"], true);
    EXPECT_TRUE(a.value["message"].is_string());
    // Exactly "success" and "message", with no "conflicts" key.
    EXPECT_EQ(a.value.size(), 2u);
    EXPECT_EQ(subjects_after(l.repo, l.base), k.subjects);
    for (const auto& f : k.files) EXPECT_TRUE(l.repo.exists(f)) << f;
    for (const auto& f : k.gone) EXPECT_FALSE(l.repo.exists(f)) << f;
    EXPECT_FALSE(rebase_under_way(l.repo));
    EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
  }
}

TEST(InteractiveRebase, SquashKeepsBothMessages) {
  Linear l;
  RebaseEnvironment env;
  const Commands c;
  // The rebase starts from "one", so only the two later commits are replayed and folded together.
  // With EDITOR set to "false", the joined message has to come about without an editor.
  const Answer a = rebase(c, l.repo, l.one,
                          {"pick " + l.two + " two", "squash " + l.three + " three"});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(l.repo.git({"log", "-1", "--format=%B"}), "two\n\nthree");
}

TEST(InteractiveRebase, ConflictingPickAnswersTheConflictResultAndLeavesNoTemporaryFile) {
  TempRepo repo;
  RebaseEnvironment env;
  repo.commit("f.txt", "base\n", "base");
  const std::string base = repo.head();
  repo.commit("f.txt", "one\n", "one");
  const std::string one = repo.head();
  repo.commit("f.txt", "two\n", "two");
  const std::string two = repo.head();

  const Commands c;
  // "two" changes what "one" wrote: before "one" it cannot apply.
  const Answer a = rebase(c, repo, base, {"pick " + two + " two", "pick " + one + " one"});
  // A conflict is a result the page has to show, not a failed command, so the answer is ok while
  // "success" is false.
  ASSERT_TRUE(a.ok) << a.value;
  // UU is git's status for a file changed on both sides and not yet merged.
  EXPECT_EQ(a.value, (json{{"conflicts", {{{"file", "f.txt"}, {"status", "UU"}}}},
                           {"message", "Rebase conflicts detected"},
                           {"operation", "rebase"},
                           {"success", false}}));
  EXPECT_TRUE(rebase_under_way(repo));
  EXPECT_EQ(env.leftovers(), std::vector<std::string>{});

  // The stopped rebase blocks the next one instead of being reported as its conflict.
  const Answer again = rebase(c, repo, base, {"pick " + one + " one"});
  ASSERT_FALSE(again.ok) << again.value;
  EXPECT_EQ(again.code(), "IN_PROGRESS_OP");
  // The details name the operation that blocks the new one.
  EXPECT_EQ(again.value["details"]["operation"], "rebase");
}

TEST(InteractiveRebase, AnEditLinePausesAndAnswersSuccess) {
  Linear l;
  RebaseEnvironment env;
  const Commands c;
  // git stops after applying "one" so that it can be changed. The pause was asked for, so it is a
  // success although the rebase is still under way.
  const Answer a = rebase(c, l.repo, l.base, {"edit " + l.one + " one", "pick " + l.two + " two"});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["success"], true);
  EXPECT_TRUE(rebase_under_way(l.repo));
  EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
}

TEST(InteractiveRebase, ARebaseGitRefusesIsAnErrorNotAConflict) {
  Linear l;
  RebaseEnvironment env;
  // one.txt is tracked, and git does not start a rebase over uncommitted changes to tracked files.
  l.repo.write("one.txt", "local change\n");
  const Commands c;
  const Answer a = rebase(c, l.repo, l.base, {"pick " + l.two + " two", "pick " + l.one + " one"});
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.code(), "GIT_FAILURE");
  EXPECT_TRUE(a.value["message"].get<std::string>().starts_with("git failed: ")) << a.value;
  // git refused before it began, so there is no state to abort and the branch still ends in the
  // third commit.
  EXPECT_FALSE(rebase_under_way(l.repo));
  EXPECT_EQ(l.repo.head(), l.three);
  EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
}

TEST(InteractiveRebase, RefusesOptionLikeOrUnknownOntoAndUnsafeLinesWithoutRunning) {
  Linear l;
  RebaseEnvironment env;
  // Lies outside both the repository and the temporary directory; it would appear only if one of
  // the texts below were executed or taken as an output path.
  const fs::path marker = env.root() / "pwned";
  const std::string touch = "touch '" + marker.string() + "'";
  // A valid line, so that in the cases about onto nothing but the revision can be the reason for
  // the refusal.
  const std::string pick = "pick " + l.one + " one";
  struct Case {
    const char* label;
    std::string onto;
    std::vector<std::string> lines;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"exec onto", "--exec=" + touch, {pick}, "BRANCH_NOT_FOUND",
       "Invalid revision: --exec=" + touch},
      {"delete flag onto", "-D", {pick}, "BRANCH_NOT_FOUND", "Invalid revision: -D"},
      {"output onto", "--output=" + marker.string(), {pick}, "BRANCH_NOT_FOUND",
       "Invalid revision: --output=" + marker.string()},
      {"unknown onto", "no-such-branch", {pick}, "BRANCH_NOT_FOUND",
       "Unknown revision: no-such-branch"},
      {"exec line", l.base, {pick, "exec " + touch}, "INTERNAL",
       "Invalid rebase instruction: exec " + touch},
      {"smuggled line", l.base, {pick + "\nexec " + touch}, "INTERNAL",
       "Invalid rebase instruction: " + pick + "\nexec " + touch},
      {"option as id", l.base, {"pick --exec=" + touch}, "INTERNAL",
       "Invalid rebase instruction: pick --exec=" + touch},
  };
  const Commands c;
  // All cases share one repository, which works because each must leave HEAD where it was.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    const Answer a = rebase(c, l.repo, k.onto, k.lines);
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), k.code);
    EXPECT_EQ(a.value["message"], k.message);
    EXPECT_FALSE(fs::exists(marker));
    // Also looks inside the repository, in case the file was created relative to it.
    EXPECT_FALSE(fs::exists(l.repo.path() / marker.filename()));
    EXPECT_EQ(l.repo.head(), l.three);
    EXPECT_FALSE(rebase_under_way(l.repo));
    EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
  }
}

// messages is passed on as raw JSON, so a test can also send a value of the wrong type.
Answer reword(const Commands& c, TempRepo& repo, const std::string& onto,
              const std::vector<std::string>& lines, const json& messages) {
  return c.call("interactive_rebase", {{"repoPath", repo.dir()},
                                       {"onto", onto},
                                       {"instructions", lines},
                                       {"messages", messages}});
}

TEST(InteractiveRebase, ARewordTakesTheGivenMessageWordForWord) {
  struct Case {
    const char* label;
    std::string message;
    std::string body;  // the reworded commit's message afterwards
  };
  // The shell text uses this bare name, so a command run inside the repository would create the
  // file there.
  const std::string marker_name = "pwned";
  // In the last case the line ends become plain newlines and the blank edges go, but the line
  // starting with "#" stays, although git by default strips such lines from a message edited in an
  // editor.
  const std::vector<Case> cases = {
      {"subject only", "First commit", "First commit"},
      {"subject and body", "Subject\n\nBody line one\nBody line two", "Subject\n\nBody line one\nBody line two"},
      {"shell text stays text", "It's $(touch pwned) `touch pwned` \"q\" \\n %s",
       "It's $(touch pwned) `touch pwned` \"q\" \\n %s"},
      {"CRLF and blank edges", "\r\n  \nTitle\r\n\r\n# not a comment\r\n\n", "Title\n\n# not a comment"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    Linear l;
    RebaseEnvironment env;
    const Commands c;
    const Answer a = reword(c, l.repo, l.base,
                            {"reword " + l.one + " one", "pick " + l.two + " two", "pick " + l.three + " three"},
                            {{l.one, k.message}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["success"], true);
    // Three commits are replayed, so the reworded first one is HEAD~2 afterwards.
    EXPECT_EQ(l.repo.git({"log", "-1", "--format=%B", "HEAD~2"}), k.body);
    // The two picked commits keep their own messages.
    EXPECT_EQ(l.repo.git({"log", "--format=%s", "-2"}), "three\ntwo");
    EXPECT_FALSE(l.repo.exists(marker_name));
    EXPECT_FALSE(rebase_under_way(l.repo));
    EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
  }
}

TEST(InteractiveRebase, RewordSquashAndDropTogether) {
  Linear l;
  RebaseEnvironment env;
  // A user who asked git to refuse todo lists that leave commits out still gets the drop the
  // list spells as a comment.
  l.repo.git({"config", "rebase.missingCommitsCheck", "error"});
  const Commands c;
  const Answer a = reword(c, l.repo, l.base,
                          {"reword " + l.one + " one", "squash " + l.two + " two", "# drop " + l.three + " three"},
                          {{l.one, "Both"}});
  ASSERT_TRUE(a.ok) << a.value;
  // "one" gets the new message, "two" is folded into it and "three" is dropped, so a single commit
  // follows the base.
  EXPECT_EQ(subjects_after(l.repo, l.base), "Both");
  // The squash joins the new message, not the old "one", with the message of "two".
  EXPECT_EQ(l.repo.git({"log", "-1", "--format=%B"}), "Both\n\ntwo");
  EXPECT_TRUE(l.repo.exists("two.txt"));
  EXPECT_FALSE(l.repo.exists("three.txt"));
  EXPECT_FALSE(rebase_under_way(l.repo));
}

TEST(InteractiveRebase, ARewordAfterAStopKeepsItsMessageWhenContinued) {
  Linear l;
  RebaseEnvironment env;
  const Commands c;
  // The stop comes first, so the reword has not been carried out when the command returns.
  const Answer a = reword(c, l.repo, l.base, {"edit " + l.one + " one", "reword " + l.two + " two"},
                          {{l.two, "Second, reworded"}});
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_TRUE(rebase_under_way(l.repo));
  // The temporary directory is already empty here, so the message for the pending reword must be
  // kept somewhere that lasts until the rebase goes on.
  EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
  // Continued with plain git, as a user might in a terminal. EDITOR is still "false", so the new
  // message cannot depend on an editor.
  l.repo.git({"rebase", "--continue"});
  EXPECT_FALSE(rebase_under_way(l.repo));
  // "three" is in neither line of the list, so it is no longer part of the history.
  EXPECT_EQ(subjects_after(l.repo, l.base), "one\nSecond, reworded");
}

TEST(InteractiveRebase, RefusesUnusableMessagesWithoutRunning) {
  Linear l;
  RebaseEnvironment env;
  const std::vector<std::string> lines = {"reword " + l.one + " one", "pick " + l.two + " two"};
  struct Case {
    const char* label;
    json messages;
    std::string message;
  };
  // The NUL text is given its length of 3, or it would end after the "a". In "no such reword line"
  // the second commit does appear in the list, but as a pick, so a message for it has no place to
  // go. The last two cases fail on the type of the argument itself.
  const std::vector<Case> cases = {
      {"blank", {{l.one, " \n\t\n"}}, "Commit message cannot be empty"},
      {"NUL", {{l.one, std::string("a\0b", 3)}}, "Commit message holds a NUL character"},
      {"no such reword line", {{l.one, "x"}, {l.two, "y"}}, "No reword line for " + l.two},
      {"not a map", json::array({"x"}),
       "invalid args `messages` for command `interactive_rebase`: invalid type: sequence, expected a map of strings"},
      {"not a text", {{l.one, 3}},
       "invalid args `messages` for command `interactive_rebase`: invalid type: integer `3`, expected a string"},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    const Answer a = reword(c, l.repo, l.base, lines, k.messages);
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.value["message"], k.message);
    // Nothing may have moved, which also lets the next case use the same repository.
    EXPECT_EQ(l.repo.head(), l.three);
    EXPECT_FALSE(rebase_under_way(l.repo));
    EXPECT_EQ(env.leftovers(), std::vector<std::string>{});
  }
}

}  // namespace rebase_commands_test
}  // namespace
}  // namespace korvane::app::commands
