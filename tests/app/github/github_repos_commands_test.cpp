// The repository management commands (pickers, create, fork, transfer, delete, the polls,
// settings and name checks) through the registry, against the GitHub stand-in answering with
// GitHub's published examples. The settings cache runs on a clock the test moves, and the
// polls' waits are recorded instead of slept.

#include "app/commands/github/github_repos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace github_repos_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;
using namespace std::chrono_literals;

// Installed as GITHUB_TOKEN for every test by the fixture; the pickers test expects this same text
// after "Bearer " in the Authorization header.
constexpr const char* kToken = "ghp_repos_test_token";

// Sends no headers, so a test that needs one, such as the ETag in the settings change test, builds
// its StubResponse by hand.
StubResponse json_answer(const json& body, int status = 200) {
  return StubResponse{status, {}, body.dump()};
}

// The record the page receives for one of GitHub's repository objects: GitHub's own
// object never goes through.
json summary_of(const json& repo) {
  // The lookup is guarded because operator[] on a const json with a missing key is undefined
  // behaviour, not a null. A key that is absent and a key that holds null both come out as null
  // here.
  const auto or_null = [&](const char* key) {
    return repo.contains(key) ? repo[key] : json(nullptr);
  };
  // The fields read with [] must be present in the input. Those read with value() fall back when
  // the key is absent, but a null under such a key would throw, since null does not convert to a
  // string or a number. That is why the nullable fields go through or_null instead.
  return {{"id", repo["id"]},
          {"name", repo["name"]},
          {"fullName", repo["full_name"]},
          {"owner", repo["owner"]["login"]},
          {"description", or_null("description")},
          {"private", repo["private"]},
          {"fork", repo["fork"]},
          {"htmlUrl", repo["html_url"]},
          {"cloneUrl", repo.value("clone_url", "")},
          {"sshUrl", repo.value("ssh_url", "")},
          {"defaultBranch", repo.value("default_branch", "")},
          {"language", or_null("language")},
          {"stargazersCount", repo.value("stargazers_count", 0)},
          {"pushedAt", or_null("pushed_at")},
          {"updatedAt", or_null("updated_at")}};
}

// Keeps GitHub's order. Starting from json::array() matters for an empty listing: a default json
// would be null and would not compare equal to [].
json summaries_of(const json& repos) {
  json out = json::array();
  for (const auto& repo : repos) out.push_back(summary_of(repo));
  return out;
}

// A repository whose origin is octocat/Hello-World on GitHub, a token, GitHub on loopback, a
// settings cache on the test's clock and polls that only count their waits.
class GithubRepoCommands : public ::testing::Test {
 protected:
  // The clock lambda reads seconds_ on each call, so a test ages cache entries just by adding to
  // seconds_, with no real time passing.
  GithubRepoCommands()
      : cache_([this] { return std::chrono::steady_clock::time_point(seconds_.load() * 1s); }),
        client_([this](Registry& r, RepoPool&) {
          // The commands call this in place of a real sleep. It notes the duration and returns at
          // once, so a poll runs through its attempts without delay and the test can check each
          // wait afterwards.
          register_github_repos_commands(r, cache_, [this](std::chrono::milliseconds d) {
            std::lock_guard lock(waits_mutex_);
            waits_.push_back(d);
          });
        }) {
    // Commands that take no owner or repository argument find octocat/Hello-World through this
    // remote. Nothing is fetched from it; only its URL is used.
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  // Fills in the fixture's repository only when the key is absent. An explicit null counts as
  // present, so a test passes {"repoPath", nullptr} to send a command with no repository at all.
  // The payload is taken by value, so the caller's json stays as it was.
  CommandAnswer call(const std::string& command, json payload) {
    if (!payload.contains("repoPath")) payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // Returns a copy taken under the lock, so a caller can compare it without holding waits_mutex_.
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(waits_mutex_);
    return waits_;
  }

  // Lists the recorded requests in order as "GET /path?query". gh_.stub().clear() empties that
  // record but keeps the registered answers, so tests call it just before the step whose requests
  // they want to see.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : gh_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  // Fake time in seconds, read by the clock given to cache_. It is declared before cache_ so that
  // it exists for as long as the cache can ask for the time.
  std::atomic<long> seconds_{10'000};
  github::RepoSettingsCache cache_;
  // Guards waits_ between the recorder handed to the commands and the test body. Both waits() and
  // any test that clears the list must take it.
  std::mutex waits_mutex_;
  std::vector<std::chrono::milliseconds> waits_;
  // Declared last on purpose: the registered commands hold references to cache_, waits_mutex_ and
  // waits_, so the client has to be built after them and destroyed before them.
  CommandClient client_;
};

TEST_F(GithubRepoCommands, WithoutATokenNothingIsSent) {
  // Overrides the fixture's token until the end of this test.
  ScopedEnv no_token("GITHUB_TOKEN", "");
  // Each payload carries usable arguments, including the matching confirmation for the transfer
  // and the deletion, so that the missing token is the only reason left for a refusal. A new
  // command of this group that needs a token belongs in this list.
  const std::vector<std::pair<std::string, json>> calls = {
      {"list_github_repos", {{"repoPath", nullptr}, {"section", "owner"}}},
      {"create_github_repository", {{"name", "tools"}, {"private", false}, {"autoInit", false}}},
      {"fork_github_repository", {{"owner", "octocat"}, {"repo", "Hello-World"}}},
      {"poll_repo_accessible", {{"fullName", "octocat/Hello-World"}}},
      {"transfer_github_repository",
       {{"newOwner", "acme"}, {"confirmFullName", "octocat/Hello-World"}}},
      {"poll_transfer_complete", {{"expectedFullName", "acme/Hello-World"}}},
      {"delete_github_repository", {{"confirmFullName", "octocat/Hello-World"}}},
      {"get_repo_settings", json::object()},
      {"update_repo_settings", {{"updates", {{"description", "x"}}}}},
      {"check_github_repo_available", {{"owner", "octocat"}, {"name", "tools"}}},
      {"check_repo_name_available", {{"newName", "tools"}}},
  };
  for (const auto& [command, payload] : calls) {
    const auto answer = call(command, payload);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.code(), "AUTH_ERROR") << command;
    EXPECT_EQ(answer.message(), "GitHub token not configured") << command;
  }
  // The token is checked before the first attempt: the polls have neither sent a request nor
  // waited once.
  EXPECT_TRUE(gh_.requests().empty());
  EXPECT_TRUE(waits().empty());
}

TEST_F(GithubRepoCommands, PickersAskForOnePageOfTheirSection) {
  const json listed = github_example("minimal-repository-items");
  const json found = github_example("repo-search-result-item-paginated");
  // The three listings share one body, so the answers cannot tell them apart. What distinguishes
  // the sections is the request target checked for each row.
  for (const char* path : {"/user/repos", "/user/starred", "/orgs/acme/repos"}) {
    gh_.stub().on("GET", path, json_answer(listed));
  }
  gh_.stub().on("GET", "/search/repositories", json_answer(found));
  // Without these two checks an empty example would let the comparisons below pass while proving
  // nothing about the mapping.
  ASSERT_FALSE(listed.empty());
  ASSERT_FALSE(found["items"].empty());
  const json repos = summaries_of(listed);
  // Ties the expected records back to GitHub's raw object, so that summary_of is not the only
  // judge of its own output.
  EXPECT_EQ(repos[0]["fullName"], listed[0]["full_name"]);
  // A search answers with an envelope around the records, where the other sections answer with a
  // bare array.
  const json search = {{"incompleteResults", found["incomplete_results"]},
                       {"items", summaries_of(found["items"])},
                       {"totalCount", found["total_count"]}};
  struct Case {
    json args;
    std::string target;  // the one request, or empty when none may go out
    bool ok;
    json value;  // the answer, or the error message
  };
  // The rows fix the defaults, page 1 and 30 per page, and show that a null page means the
  // default. Section names match by exact letter case, so "Owner" is refused, and "org" without a
  // colon and a name is unknown; neither sends anything. The sort parameters differ by section:
  // repositories by push, starred and search results by update.
  const std::vector<Case> cases = {
      {{{"section", "owner"}},
       "/user/repos?affiliation=owner&sort=pushed&direction=desc&page=1&per_page=30", true, repos},
      {{{"section", "collaborator"}, {"page", 3}, {"perPage", 5}},
       "/user/repos?affiliation=collaborator&sort=pushed&direction=desc&page=3&per_page=5", true,
       repos},
      {{{"section", "starred"}, {"page", nullptr}},
       "/user/starred?page=1&per_page=30&sort=updated&direction=desc", true, repos},
      {{{"section", "org:acme"}, {"perPage", 100}},
       "/orgs/acme/repos?sort=pushed&direction=desc&page=1&per_page=100", true, repos},
      // The search text is one query value: "&" and "#" cannot add parameters or cut it.
      {{{"section", "search"}, {"searchQuery", "topic:git&per_page=1#x"}},
       "/search/repositories?q=topic%3Agit%26per_page%3D1%23x&page=1&per_page=30&sort=updated&"
       "order=desc",
       true, search},
      {{{"section", "search"}, {"searchQuery", ""}},
       "/search/repositories?q=&page=1&per_page=30&sort=updated&order=desc", true, search},
      {{{"section", "search"}}, "", false, "search_query is required for search section"},
      {{{"section", "Owner"}}, "", false, "Unknown section: Owner"},
      {{{"section", "org"}}, "", false, "Unknown section: org"},
      // An organisation that would leave /orgs/{org}/repos stays one segment.
      {{{"section", "org:a/b?c#d e"}},
       "/orgs/a%2Fb%3Fc%23d%20e/repos?sort=pushed&direction=desc&page=1&per_page=30", false,
       "HTTP 404: Not Found"},
  };
  for (const auto& row : cases) {
    // Drops the previous row's requests, so that targets() below holds this row's only. The
    // answers registered above remain.
    gh_.stub().clear();
    json args = row.args;
    // An explicit null stops call() from filling in the fixture's repository: the pickers work
    // with no repository open.
    args["repoPath"] = nullptr;
    const auto answer = call("list_github_repos", args);
    EXPECT_EQ(answer.ok, row.ok) << row.args << " " << answer;
    EXPECT_EQ(row.ok ? answer.value : json(answer.message()), row.value) << row.args;
    const auto sent = targets();
    if (row.target.empty()) {
      EXPECT_TRUE(sent.empty()) << row.args;
    } else {
      // Compares the whole list, so a second request, for instance for a following page, would
      // fail the row as well as a wrong target.
      EXPECT_EQ(sent, std::vector<std::string>{"GET " + row.target}) << row.args;
    }
  }
  // A listing answered with an object reads as an empty list; a failure carries the status.
  gh_.stub().on("GET", "/user/starred", json_answer({{"message", "odd"}}));
  EXPECT_EQ(call("list_github_repos", {{"section", "starred"}}).value, json::array());
  // Registering the same method and path again replaces the earlier answer, so this section now
  // fails where it succeeded in the table.
  gh_.stub().on("GET", "/user/repos", StubResponse{500, {}, R"({"message":"boom"})"});
  EXPECT_EQ(call("list_github_repos", {{"section", "owner"}}).message(),
            "HTTP 500: boom");
  // The last request is the failed listing just above, which shows the headers go out whatever the
  // answer turns out to be.
  const auto request = gh_.requests().back();
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(request.header("X-GitHub-Api-Version"), "2022-11-28");
}

TEST_F(GithubRepoCommands, CreateAndForkSendTheirBodyAndAnswerTheRepositoryRecord) {
  // One example answers every creation and fork. Its full name is octocat/Hello-World even when
  // the request says "tools" or goes to acme, so a record built from the arguments instead of the
  // response would be caught.
  const json created = github_example("full-repository");
  gh_.stub().on("POST", "/user/repos", json_answer(created, 201));
  gh_.stub().on("POST", "/orgs/acme/repos", json_answer(created, 201));
  gh_.stub().on("POST", "/repos/octocat/Hello-World/forks", json_answer(created, 202));
  struct Case {
    std::string command;
    json args;
    std::string target;
    json body;
  };
  // The owner argument decides the endpoint: absent, the request goes to /user/repos; "acme" sends
  // it to /orgs/acme/repos. The row with autoInit false passes both templates and expects neither
  // in the body, while the row with autoInit true expects gitignore_template to be sent. A
  // description of a single space goes through untrimmed.
  const std::vector<Case> cases = {
      {"create_github_repository",
       {{"name", "tools"}, {"private", true}, {"autoInit", false}, {"description", ""},
        {"gitignoreTemplate", "C"}, {"licenseTemplate", "mit"}},
       "/user/repos",
       {{"name", "tools"}, {"private", true}, {"auto_init", false}}},
      {"create_github_repository",
       {{"name", "tools"}, {"private", false}, {"autoInit", true}, {"description", " "},
        {"owner", "acme"}, {"gitignoreTemplate", ""}},
       "/orgs/acme/repos",
       {{"name", "tools"}, {"private", false}, {"auto_init", true}, {"description", " "},
        {"gitignore_template", ""}}},
      {"fork_github_repository", {{"owner", "octocat"}, {"repo", "Hello-World"}},
       "/repos/octocat/Hello-World/forks", json::object()},
      {"fork_github_repository",
       {{"owner", "octocat"}, {"repo", "Hello-World"}, {"forkToOrg", "acme"}},
       "/repos/octocat/Hello-World/forks", {{"organization", "acme"}}},
  };
  for (const auto& row : cases) {
    gh_.stub().clear();
    json args = row.args;
    args["repoPath"] = nullptr;
    const auto answer = call(row.command, args);
    // Fatal rather than an expectation, because the lines below read fields of the answer and of
    // the request.
    ASSERT_TRUE(answer.ok) << row.args << " " << answer;
    EXPECT_EQ(answer.value, summary_of(created));
    EXPECT_EQ(answer.value["fullName"], "octocat/Hello-World");
    const auto sent = gh_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST " + row.target);
    // Parsed before comparing, so key order and spacing do not matter. A fork without forkToOrg
    // must still send the JSON object {}, since a body with no text at all would make the parse
    // throw.
    EXPECT_EQ(json::parse(sent[0].body), row.body) << row.args;
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  }

  struct Failure {
    std::string command;
    StubResponse response;
    std::string message;
  };
  // A 422 means a rejected name only for the creation, whose message quotes the requested "tools";
  // the same status on a fork keeps the general "HTTP status: message" form. An HTML error page is
  // not shown to the user: the standard reason phrase for 500 takes its place.
  const std::vector<Failure> failures = {
      {"create_github_repository",
       {422, {}, R"({"message":"name already exists on this account"})"},
       "Repository name \"tools\" already exists or is invalid: name already exists on this "
       "account"},
      {"create_github_repository", {500, {}, "<html>oops</html>"},
       "HTTP 500: Internal Server Error"},
      {"fork_github_repository", {422, {}, R"({"message":"Validation Failed"})"},
       "HTTP 422: Validation Failed"},
  };
  for (const auto& row : failures) {
    // The response is registered for both endpoints, so one loop serves either command; the row's
    // command decides which one is hit.
    gh_.stub().on("POST", "/user/repos", row.response);
    gh_.stub().on("POST", "/repos/octocat/Hello-World/forks", row.response);
    const json args = row.command == "fork_github_repository"
                          ? json{{"owner", "octocat"}, {"repo", "Hello-World"}}
                          : json{{"name", "tools"}, {"private", false}, {"autoInit", false}};
    EXPECT_EQ(call(row.command, args).message(), row.message);
  }
}

// Names that could re-aim an authenticated request: each is refused before anything is
// sent, or goes out as one encoded segment of the path its command calls.
TEST_F(GithubRepoCommands, OutsideNamesNeverChangeWhichPathIsCalled) {
  // Separators that would add a path segment, start a query or cut the path at a fragment, plus a
  // space and ".." both plain and already percent-encoded.
  const std::vector<std::string> hostile = {"a/b", "a#b", "a?b", "a b", "%2e%2e", "..", ""};
  for (const auto& bad : hostile) {
    SCOPED_TRACE("'" + bad + "'");
    gh_.stub().clear();
    // Puts the bad text in each position a name can take. Joined into a full name it can change
    // the number of pieces: "octocat/" + "a/b" gives "octocat/a/b". With maxWaitSecs 0 a poll that
    // wrongly accepted the name would make a single attempt, which is enough to show up in
    // targets().
    const std::vector<std::pair<std::string, json>> refused = {
        {"fork_github_repository", {{"owner", bad}, {"repo", "Hello-World"}}},
        {"fork_github_repository", {{"owner", "octocat"}, {"repo", bad}}},
        {"poll_repo_accessible", {{"fullName", "octocat/" + bad}, {"maxWaitSecs", 0}}},
        {"poll_repo_accessible", {{"fullName", bad + "/x"}, {"maxWaitSecs", 0}}},
        {"poll_transfer_complete", {{"expectedFullName", "acme/" + bad}, {"maxWaitSecs", 0}}},
        {"check_github_repo_available", {{"owner", bad}, {"name", "tools"}}},
        {"check_github_repo_available", {{"owner", "octocat"}, {"name", bad}}},
        {"check_repo_name_available", {{"newName", bad}}},
    };
    for (const auto& [command, args] : refused) {
      const auto answer = call(command, args);
      EXPECT_FALSE(answer.ok) << command << " " << args;
    }
    // Compared with an empty list instead of testing empty(), so that a failure prints the path
    // that was called.
    EXPECT_EQ(targets(), std::vector<std::string>{});
  }
  // An organisation name is a segment of its own: encoded, never split.
  gh_.stub().clear();
  // The answer is ignored; only the target counts. The slashes, "?" and "#" become %2F, %3F and
  // %23, so the ".." stays inside one segment and cannot climb out of /orgs.
  call("create_github_repository",
       {{"name", "tools"}, {"private", false}, {"autoInit", false}, {"owner", "a/../b?x#y"}});
  EXPECT_EQ(targets(), std::vector<std::string>{"POST /orgs/a%2F..%2Fb%3Fx%23y/repos"});
  // "owner/repo" with a third piece is not a full name.
  EXPECT_FALSE(call("poll_repo_accessible", {{"fullName", "a/b/c"}}).ok);
}

TEST_F(GithubRepoCommands, PollsCountTheirAttemptsAndReportAMissingAnswer) {
  // The number of 404 answers given before the repository appears. The 1000 is beyond the attempts
  // of any row, so it stands for "never".
  std::atomic<int> accessible_after{1000};
  std::atomic<int> seen{0};
  // Counts requests and answers 404 until the count passes accessible_after: with 1, the first
  // request gets 404 and the second gets 200. The full name is returned in lower case although the
  // path says Tools, which the transfer poll has to accept as the same name.
  gh_.stub().on("GET", "/repos/acme/Tools", [&](const RecordedRequest&) {
    return ++seen > accessible_after ? json_answer({{"full_name", "acme/tools"}})
                                     : StubResponse{404, {}, R"({"message":"Not Found"})"};
  });
  // The answer is compared whole: {true, false} is a command that succeeded and reports "not yet",
  // which differs from a command that failed.
  struct Case {
    std::string command;
    json args;
    int accessible_after;
    CommandAnswer answer;
    std::size_t requests;
  };
  // The rows fit one attempt for each whole two seconds of maxWaitSecs, and at least one: 5 gives
  // 2 attempts, 1 and 0 give 1. With no maxWaitSecs there are 15. A repository that appears ends
  // the poll early: with one 404 first, the second request answers true.
  const std::vector<Case> cases = {
      {"poll_repo_accessible", {{"fullName", "acme/Tools"}}, 1000, {true, false}, 15},
      {"poll_repo_accessible", {{"fullName", "acme/Tools"}, {"maxWaitSecs", 5}}, 1000,
       {true, false}, 2},
      {"poll_repo_accessible", {{"fullName", "acme/Tools"}, {"maxWaitSecs", 0}}, 1000,
       {true, false}, 1},
      {"poll_repo_accessible", {{"fullName", "acme/Tools"}}, 1, {true, true}, 2},
      // A transfer counts only when GitHub answers under the expected name, letter case aside.
      {"poll_transfer_complete", {{"expectedFullName", "Acme/Tools"}, {"maxWaitSecs", 1}}, 0,
       {true, false}, 1},
      {"poll_transfer_complete", {{"expectedFullName", "acme/Tools"}}, 2, {true, true}, 3},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    gh_.stub().clear();
    {
      // The recorder appends to the same vector under this lock, so clearing it takes the lock
      // too.
      std::lock_guard lock(waits_mutex_);
      waits_.clear();
    }
    // The handler is shared by the rows, so its counter starts again for each; otherwise earlier
    // requests would count towards this row's 404 answers.
    seen = 0;
    accessible_after = row.accessible_after;
    EXPECT_EQ(call(row.command, row.args), row.answer);
    EXPECT_EQ(gh_.requests().size(), row.requests);
    // Every unsuccessful attempt, the last one too, is followed by a two-second wait.
    const std::size_t failed = row.answer.value == true ? row.requests - 1 : row.requests;
    // Checks both the number and the length of the waits. Fifteen failed attempts leave fifteen
    // entries of 2000 ms, while success on the second request leaves one.
    EXPECT_EQ(waits(), std::vector<std::chrono::milliseconds>(failed, 2000ms));
  }
  // GitHub answering under another name is "not yet", for every attempt.
  gh_.stub().on("GET", "/repos/acme/Hello-World",
                json_answer(github_example("full-repository")));  // octocat/Hello-World
  // The status here is 200, so this shows that the transfer poll reads full_name and does not take
  // a found repository as proof. The parentheses around CommandAnswer keep the macro from
  // splitting at the comma inside the braces.
  EXPECT_EQ(call("poll_transfer_complete", {{"expectedFullName", "acme/Hello-World"}}),
            (CommandAnswer{true, false}));

  // No answer at all is an error, never an answer either way.
  ScopedEnv nowhere("KORVANE_GITHUB_API_URL", "http://127.0.0.1:1");
  // The API address now points at a loopback port where no server is expected, so the request
  // fails before there is any HTTP status. Unlike a 404, which means "not yet", this has to end
  // the poll with an error.
  for (const auto& [command, key] : {std::pair{"poll_repo_accessible", "fullName"},
                                     std::pair{"poll_transfer_complete", "expectedFullName"}}) {
    const auto answer = call(command, {{key, "acme/Tools"}});
    EXPECT_FALSE(answer.ok) << command;
    // Only the prefix is compared, since the rest is the transport's own wording.
    EXPECT_TRUE(answer.message().starts_with("REST request failed: ")) << answer;
  }
}

TEST_F(GithubRepoCommands, SettingsAreCachedForTenMinutesPerPathText) {
  // Numbers the fetches. The description then tells which fetch an answer came from, so a cached
  // answer repeats its number and a new one raises it.
  std::atomic<int> version{0};
  gh_.stub().on("GET", "/repos/octocat/Hello-World", [&](const RecordedRequest&) {
    json repo = github_example("full-repository");
    repo["description"] = "version " + std::to_string(++version);
    return json_answer(repo);
  });
  const auto description = [](const CommandAnswer& a) { return a.value["description"]; };

  const auto first = call("get_repo_settings", json::object());
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["fullName"], "octocat/Hello-World");
  EXPECT_EQ(description(first), "version 1");
  // At 599 seconds the entry still serves, and a null force counts as not forced. One more second
  // makes it exactly 600, and the entry is already stale: the limit itself is outside the
  // lifetime.
  seconds_ += 599;
  EXPECT_EQ(call("get_repo_settings", {{"force", nullptr}}), first);
  EXPECT_EQ(gh_.requests().size(), 1u);
  seconds_ += 1;
  EXPECT_EQ(description(call("get_repo_settings", json::object())), "version 2");
  // Forced although version 2 was fetched a moment ago. The answer is also stored, which is why
  // the read without a token below finds version 3.
  EXPECT_EQ(description(call("get_repo_settings", {{"force", true}})), "version 3");
  // The first read, the expired one and the forced one. The read at 599 seconds added none.
  EXPECT_EQ(gh_.requests().size(), 3u);

  // A fresh entry needs no token; a forced read does.
  {
    ScopedEnv no_token("GITHUB_TOKEN", "");
    // Served from the cache before the token is looked at, so the settings stay readable for the
    // rest of the ten minutes.
    EXPECT_EQ(description(call("get_repo_settings", json::object())), "version 3");
    EXPECT_EQ(call("get_repo_settings", {{"force", true}}).message(),
              "GitHub token not configured");
  }
  // The same repository under another path text is another entry.
  EXPECT_EQ(description(call("get_repo_settings", {{"repoPath", repo_.dir() + "/"}})),
            "version 4");
}

TEST_F(GithubRepoCommands, SettingsMapGithubsRepositoryObject) {
  const json full = github_example("full-repository");
  // Leaves out nearly every field to bring out the defaults, and gives permissions as a number to
  // show that a value of the wrong type is tolerated.
  json bare = {{"name", "bare"}, {"homepage", ""}, {"description", ""}, {"permissions", 5}};
  gh_.stub().on("GET", "/repos/octocat/Hello-World", json_answer(full));
  const auto mapped = call("get_repo_settings", json::object());
  ASSERT_TRUE(mapped.ok) << mapped;
  // Built from the example field by field, so a renamed or dropped key fails the comparison. The
  // value() calls cover keys the example may lack and repeat the defaults: merge, squash and
  // rebase are allowed, automatic merging is not. Missing maintain and triage permissions are
  // null, meaning unknown, where a false would claim they were refused.
  const json expected = {
      {"name", full["name"]},
      {"fullName", full["full_name"]},
      {"description", full["description"]},
      {"homepage", full["homepage"]},
      {"private", full["private"]},
      {"visibility", full["visibility"]},
      {"isTemplate", full["is_template"]},
      {"defaultBranch", full["default_branch"]},
      {"hasIssues", full["has_issues"]},
      {"hasWiki", full["has_wiki"]},
      {"hasProjects", full["has_projects"]},
      {"allowMergeCommit", full.value("allow_merge_commit", true)},
      {"allowSquashMerge", full.value("allow_squash_merge", true)},
      {"allowRebaseMerge", full.value("allow_rebase_merge", true)},
      {"allowAutoMerge", full.value("allow_auto_merge", false)},
      {"allowUpdateBranch", full.value("allow_update_branch", false)},
      {"deleteBranchOnMerge", full.value("delete_branch_on_merge", false)},
      {"webCommitSignoffRequired", full.value("web_commit_signoff_required", false)},
      {"archived", full["archived"]},
      {"mergeCommitTitle", full.value("merge_commit_title", json(nullptr))},
      {"mergeCommitMessage", full.value("merge_commit_message", json(nullptr))},
      {"squashMergeCommitTitle", full.value("squash_merge_commit_title", json(nullptr))},
      {"squashMergeCommitMessage", full.value("squash_merge_commit_message", json(nullptr))},
      {"permissions",
       {{"admin", full["permissions"]["admin"]},
        {"push", full["permissions"]["push"]},
        {"pull", full["permissions"]["pull"]},
        {"maintain", full["permissions"].value("maintain", json(nullptr))},
        {"triage", full["permissions"].value("triage", json(nullptr))}}},
  };
  EXPECT_EQ(mapped.value, expected);

  // Defaults: visibility "private" whatever `private` says, "main", an empty homepage as
  // null while an empty description stays, permissions of defaults when not an object.
  gh_.stub().on("GET", "/repos/octocat/Hello-World", json_answer(bare));
  // Has to be forced: the full mapping from the first half of the test is still fresh and would be
  // returned instead.
  const auto defaults = call("get_repo_settings", {{"force", true}});
  EXPECT_EQ(defaults.value["visibility"], "private");
  EXPECT_EQ(defaults.value["defaultBranch"], "main");
  EXPECT_EQ(defaults.value["homepage"], nullptr);
  EXPECT_EQ(defaults.value["description"], "");
  EXPECT_EQ(defaults.value["hasIssues"], true);
  EXPECT_EQ(defaults.value["allowAutoMerge"], false);
  // The number given for permissions yields the same record as an absent object would, so the page
  // can read the five keys without checking the type first.
  EXPECT_EQ(defaults.value["permissions"],
            (json{{"admin", false}, {"push", false}, {"pull", false}, {"maintain", nullptr},
                  {"triage", nullptr}}));
}

TEST_F(GithubRepoCommands, ASettingsChangeReplacesTheCachedEntry) {
  json repo = github_example("full-repository");
  // This answer carries an ETag so that there is something to forget: the check on If-None-Match
  // further down would mean little if the server had never sent one.
  gh_.stub().on("GET", "/repos/octocat/Hello-World", StubResponse{200, {{"ETag", "\"v1\""}}, repo.dump()});
  ASSERT_TRUE(call("get_repo_settings", json::object()).ok);

  json changed = repo;
  changed["description"] = "changed";
  gh_.stub().on("PATCH", "/repos/octocat/Hello-World", json_answer(changed));
  const json updates = {{"description", "changed"}};
  // The record comes from the PATCH response, and the same record goes into the cache.
  const auto answer = call("update_repo_settings", {{"updates", updates}});
  ASSERT_TRUE(answer.ok) << answer;
  EXPECT_EQ(answer.value["description"], "changed");
  const auto patch = gh_.requests().back();
  EXPECT_EQ(patch.method + " " + patch.target, "PATCH /repos/octocat/Hello-World");
  // The updates reach GitHub under the names the caller used, without translation or additions.
  EXPECT_EQ(json::parse(patch.body), updates);
  gh_.stub().clear();
  // Equal to the answer of the change and sent without a request, although the registered GET
  // still holds the old description. A new fetch would show up in both checks.
  EXPECT_EQ(call("get_repo_settings", json::object()), answer);
  EXPECT_TRUE(gh_.requests().empty());

  // A refused change keeps the entry, but the ETag is gone: the next forced read is plain.
  gh_.stub().on("PATCH", "/repos/octocat/Hello-World",
                StubResponse{422, {}, R"({"message":"Validation Failed"})"});
  // The updates are not checked locally: a plain string is sent as it is, and GitHub's refusal
  // comes back with a prefix.
  EXPECT_EQ(call("update_repo_settings", {{"updates", "not an object"}}).message(),
            "Failed to update repo settings: HTTP 422: Validation Failed");
  EXPECT_EQ(json::parse(gh_.requests().back().body), "not an object");
  // Still the record of the earlier successful change: the refusal neither removed nor altered the
  // entry.
  EXPECT_EQ(call("get_repo_settings", json::object()), answer);
  gh_.stub().clear();
  ASSERT_TRUE(call("get_repo_settings", {{"force", true}}).ok);
  ASSERT_EQ(gh_.requests().size(), 1u);
  // A forced read that sent the old ETag could be answered "not modified" and leave the caller
  // with settings from before the change.
  EXPECT_EQ(gh_.requests()[0].header("If-None-Match"), std::nullopt);

  // A change that names `name` (even null) drops the remembered owner and repository: a
  // moved remote is read again by the next command.
  gh_.stub().on("PATCH", "/repos/octocat/Hello-World", json_answer(changed));
  repo_.git({"remote", "set-url", "origin", "git@github.com:octocat/Renamed.git"});
  // A change without `name` keeps the remembered owner and repository, so the forced read below
  // still goes to Hello-World although origin already points to Renamed.
  ASSERT_TRUE(call("update_repo_settings", {{"updates", {{"description", "x"}}}}).ok);
  gh_.stub().clear();
  call("get_repo_settings", {{"force", true}});
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /repos/octocat/Hello-World"});
  // This PATCH itself still goes to Hello-World, the only path with a PATCH answer, so the
  // remembered name is dropped after the change succeeds and not before it is sent.
  ASSERT_TRUE(call("update_repo_settings", {{"updates", {{"name", nullptr}}}}).ok);
  gh_.stub().clear();
  // The answer is ignored because no settings are registered for Renamed; the path asked for is
  // the whole point.
  call("get_repo_settings", {{"force", true}});
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /repos/octocat/Renamed"});
}

TEST_F(GithubRepoCommands, TransferAndDeletionActOnlyOnTheConfirmedRepository) {
  // Near misses: another repository of the same owner, the right name with a trailing space, and
  // the name without its owner. The comparison neither trims nor completes what was typed.
  for (const char* wrong : {"", "octocat/other", "octocat/Hello-World ", "Hello-World"}) {
    const auto transfer = call("transfer_github_repository",
                               {{"newOwner", "acme"}, {"confirmFullName", wrong}});
    const auto deletion = call("delete_github_repository", {{"confirmFullName", wrong}});
    EXPECT_FALSE(transfer.ok) << wrong;
    EXPECT_FALSE(deletion.ok) << wrong;
    // The message names the repository found through origin, so the user sees what would really be
    // deleted.
    EXPECT_EQ(deletion.message(),
              "Confirmation does not match the repository: type octocat/Hello-World to confirm");
  }
  EXPECT_TRUE(gh_.requests().empty());
  // The remote must be a GitHub repository before anything else.
  TempRepo other;
  // The same owner and repository on another host, with a confirmation that matches the path. The
  // refusal can therefore only come from the host.
  other.git({"remote", "add", "origin", "https://example.com/octocat/Hello-World.git"});
  const auto elsewhere = call("delete_github_repository",
                              {{"repoPath", other.dir()}, {"confirmFullName", "octocat/Hello-World"}});
  EXPECT_TRUE(elsewhere.message().starts_with("Remote 'origin' is not a GitHub repository URL"))
      << elsewhere;
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(GithubRepoCommands, TransferAnswersTheNewSettingsAndDropsBothCaches) {
  const json moved = github_example("full-repository");
  gh_.stub().on("GET", "/repos/octocat/Hello-World", json_answer(moved));
  // Fills the settings entry and the remembered owner and repository, so that there is something
  // to keep after a failure and to drop after success.
  ASSERT_TRUE(call("get_repo_settings", json::object()).ok);
  struct Case {
    json args;
    StubResponse response;
    std::string message;  // empty: success
    json body;
  };
  // The order matters: the successful transfer comes last because it drops the caches that the
  // failed rows expect to find in place. A 403 gets a fixed message about admin access, other
  // failures carry GitHub's status and text, and new_name is sent only when newName was given.
  const std::vector<Case> cases = {
      {{{"newOwner", "acme"}},
       {403, {}, R"({"message":"Must have admin rights"})"},
       "Permission denied. You need admin access to transfer this repository.",
       {{"new_owner", "acme"}}},
      {{{"newOwner", "acme"}, {"newName", ""}},
       {422, {}, R"({"message":"Validation Failed","errors":[]})"},
       "Failed to transfer repository: HTTP 422: Validation Failed",
       {{"new_owner", "acme"}, {"new_name", ""}}},
      {{{"newOwner", "acme"}, {"newName", "tools"}}, json_answer(moved, 202), "",
       {{"new_owner", "acme"}, {"new_name", "tools"}}},
  };
  for (const auto& row : cases) {
    gh_.stub().on("POST", "/repos/octocat/Hello-World/transfer", row.response);
    gh_.stub().clear();
    json args = row.args;
    // The confirmation ignores letter case, but the request path checked below keeps the spelling
    // of the remote.
    args["confirmFullName"] = "OctoCat/hello-world";
    const auto answer = call("transfer_github_repository", args);
    // Copied before the clear() in the failure branch empties the record. Exactly one request also
    // shows that the new settings come from the transfer's own response, with no read after it.
    const auto sent = gh_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, "POST /repos/octocat/Hello-World/transfer");
    EXPECT_EQ(json::parse(sent[0].body), row.body);
    if (!row.message.empty()) {
      EXPECT_EQ(answer.message(), row.message);
      // A failed transfer leaves the cached settings in place.
      gh_.stub().clear();
      call("get_repo_settings", json::object());
      EXPECT_TRUE(gh_.requests().empty());
      continue;
    }
    ASSERT_TRUE(answer.ok) << answer;
    EXPECT_EQ(answer.value["fullName"], moved["full_name"]);
  }
  // Both caches went: the next settings read resolves the (now moved) remote and fetches.
  repo_.git({"remote", "set-url", "origin", "https://github.com/acme/tools"});
  gh_.stub().clear();
  call("get_repo_settings", json::object());
  // One target proves both drops. A surviving settings entry would have sent nothing, and a
  // surviving owner and repository would have asked for octocat/Hello-World. The remote is also
  // recognised without its ".git" ending.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /repos/acme/tools"});
}

TEST_F(GithubRepoCommands, DeletionAnswersNullAndOnlyThenDropsTheSettings) {
  gh_.stub().on("GET", "/repos/octocat/Hello-World", json_answer(github_example("full-repository")));
  // Caches the settings first; whether the later reads send a request then shows if a deletion
  // dropped them.
  ASSERT_TRUE(call("get_repo_settings", json::object()).ok);
  struct Case {
    StubResponse response;
    CommandAnswer answer;
  };
  // Builds the complete failed answer, so the rows check the error code and the HTTP status in the
  // details as well as the message.
  const auto error = [](std::string code, std::string message, long status) {
    return CommandAnswer{false, {{"code", std::move(code)},
                                 {"details", {{"httpStatus", status}}},
                                 {"message", std::move(message)}}};
  };
  // A 404 and a 403 get fixed messages, but only the 403 has a code of its own; the 404 shares
  // INTERNAL with the other failures. For the 500 the body is plain text, not JSON, and is quoted
  // in the message as it is.
  const std::vector<Case> cases = {
      {{404, {}, R"({"message":"Not Found"})"}, error("INTERNAL", "Repository not found.", 404)},
      {{403, {}, R"({"message":"Must have admin rights"})"},
       error("PERMISSION_DENIED",
             "Permission denied. You need admin access to delete this repository.", 403)},
      {{500, {}, "upstream"},
       error("INTERNAL", "Failed to delete repository: HTTP 500: upstream", 500)},
  };
  for (const auto& row : cases) {
    gh_.stub().on("DELETE", "/repos/octocat/Hello-World", row.response);
    EXPECT_EQ(call("delete_github_repository", {{"confirmFullName", "octocat/Hello-World"}}),
              row.answer);
  }
  // Checked once after all the failures: if any one of them had dropped the entry, this read would
  // send a request.
  gh_.stub().clear();
  call("get_repo_settings", json::object());
  EXPECT_TRUE(gh_.requests().empty()) << "a failed deletion dropped the settings";

  // A 204 has no body, so the deletion has to succeed without parsing one and answers null.
  gh_.stub().on("DELETE", "/repos/octocat/Hello-World", StubResponse{204, {}, ""});
  EXPECT_EQ(call("delete_github_repository", {{"confirmFullName", "octocat/Hello-World"}}),
            (CommandAnswer{true, nullptr}));
  gh_.stub().clear();
  call("get_repo_settings", json::object());
  // The read goes to GitHub again, which shows that the entry is gone once the deletion succeeds.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /repos/octocat/Hello-World"});
}

TEST_F(GithubRepoCommands, NameChecksDecideByStatusAndFullName) {
  // Set by the test for each row and read by the handler when a request arrives, hence the atomic,
  // and the mutex for the string.
  std::atomic<int> status{200};
  std::string full_name;
  std::mutex m;
  gh_.stub().on("GET", "/repos/octocat/My-App", [&](const RecordedRequest&) {
    std::lock_guard lock(m);
    return StubResponse{status.load(), {}, status == 200 ? json{{"full_name", full_name}}.dump()
                                                          : R"({"message":"x"})"};
  });
  // Origin spells the name in lower case while the checks ask for "My-App", so a change of letter
  // case alone can be tried as a rename.
  repo_.git({"remote", "set-url", "origin", "git@github.com:octocat/my-app.git"});
  struct Case {
    std::string command;
    int status;
    std::string full_name;
    bool ok;
    json value;
  };
  // The two commands read the same status differently. For check_github_repo_available a 200 means
  // taken, a 404 free, and a 401 is an error. check_repo_name_available also looks at the full
  // name: octocat/my-app is the repository being renamed, so the name is free to it, while
  // octocat/My-App-2 is another one and the name counts as taken. Its 401 row expects true.
  const std::vector<Case> cases = {
      {"check_github_repo_available", 200, "octocat/My-App", true, false},
      {"check_github_repo_available", 404, "", true, true},
      {"check_github_repo_available", 401, "", false, "HTTP 401: x"},
      {"check_repo_name_available", 200, "octocat/my-app", true, true},
      {"check_repo_name_available", 200, "octocat/My-App-2", true, false},
      {"check_repo_name_available", 404, "", true, true},
      {"check_repo_name_available", 401, "", true, true},
  };
  for (const auto& row : cases) {
    status = row.status;
    {
      std::lock_guard lock(m);
      full_name = row.full_name;
    }
    gh_.stub().clear();
    // The rename check takes only the new name and gets the owner from origin, so it needs the
    // repository path that call() fills in. The other names its owner itself and runs with a null
    // path.
    const json args = row.command == "check_repo_name_available"
                          ? json{{"newName", "My-App"}}
                          : json{{"repoPath", nullptr}, {"owner", "octocat"}, {"name", "My-App"}};
    const auto answer = call(row.command, args);
    EXPECT_EQ(answer.ok, row.ok) << row.command << " " << row.status;
    EXPECT_EQ(row.ok ? answer.value : json(answer.message()), row.value)
        << row.command << " " << row.status;
    // Both commands decide from this one request, sent with the name spelled as typed and not as
    // origin has it.
    EXPECT_EQ(targets(), std::vector<std::string>{"GET /repos/octocat/My-App"});
  }
}

}  // namespace github_repos_commands_test
}  // namespace
}  // namespace korvane::app::commands
