// The diffs the program reads are git's own. A diff.external program or a textconv driver
// in the configuration is a program the repository chose: it must not run when a view asks
// for a diff or a blame, and what it prints must not be shown as the file's diff.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/history/inspect.hpp"
#include "app/commands/worktree/diff.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace diff_programs_test {

namespace fs = std::filesystem;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::TempRepo;
using nlohmann::json;

// A program that leaves `marker` behind and prints text no diff holds.
std::string write_program(const TempRepo& repo, const std::string& name, const fs::path& marker) {
  const fs::path script = repo.path() / ".git" / name;
  std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\necho GARBAGE-FROM-" << name
                        << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

void register_readers(app::Registry& r, app::RepoPool& p) {
  register_diff_commands(r, p);
  register_inspect_commands(r, p);
}

// The text of a diff answer: get_file_diff's raw text, file_diff_at_commit's string, the
// contents of blame_file's lines.
std::string answer_text(const CommandAnswer& a) {
  if (a.value.is_string()) return a.value.get<std::string>();
  if (a.value.contains("raw")) return a.value["raw"].get<std::string>();
  std::string lines;
  for (const auto& l : a.value["lines"]) lines += l["content"].get<std::string>() + "\n";
  return lines;
}

TEST(DiffPrograms, NoConfiguredDiffProgramRunsAndEveryDiffIsGitsOwn) {
  struct Setup {
    const char* name;
    void (*configure)(TempRepo&, const std::string& program);
  };
  const Setup setups[] = {
      {"diff.external",
       [](TempRepo& r, const std::string& program) {
         r.git({"config", "diff.external", program});
       }},
      {"textconv driver",
       [](TempRepo& r, const std::string& program) {
         r.git({"config", "diff.conv.textconv", program});
         r.write(".git/info/attributes", "*.txt diff=conv\n");
       }},
  };
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> shows;  // what git's own answer holds
  };
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.name);
    TempRepo repo;
    repo.commit("a.txt", "one\n", "first");
    repo.commit("a.txt", "one\ntwo\n", "second");
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("b.txt", "staged\n");
    repo.git({"add", "b.txt"});
    const fs::path marker = repo.path() / ".git" / "program-ran";
    s.configure(repo, write_program(repo, "program", marker));

    const std::vector<Case> cases = {
        {"get_file_diff of the work tree", {{"file", "a.txt"}, {"staged", false}}, {"+three"}},
        {"get_file_diff of the index", {{"file", "b.txt"}, {"staged", true}}, {"+staged"}},
        {"get_file_diff of a commit",
         {{"file", "a.txt"}, {"staged", false}, {"commitHash", repo.head()}},
         {"+two"}},
        {"get_file_diff of a root commit",
         {{"file", "a.txt"}, {"staged", false}, {"commitHash", repo.rev("HEAD~1")}},
         {"+one"}},
        {"file_diff_at_commit", {{"filePath", "a.txt"}, {"commit", repo.head()}}, {"second", "+two"}},
        {"blame_file of the work tree", {{"filePath", "a.txt"}}, {"one\ntwo\nthree\n"}},
        {"blame_file at a commit", {{"filePath", "a.txt"}, {"commit", "HEAD"}}, {"one\ntwo\n"}},
        {"get_commit_detail", {{"hash", repo.head()}}, {}},
    };
    const CommandClient client(register_readers);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.command);
      json args = k.args;
      args["repoPath"] = repo.dir();
      const std::string name = std::string(k.command).substr(0, std::string(k.command).find(' '));
      const CommandAnswer a = client.call(name, args);
      ASSERT_TRUE(a.ok) << a;
      EXPECT_FALSE(fs::exists(marker));
      EXPECT_EQ(a.value.dump().find("GARBAGE"), std::string::npos) << a;
      if (name == "get_commit_detail") {
        EXPECT_EQ(a.value["files"][0]["added"], 1) << a;
        continue;
      }
      const std::string text = answer_text(a);
      for (const std::string& part : k.shows) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // The program is really set up: git's own diff runs it.
    repo.try_git({"diff"});
    EXPECT_TRUE(fs::exists(marker));
  }
}

}  // namespace diff_programs_test
}  // namespace
}  // namespace korvane::app::commands
