// The workflow-file readers on literal files: declared jobs and their names (comments,
// quotes, indentation, matrix names), planned entries and the job order, dispatch inputs
// at any indentation, and which workflow paths are ever read.

#include "core/github/workflow_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_repo.hpp"

namespace korvane::workflow_files {
namespace {
namespace workflow_files_test {

using nlohmann::json;
using korvane::testing::TempRepo;
namespace fs = std::filesystem;

// Shortens the table loop below. The result owns its strings, so it may outlive the text.
std::vector<WorkflowJobDef> defs(std::string_view text) { return parse_workflow_job_definitions(text); }

// Each pair wanted is the job's key and its display name; the key stands in where the file gives
// no usable name.
TEST(WorkflowJobDefinitions, ReadsKeysAndDisplayNames) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<WorkflowJobDef> want;
  };
  // The reader goes by lines and columns, not by YAML structure, and several rows pin what follows
  // from that. Depth is counted from the job key: in the matrix row t is at column 2 and name at
  // 10, a difference of 8, which is taken; at column 12 the difference is 10, which is not. As "b:
  // # later" opens no job, the name under it goes to a. A step's "- name" does not count as a job
  // name.
  const std::vector<Case> cases = {
      {"jobs without names take their keys",
       "on: push\njobs:\n  lint:\n    runs-on: x\n  test:\n    steps:\n      - name: step one\n",
       {{"lint", "lint"}, {"test", "test"}}},
      {"a quoted name keeps its hash",
       "jobs:\n  build:\n    name: \"Build #1\"\n", {{"build", "Build #1"}}},
      {"a comment after a blank is cut",
       "jobs:\n  build:\n    name: Build # main\n", {{"build", "Build"}}},
      {"a hash glued to a word is kept",
       "jobs:\n  build:\n    name: Build#1\n", {{"build", "Build#1"}}},
      {"an empty quoted name leaves the key, a later name wins",
       "jobs:\n  build:\n    name: ''\n    name: Later\n", {{"build", "Later"}}},
      {"single quotes around a name", "jobs:\n  b:\n    name: 'Deploy it'\n", {{"b", "Deploy it"}}},
      {"a name eight columns deeper is taken, even in a matrix",
       "jobs:\n  t:\n    strategy:\n      matrix:\n          name: Deep\n", {{"t", "Deep"}}},
      {"a name ten columns deeper is not",
       "jobs:\n  t:\n    x:\n            name: TooDeep\n", {{"t", "t"}}},
      {"four-column files", "jobs:\n    a:\n        name: A job\n    b:\n        runs-on: x\n",
       {{"a", "A job"}, {"b", "b"}}},
      {"comments and blank lines anywhere in the block",
       "jobs:\n# top\n\n      # deeper comment: no job\n  a2:\n    # name: no\n    name: Yes\n",
       {{"a2", "Yes"}}},
      {"a key followed by a comment opens nothing",
       "jobs:\n  a:\n  b:   # later\n    name: B\n", {{"a", "B"}}},
      {"the block ends at the next top-level line",
       "jobs:\n  a:\nenv:\n  b:\n", {{"a", "a"}}},
      {"an indented jobs line is no jobs block", "x:\n  jobs:\n    a:\n", {}},
      {"CRLF line ends", "jobs:\r\n  a:\r\n    name: Alpha\r\n", {{"a", "Alpha"}}},
      {"no jobs at all", "on: push\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defs(c.text), c.want) << c.what;
  }
}

// A check name matches on the key or on the display name, in any letter case, either alone or
// followed by a blank and a parenthesis as matrix jobs have it. "test(a)" lacks the blank and
// "Unit tests extra" the parenthesis, so neither matches.
TEST(WorkflowJobDefinitions, MatchesMatrixNamesAndLetterCase) {
  const WorkflowJobDef test{"test", "Unit tests"};
  struct Case {
    const char* name;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"Unit tests", true},
                                         {"Unit tests (ubuntu-latest, 20)", true},
                                         {"test", true},
                                         {"test (ubuntu-latest, 20)", true},
                                         {"UNIT TESTS", true},
                                         {"TEST", true},
                                         {"tests", false},
                                         {"test(a)", false},
                                         {"Unit tests extra", false}}) {
    EXPECT_EQ(job_matches_def(c.name, test), c.want) << c.name;
  }
}

class PlannedJobs : public ::testing::Test {
 protected:
  // Of the three jobs deploy alone has a display name, so a planned entry can be seen to use the
  // name where there is one and the key elsewhere.
  PlannedJobs() {
    repo_.write(".github/workflows/ci.yml",
                "on: push\njobs:\n  lint:\n    runs-on: x\n  test:\n    runs-on: x\n  deploy:\n    "
                "name: Deploy\n");
  }
  // The id is not 0, so a job made here can be told from a planned entry, whose id is 0.
  static github::WorkflowJob job(std::string name, std::string status = "in_progress") {
    github::WorkflowJob j;
    j.id = 7;
    j.name = std::move(name);
    j.status = std::move(status);
    return j;
  }
  // Puts name and planned state into one string, a star marking the planned ones, so that one
  // comparison checks order and state together.
  static std::vector<std::string> names(const std::vector<github::WorkflowJob>& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs) out.push_back(j.name + (j.status == "planned" ? "*" : ""));
    return out;
  }
  TempRepo repo_;
  const std::optional<std::string> path_ = ".github/workflows/ci.yml";
};

TEST_F(PlannedJobs, AddsMissingJobsAndOrdersByTheFile) {
  // Out of file order on purpose, with a matrix job that must be matched to test and a job that
  // the file does not declare.
  std::vector<github::WorkflowJob> jobs = {job("test (a)"), job("other"), job("lint")};
  augment_jobs_with_planned(repo_.dir(), path_, "in_progress", jobs);
  // Declared jobs come in the order of the file and undeclared ones after them. Deploy has no job
  // yet, so it gets a planned entry at its own place, which is index 2.
  EXPECT_EQ(names(jobs), (std::vector<std::string>{"lint", "test (a)", "Deploy*", "other"}));
  EXPECT_EQ(jobs[2].id, 0u);
  EXPECT_EQ(jobs[2].html_url, "");
  EXPECT_FALSE(jobs[2].conclusion);

  // Polling again once deploy runs: the real job replaces the planned one.
  jobs.push_back(job("deploy"));
  // The list goes in with the planned Deploy still in it and the real deploy at its end. The real
  // one matches by key, takes the third place, and the planned entry is gone, so the call can be
  // repeated on its own result.
  augment_jobs_with_planned(repo_.dir(), path_, "in_progress", jobs);
  EXPECT_EQ(names(jobs), (std::vector<std::string>{"lint", "test (a)", "deploy", "other"}));
}

TEST_F(PlannedJobs, LeavesTheListAloneWhenNothingCanBePlanned) {
  // "other" stands before "lint", which the file would reverse, so a call that merely sorted the
  // list would show up too.
  const std::vector<github::WorkflowJob> before = {job("other"), job("lint")};
  struct Case {
    const char* what;
    std::optional<std::string> path;
    const char* status;
  };
  // In the first row the file is readable and the run's status alone stops the planning; in the
  // other three the run is still queued and the path yields no jobs.
  for (const Case& c : std::vector<Case>{{"completed run", path_, "completed"},
                                         {"no path", std::nullopt, "queued"},
                                         {"missing file", ".github/workflows/gone.yml", "queued"},
                                         {"a file without jobs", ".gitignore", "queued"}}) {
    repo_.write(".gitignore", "build/\n");
    // A fresh copy for each row, because the call changes the list it is given.
    auto jobs = before;
    augment_jobs_with_planned(repo_.dir(), c.path, c.status, jobs);
    EXPECT_EQ(names(jobs), names(before)) << c.what;
  }
}

// Here the checks come from several workflow runs at once, and the paths of those runs say which
// files to read.
TEST_F(PlannedJobs, CheckRunsOfSeveralRunsShareOneDeclarationEach) {
  repo_.write(".github/workflows/b.yml", "jobs:\n  build:\n    name: BUILD\n");
  std::vector<github::CiCheckRun> checks(1);
  checks[0].name = "build";
  checks[0].status = "completed";
  // ci.yml is listed twice and must still give each of its jobs once. The run whose path is a
  // number is passed over without stopping the ones after it.
  const json runs = json::array({{{"path", ".github/workflows/ci.yml"}},
                                 {{"path", ".github/workflows/ci.yml"}},
                                 {{"path", 3}},
                                 {{"path", ".github/workflows/b.yml"}}});
  augment_ci_from_runs(repo_.dir(), runs, checks);
  std::vector<std::string> got;
  for (const auto& c : checks) got.push_back(c.name + (c.status == "planned" ? "*" : ""));
  // "build" covers BUILD by letter case: no planned entry for it.
  EXPECT_EQ(got, (std::vector<std::string>{"lint*", "test*", "Deploy*", "build"}));
}

TEST(WorkflowFilePath, StaysInsideTheWorkingTree) {
  TempRepo repo;
  repo.write(".github/workflows/ok.yml", "jobs:\n  a:\n");
  // Lies beside the repository, and takes the repository's folder name into its own so that tests
  // running side by side do not share it.
  const fs::path outside = repo.path().parent_path() / (repo.path().filename().string() + "-outside.yml");
  { std::ofstream(outside) << "jobs:\n  secret:\n"; }
  // The link's own path is inside the tree while its target is not, so a check of the path text
  // alone would let it through.
  fs::create_symlink(outside, repo.path() / ".github/workflows/link.yml");

  struct Case {
    std::string path;
    bool accepted;
  };
  // A leading "./" is accepted, but ".." is refused even where it leads back to the same file, and
  // so is an absolute path. The empty path and "." name no file.
  const std::vector<Case> cases = {
      {".github/workflows/ok.yml", true},
      {"./.github/workflows/ok.yml", true},
      {".github/workflows/../workflows/ok.yml", false},
      {"../" + repo.path().filename().string() + "-outside.yml", false},
      {outside.string(), false},
      {".github/workflows/link.yml", false},
      {"", false},
      {".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workflow_file_path(repo.dir(), c.path).has_value(), c.accepted) << c.path;
  }

  // A run pointing outside adds nothing; dispatch inputs fail with the file message.
  std::vector<github::WorkflowJob> jobs;
  // Had the outside file been read, its job named secret would now be in the list as planned.
  augment_jobs_with_planned(repo.dir(), "../" + repo.path().filename().string() + "-outside.yml",
                            "queued", jobs);
  EXPECT_TRUE(jobs.empty());
  const auto inputs = get_workflow_dispatch_inputs(repo.dir(), ".github/workflows/link.yml");
  ASSERT_FALSE(inputs);
  // Compares the start alone: the reason after the colon is not fixed here.
  EXPECT_TRUE(inputs.error().message.starts_with("Failed to read workflow file " + repo.dir() +
                                         "/.github/workflows/link.yml: "))
      << inputs.error().message;
  // Outside the repository's directory, so it is removed by hand.
  fs::remove(outside);
}

std::vector<std::string> describe(const std::vector<github::WorkflowDispatchInput>& inputs) {
  std::vector<std::string> out;
  for (const auto& i : inputs) {
    std::string options;
    for (const auto& o : i.options) options += "|" + o;
    out.push_back(i.name + " req=" + (i.required ? "1" : "0") + " type=" + i.input_type +
                  " default=" + i.default_value.value_or("<none>") + " desc=" + i.description +
                  " opts=" + options);
  }
  return out;
}

// The level of the inputs comes from the file itself, so two-column and four-column files read
// alike.
TEST(WorkflowDispatchInputs, ReadsInputsAtTheFilesOwnIndentation) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> want;
  };
  // In the first row the later description wins, and "- x" after it is no option, because the
  // options list has ended by then. A quoted "true" counts as required but True does not. A type
  // key without a value gives an empty type, while a missing one gives string. An empty quoted
  // default counts as none.
  const std::vector<Case> cases = {
      {"two columns, all properties",
       "on:\n  workflow_dispatch:\n    inputs:\n      env:\n        description: 'Where to'\n"
       "        required: \"true\"\n        default: staging\n        type: choice\n"
       "        options:\n          - staging\n          - 'production'\n"
       "        description: Target\n          - x\n      dry:\n        required: True\n"
       "        type:\n        default: ''\n"
       "  push:\n",
       {"env req=1 type=choice default=staging desc=Target opts=|staging|production",
        "dry req=0 type= default=<none> desc= opts="}},
      {"four columns",
       "on:\n    workflow_dispatch:\n        inputs:\n            version:\n"
       "                description: Version\n            notes:\n                type: string\n",
       {"version req=0 type=string default=<none> desc=Version opts=",
        "notes req=0 type=string default=<none> desc= opts="}},
      {"a comment above the first input does not set the level",
       "on:\n  workflow_dispatch:\n    inputs:\n          # what to run\n      level:\n        default: 3\n",
       {"level req=0 type=string default=3 desc= opts="}},
      {"workflow_dispatch followed by a sibling", "on:\n  workflow_dispatch:\n  push:\n    inputs:\n      a:\n", {}},
      {"workflow_dispatch as the last line", "on:\n  workflow_dispatch:", {}},
      {"no workflow_dispatch", "on:\n  push:\n", {}},
  };
  for (const auto& c : cases) {
    // The order of the inputs is compared too, as they stand in the file.
    EXPECT_EQ(describe(parse_workflow_dispatch_inputs(c.text)), c.want) << c.what;
  }
}

// The same reader, now by way of a repository and a relative path, with the result wrapped so that
// a file that cannot be read is an error and not an empty list.
TEST(WorkflowDispatchInputs, ReadsTheFileInTheWorkingTree) {
  TempRepo repo;
  repo.write(".github/workflows/release.yml",
             "on:\n  workflow_dispatch:\n    inputs:\n      tag:\n        required: true\n");
  const auto inputs = get_workflow_dispatch_inputs(repo.dir(), ".github/workflows/release.yml");
  ASSERT_TRUE(inputs) << inputs.error().message;
  EXPECT_EQ(describe(*inputs), (std::vector<std::string>{"tag req=1 type=string default=<none> desc= opts="}));

  const auto missing = get_workflow_dispatch_inputs(repo.dir(), ".github/workflows/none.yml");
  ASSERT_FALSE(missing);
  // The whole message is compared here: the full path, then the system's own text for a missing
  // file.
  EXPECT_EQ(missing.error().message, "Failed to read workflow file " + repo.dir() +
                                 "/.github/workflows/none.yml: No such file or directory");
}

}  // namespace workflow_files_test
}  // namespace
}  // namespace korvane::workflow_files
