// The stack commands that reach GitHub, against a loopback GitHub and a real remote. The
// repository's origin reads as GitHub's octocat/Hello-World (so the commands find their
// GitHub repository), while git reaches it through an ssh command that serves a bare
// repository beside the test's: fetches and pushes run for real.
//
// The stand-in keeps a list of pull requests. It answers a head query by branch name only
// (looser than GitHub, which also filters by owner), so a fork's pull request of the same
// branch name reaches the client, and in pages of two, so the client follows Link pages.

#include "app/commands/stacks/stack_prs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/stacks/stack_prs.hpp"
#include "core/stacks/stack_section.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace stack_prs_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::json_response;
using korvane::testing::RecordedRequest;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using Names = std::vector<std::string>;

constexpr const char* kToken = "ghp_stack_prs_test_token";
constexpr const char* kPulls = "/repos/octocat/Hello-World/pulls";
constexpr std::size_t kPageSize = 2;

// Turns a query value back into text: "octocat%3Aa" becomes "octocat:a", and "+" becomes a space.
// A "%" with fewer than two characters after it is copied as it stands, while text such as "%zz"
// makes std::stoi throw.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

// Splits a query at "&" and decodes the values, not the keys. Pairs without "=" are dropped, and a
// key given twice keeps its last value: "page=2&page=3" reads as page 3, which the Link addresses
// of serve_pulls rely on.
std::map<std::string, std::string> query_of(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = percent_decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

// GitHub's pull-request record, with the members these commands read set per test.
json pull_request(std::uint64_t number, const std::string& head, const std::string& state,
                  bool merged, const std::string& owner, const std::string& base,
                  const std::string& body) {
  json pr = korvane::testing::github_example("pull-request-simple");
  pr["number"] = number;
  pr["title"] = "PR " + std::to_string(number);
  pr["state"] = state;
  // GitHub gives a merged pull request the state "closed" too, so merged_at is what tells merged
  // from merely closed. Tests for a merged one pass "closed" together with merged = true.
  pr["merged_at"] = merged ? json("2026-01-02T03:04:05Z") : json(nullptr);
  pr["body"] = body;
  pr["html_url"] = "https://github.com/octocat/Hello-World/pull/" + std::to_string(number);
  pr["head"]["ref"] = head;
  pr["head"]["label"] = owner + ":" + head;
  pr["head"]["repo"]["owner"]["login"] = owner;
  pr["head"]["user"]["login"] = owner;
  pr["base"]["ref"] = base;
  return pr;
}

// Gives each test a repository with main, a on main and b on a, an origin that git can push to,
// and a GitHub whose list of pull requests starts empty. A test adds records with add_pr, stores
// the stack with save_stack, runs commands through call, then reads back the requests, the stored
// stack or the log.
class StackPrCommands : public ::testing::Test {
 protected:
  StackPrCommands() {
    repo_.commit("f.txt", "1\n", "base");
    repo_.branch("a").checkout("a").commit("a.txt", "a\n");
    repo_.branch("b").checkout("b").commit("b.txt", "b\n");
    repo_.checkout("main");
    repo_.bare_remote("origin");
    const auto ssh = repo_.path().parent_path() / "serve-bare-origin";
    // The loop leaves the script's last argument in "last". From "git-upload-pack
    // 'octocat/Hello-World.git'" the first expansion keeps "git-upload-pack" and the second
    // "upload-pack", so git upload-pack runs on the bare repository, and the path git asked for is
    // ignored. exec lets that process take over the shell's input and output, which carry git's
    // protocol.
    korvane::testing::write_text(
        ssh, "#!/bin/sh\n"
             "# Called as: <host> '<git-upload-pack|git-receive-pack> <path>'.\n"
             "for last; do :; done\n"
             "service=${last%% *}\n"
             "exec git \"${service#git-}\" '" + repo_.remote_path().string() + "'\n");
    std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
    // This form of address makes git go through ssh, and so through core.sshCommand, while the
    // commands still read octocat/Hello-World from it.
    repo_.git({"config", "remote.origin.url", "git@github.com:octocat/Hello-World.git"});
    repo_.git({"config", "core.sshCommand", ssh.string()});
    // With the simple variant git passes just the host and the command. Left to detect the
    // variant, git would first call the script with -G, an argument the script does not expect.
    repo_.git({"config", "ssh.variant", "simple"});
    serve_pulls();
  }

  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // Writes a stacks file whose one record is "s". A failed ASSERT_TRUE returns from this helper
  // only; the test body that called it runs on.
  void save_stack(const Names& branches, const std::string& base = "main") {
    ASSERT_TRUE(stack::write_stacks_file(
        repo_.dir(), json{{"stacks", {{{"name", "s"}, {"base", base}, {"branches", branches}}}}}));
  }

  // Adds a pull request to GitHub's list; its PATCH route edits it.
  void add_pr(std::uint64_t number, const std::string& head, const std::string& state,
              bool merged = false, const std::string& owner = "octocat",
              const std::string& base = "main", const std::string& body = "") {
    std::lock_guard lock(store_->mutex);
    store_->prs.push_back(pull_request(number, head, state, merged, owner, base, body));
    // Keeps the next number above the ones listed: after add_pr(4, ...) a POST opens #5, and
    // adding #3 after #69 leaves next at 70.
    store_->next = std::max(store_->next, number + 1);
    // Called with the mutex held, which works because route_patch only registers a handler; the
    // handler takes the mutex when a request comes.
    route_patch(number);
  }

  std::vector<RecordedRequest> requests(const std::string& method) const {
    std::vector<RecordedRequest> out;
    for (auto& r : standin_.requests()) {
      if (r.method == method) out.push_back(r);
    }
    return out;
  }

  std::vector<json> bodies(const std::string& method) const {
    std::vector<json> out;
    for (auto& r : requests(method)) out.push_back(json::parse(r.body));
    return out;
  }

  // Reads the file again at each call, so it shows what the last command stored. It expects at
  // least one record.
  json stored_stack() const { return stack::read_stacks_file(repo_.dir())["stacks"][0]; }

  json last_event() const {
    const auto events = timemachine::read_log_events(repo_.dir());
    return events.empty() ? json() : events.back();
  }

  // The pull requests GitHub knows about, shared by the test and the route handlers; both take the
  // mutex before they touch the list or the next number.
  struct Store {
    std::mutex mutex;
    std::vector<json> prs;
    std::uint64_t next = 1;
  };

  // Each number has its own PATCH route. A test that wants that route to fail registers its own
  // answer after add_pr, since the later registration takes effect.
  void route_patch(std::uint64_t number) {
    standin_.stub().on("PATCH", std::string(kPulls) + "/" + std::to_string(number),
                       [store = store_, number](const RecordedRequest& r) {
                         std::lock_guard lock(store->mutex);
                         const json change = json::parse(r.body);
                         for (json& pr : store->prs) {
                           if (pr["number"] != number) continue;
                           if (change.contains("body")) pr["body"] = change["body"];
                           if (change.contains("base")) pr["base"]["ref"] = change["base"];
                           return json_response(pr);
                         }
                         return json_response(json{{"message", "Not Found"}}, 404);
                       });
  }

  void serve_pulls() {
    const std::string base = standin_.base_url();
    standin_.stub().on("GET", kPulls, [store = store_, base](const RecordedRequest& r) {
      auto q = query_of(r.query);
      std::lock_guard lock(store->mutex);
      std::vector<json> matching;
      // The query's state is not looked at, so closed and merged records come back as well.
      for (const json& pr : store->prs) {
        // Without a head parameter this adds an empty entry to q, and the condition below then
        // lets each record through. That is why q is not const.
        const std::string& head = q["head"];
        // "octocat:a" gives "a". With no colon, find returns npos, npos + 1 wraps to 0, and the
        // whole text is the branch name.
        const std::string ref = head.substr(head.find(':') + 1);
        if (head.empty() || pr["head"]["ref"] == ref) matching.push_back(pr);
      }
      const std::size_t page = q.contains("page") ? std::stoul(q["page"]) : 1;
      json items = json::array();
      // Pages count from 1: page 2 holds the records at index 2 and 3, and a page past the end is
      // an empty array.
      for (std::size_t i = (page - 1) * kPageSize; i < matching.size() && i < page * kPageSize; ++i) {
        items.push_back(matching[i]);
      }
      korvane::testing::HeaderList headers;
      // Three matches give page 1 a Link (2 < 3) and page 2 none (4 < 3 fails), which is where the
      // client stops following. Exactly two matches fit on one page without a Link.
      if (page * kPageSize < matching.size()) {
        // The page is appended even when the query already has one; query_of then takes the last.
        headers.push_back({"Link", "<" + base + kPulls + "?" + r.query + "&page=" +
                                       std::to_string(page + 1) + ">; rel=\"next\""});
      }
      return json_response(items, 200, headers);
    });
    standin_.stub().on("POST", kPulls, [this, store = store_](const RecordedRequest& r) {
      const json asked = json::parse(r.body);
      json pr;
      {
        std::lock_guard lock(store->mutex);
        pr = pull_request(store->next++, asked["head"], "open", false, "octocat", asked["base"],
                          asked["body"]);
        pr["title"] = asked["title"];
        pr["draft"] = asked["draft"];
        store->prs.push_back(pr);
      }
      // Gives the new pull request a PATCH route, as add_pr does, so later commands can edit it.
      route_patch(pr["number"]);
      return json_response(pr, 201);
    });
  }

  GithubStandin standin_;
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  // The handlers hold their own shared_ptr. Members are destroyed in reverse order, so store_ goes
  // before standin_, and a route that is still registered keeps the list alive.
  std::shared_ptr<Store> store_ = std::make_shared<Store>();
  CommandClient client_{[](Registry& r, RepoPool&) { commands::register_stack_prs_commands(r); }};
};

// The expected text comes from build_stack_section itself, so tests using it check which branches,
// numbers and current branch are passed in, not the wording.
std::string section(const Names& branches, const stack::PrMap& prs, const std::string& current) {
  return stack::build_stack_section("s", branches, prs, current);
}

stack::PrMap numbered(std::initializer_list<std::pair<std::string, std::uint64_t>> entries) {
  stack::PrMap out;
  for (const auto& [branch, number] : entries) out[branch].number = number;
  return out;
}

TEST_F(StackPrCommands, StatusFindsEachBranchsOwnPullRequestAmongMany) {
  // Numbers 10 to 69 belong to other branches. Then a has closed #3, its own open #70 and the
  // fork's #80: its head query gives 3 and 70 on page one and 80 on page two, and #70 must win.
  for (std::uint64_t n = 10; n < 70; ++n) add_pr(n, "other-" + std::to_string(n), "open");
  add_pr(3, "a", "closed");
  add_pr(70, "a", "open");
  add_pr(80, "a", "open", false, "forker");
  // b has nothing open, so the merged #71 has to be preferred to the closed #5.
  add_pr(5, "b", "closed");
  add_pr(71, "b", "closed", true, "octocat", "a");
  save_stack({"a", "b"});

  const CommandAnswer got = call("stack_status_with_prs", {{"name", "s"}});
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.value["branches"][0]["pr"],
            (json{{"base", "main"}, {"number", 70}, {"reviewState", "none"}, {"state", "open"},
                  {"title", "PR 70"}, {"url", "https://github.com/octocat/Hello-World/pull/70"}}));
  EXPECT_EQ(got.value["branches"][1]["pr"]["number"], 71);
  EXPECT_EQ(got.value["branches"][1]["pr"]["state"], "merged");
  EXPECT_EQ(got.value["branches"][1]["pr"]["base"], "a");
  EXPECT_EQ(got.value["health"], "synced");
  const auto gets = requests("GET");
  ASSERT_FALSE(gets.empty());
  // The colon has to be encoded, and state=all is needed because GitHub lists only open pull
  // requests by default.
  EXPECT_NE(gets[0].query.find("head=octocat%3Aa&state=all"), std::string::npos) << gets[0].query;
}

TEST_F(StackPrCommands, StatusWithoutGitHubIsThePlainStatusAndAMissingStackAsksNothing) {
  add_pr(1, "a", "open");
  save_stack({"a", "b"});
  // Takes the token away until set() below. #1 exists for a, so a null pr shows that GitHub was
  // not used.
  ScopedEnv no_token("GITHUB_TOKEN", nullptr);
  const CommandAnswer got = call("stack_status_with_prs", {{"name", "s"}});
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.value["branches"][0]["pr"], nullptr);
  EXPECT_EQ(got.value["branches"][1]["pr"], nullptr);

  // With the token back, the unknown name is what keeps the second command from asking GitHub.
  no_token.set(kToken);
  const CommandAnswer missing = call("stack_status_with_prs", {{"name", "nope"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message(), "Stack 'nope' not found");
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(StackPrCommands, SubmitOpensDraftPullRequestsUpTheStackEachOnTheBranchBelow) {
  // Made after the remote was set up, so the check of b's tip on the remote passes only if the
  // submit pushed it.
  repo_.checkout("b").commit("b2.txt", "more\n").checkout("main");
  save_stack({"a", "b"});

  const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", true}});
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.value,
            (json{{"created",
                   {{{"branch", "a"}, {"prNumber", 1}, {"prUrl", "https://github.com/octocat/Hello-World/pull/1"}},
                    {{"branch", "b"}, {"prNumber", 2}, {"prUrl", "https://github.com/octocat/Hello-World/pull/2"}}}},
                  {"errors", json::array()},
                  {"skipped", json::array()}}));
  // The order matters: a is opened first and gets #1, and b's request then has a as its base and
  // #1 in its section. a's own section has no numbers, as none existed when it was sent.
  const auto posted = bodies("POST");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0], (json{{"base", "main"}, {"body", section({"a", "b"}, {}, "a")},
                             {"draft", true}, {"head", "a"}, {"title", "a"}}));
  EXPECT_EQ(posted[1], (json{{"base", "a"}, {"body", section({"a", "b"}, numbered({{"a", 1}}), "b")},
                             {"draft", true}, {"head", "b"}, {"title", "b"}}));
  // ls-remote prints the hash, a tab and the ref, so the first 40 characters are the hash. It asks
  // the bare repository by path, not through origin's tracking refs.
  EXPECT_EQ(repo_.git({"ls-remote", repo_.remote_path().string(), "refs/heads/b"}).substr(0, 40),
            repo_.rev("b"));
  EXPECT_EQ(repo_.git({"rev-parse", "--abbrev-ref", "b@{upstream}"}), "origin/b");
  const json event = last_event();
  EXPECT_EQ(event["op"], "stack_submit_prs");
  EXPECT_EQ(event["created"], 2);
  EXPECT_EQ(event["summary"], "Submitted 2 PRs for stack 's'");

  // Now both are open: nothing is pushed or opened again.
  const CommandAnswer again = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
  ASSERT_TRUE(again.ok) << again;
  EXPECT_EQ(again.value["skipped"], json({"a", "b"}));
  EXPECT_EQ(again.value["created"], json::array());
  EXPECT_EQ(bodies("POST").size(), 2u);
}

TEST_F(StackPrCommands, SubmitReportsBranchesWithNothingToReviewAndReopensClosedOnes) {
  repo_.branch("c", "b");  // c: the same commit as b
  // A closed pull request does not stop the submit from opening a new one for a, with #5, the
  // number after this one.
  add_pr(4, "a", "closed");
  save_stack({"a", "b", "c"});
  const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
  ASSERT_TRUE(got.ok) << got;
  ASSERT_EQ(got.value["created"].size(), 2u);
  EXPECT_EQ(got.value["created"][0]["branch"], "a");
  EXPECT_EQ(got.value["created"][0]["prNumber"], 5);
  EXPECT_EQ(got.value["errors"],
            json({{{"branch", "c"},
                   {"error", "No commits ahead of 'b' \xE2\x80\x94 add commits before creating a PR"}}}));
  // b's section carries a's new pull request, not the closed one.
  EXPECT_NE(bodies("POST")[1]["body"].get<std::string>().find("1. **#5 a**"), std::string::npos);
}

// GitHub accepts a's pull request with an answer that does not say which one it is: a's
// failure says so (no pull request #0 without an address), and b still gets its own.
TEST_F(StackPrCommands, SubmitReportsAnAnswerThatNamesNoPullRequestAsThatBranchsError) {
  save_stack({"a", "b"});
  standin_.stub().on("POST", kPulls, [this, store = store_](const RecordedRequest& r) {
    const json asked = json::parse(r.body);
    // This returns before a number is taken, so b's pull request is #1.
    if (asked["head"] == "a") return Response{201, {}, ""};
    json pr;
    {
      std::lock_guard lock(store->mutex);
      pr = pull_request(store->next++, asked["head"], "open", false, "octocat", asked["base"], asked["body"]);
    }
    route_patch(pr["number"]);
    return json_response(pr, 201);
  });
  const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.value["errors"],
            json({{{"branch", "a"},
                   {"error", "GitHub opened the pull request but its answer names no number or address; "
                             "look for it on GitHub"}}}));
  ASSERT_EQ(got.value["created"].size(), 1u);
  EXPECT_EQ(got.value["created"][0]["branch"], "b");
  EXPECT_EQ(got.value["created"][0]["prNumber"], 1);
  EXPECT_EQ(last_event()["errors"], 1);
}

TEST_F(StackPrCommands, SubmitPushesNothingWhenItCannotGoOn) {
  // An unpushed commit on a, so that a push of it would change what ls-remote prints.
  repo_.checkout("a").commit("a2.txt", "new\n").checkout("main");
  const std::string origin_before = repo_.git({"ls-remote", repo_.remote_path().string()});
  // git's --upload-pack option names a program to run. If a name below reached git as that option,
  // touch would create this file.
  const std::string marker = (repo_.path().parent_path() / "pwned").string();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
    // GitHub's failures keep their own code and status (the word "GitHub" once made them
    // git failures); the refusals are read by git's rules, so only theirs is not pinned.
    std::string code = {};
    json details = nullptr;
  };
  // The cases run in order on one repository and build on each other. "no token" uses the stack
  // saved by the first case, and the third sets the token again. The failing GET route stays for
  // the rest, so the three refusals must come before the list is asked for; otherwise their
  // message would be the HTTP 500.
  const Case cases[] = {
      {"listing fails",
       [&] {
         save_stack({"a", "b"});
         standin_.stub().on("GET", kPulls, json_response(json{{"message", "Server Error"}}, 500));
       },
       "GitHub list PRs failed: HTTP 500: Server Error", "INTERNAL",
       json{{"httpStatus", 500}}},
      {"no token", [&] { token_.set(nullptr); }, "GitHub token not configured", "AUTH_ERROR"},
      {"a branch that reads as an option",
       [&] { token_.set(kToken); save_stack({"a", "--upload-pack=touch " + marker}); },
       "Invalid branch name: --upload-pack=touch " + marker},
      {"a base that reads as an option", [&] { save_stack({"a"}, "-main"); },
       "Invalid branch name: -main"},
      {"a default remote that git does not list",
       [&] {
         // Puts a sound stack back after the "-main" base, which leaves the remote's name as the
         // thing to refuse.
         save_stack({"a"});
         korvane::testing::write_text(repo_.path() / ".korvanerc",
                                      json{{"defaultRemote", "--upload-pack=touch " + marker}}.dump());
       },
       "Invalid remote name: --upload-pack=touch " + marker},
  };
  for (const Case& c : cases) {
    c.arrange();
    const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_EQ(got.message(), c.message) << c.what;
    if (!c.code.empty()) {
      EXPECT_EQ(got.code(), c.code) << c.what;
      EXPECT_EQ(got.value.value("details", json()), c.details) << c.what;
    }
    EXPECT_EQ(repo_.git({"ls-remote", repo_.remote_path().string()}), origin_before) << c.what;
    EXPECT_TRUE(requests("POST").empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.what;
  }
}

TEST_F(StackPrCommands, SubmitNeverOverwritesAColleaguesPush) {
  TempRepo colleague = repo_.clone_remote();
  colleague.checkout("a").commit("theirs.txt", "theirs\n").git({"push", "origin", "a"});
  const std::string theirs = colleague.rev("a");
  // Ours is a rewritten a (as after a sync), which only a forced push can place.
  repo_.checkout("a").git({"commit", "--amend", "-m", "a, reworded"});
  repo_.checkout("main");
  save_stack({"a"});

  const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
  // A push that is refused becomes an entry in errors; the command itself still succeeds.
  ASSERT_TRUE(got.ok) << got;
  ASSERT_EQ(got.value["errors"].size(), 1u) << got;
  EXPECT_EQ(got.value["errors"][0]["branch"], "a");
  EXPECT_TRUE(got.value["errors"][0]["error"].get<std::string>().starts_with("Push failed: "))
      << got.value["errors"][0];
  EXPECT_EQ(repo_.git({"ls-remote", repo_.remote_path().string(), "refs/heads/a"}).substr(0, 40), theirs);
  // The fetch did bring their commit in: a lease taken after it would have let the push
  // through.
  EXPECT_EQ(repo_.rev("origin/a"), theirs);
  EXPECT_TRUE(requests("POST").empty());
}

// A fetch before the submit (the automatic one, or the user's) has already brought the
// colleague's commit into origin/a: a lease taken from it would replace that commit. b, only
// rewritten by us, still goes.
TEST_F(StackPrCommands, SubmitAfterAFetchReplacesOnlyWhatEachBranchContained) {
  TempRepo colleague = repo_.clone_remote();
  colleague.checkout("a").commit("theirs.txt", "theirs\n").git({"push", "origin", "a"});
  const std::string theirs = colleague.rev("a");
  repo_.checkout("a").git({"commit", "--amend", "-m", "a, reworded"});
  repo_.checkout("b").git({"commit", "--amend", "-m", "b, reworded"});
  repo_.checkout("main").git({"fetch", "origin"});
  // The case under test exists only if the fetch has moved origin/a to their commit.
  ASSERT_EQ(repo_.rev("origin/a"), theirs);
  save_stack({"a", "b"});

  const CommandAnswer got = call("stack_submit_prs", {{"name", "s"}, {"draft", false}});
  ASSERT_TRUE(got.ok) << got;
  ASSERT_EQ(got.value["errors"].size(), 1u) << got;
  EXPECT_EQ(got.value["errors"][0]["branch"], "a");
  const std::string error = got.value["errors"][0]["error"];
  EXPECT_TRUE(error.starts_with("Push failed: ")) << error;
  EXPECT_NE(error.find("origin/a has commits that a never contained"), std::string::npos) << error;
  EXPECT_EQ(repo_.git({"ls-remote", repo_.remote_path().string(), "refs/heads/a"}).substr(0, 40), theirs);

  // origin/b was b's own commit before the amend, so the rewritten b may replace it, and a's
  // failure above does not stop it.
  ASSERT_EQ(got.value["created"].size(), 1u) << got;
  EXPECT_EQ(got.value["created"][0]["branch"], "b");
  EXPECT_EQ(repo_.git({"ls-remote", repo_.remote_path().string(), "refs/heads/b"}).substr(0, 40),
            repo_.rev("b"));
}

TEST_F(StackPrCommands, UpdateDescriptionsRewritesOpenPullRequestsOnly) {
  add_pr(1, "a", "open", false, "octocat", "main", "Fixes the parser.\n\n## Notes\nslow");
  add_pr(2, "b", "open");
  add_pr(3, "c", "closed", true);
  save_stack({"a", "b", "c"});
  standin_.stub().on("PATCH", std::string(kPulls) + "/2",
                     json_response(json{{"message", "Server Error"}}, 500));

  const CommandAnswer got = call("stack_update_pr_descriptions", {{"name", "s"}});
  ASSERT_TRUE(got.ok) << got;
  // c is in neither list: a merged pull request is left alone without an error.
  EXPECT_EQ(got.value,
            (json{{"errors", {{{"branch", "b"},
                               {"error", "GitHub update PR body failed: HTTP 500: Server Error"}}}},
                  {"updated", {"a"}}}));
  const auto patches = requests("PATCH");
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].path, std::string(kPulls) + "/1");
  // The section still carries c's number, though c's own pull request is not edited.
  const stack::PrMap prs = numbered({{"a", 1}, {"b", 2}, {"c", 3}});
  // The new section goes in front, a blank line follows, and the old text is kept whole, its own
  // heading included.
  EXPECT_EQ(json::parse(patches[0].body),
            (json{{"body", section({"a", "b", "c"}, prs, "a") +
                               "\n\nFixes the parser.\n\n## Notes\nslow"}}));
}

TEST_F(StackPrCommands, WaterfallRetargetsTheNextPullRequestAndRebasesTheRest) {
  add_pr(1, "a", "closed", true);
  add_pr(2, "b", "open", false, "octocat", "a");
  repo_.commit("m.txt", "a, squashed\n");  // main moves on, as after the merge
  save_stack({"a", "b"});

  const CommandAnswer check = call("stack_check_merge_waterfall", {{"name", "s"}});
  EXPECT_EQ(check.value, (json{{"action", "waterfall_available"}, {"mergedBranch", "a"},
                               {"mergedPrNumber", 1}, {"nextBranch", "b"}}));

  // The check above only proposed the step: a is still in the stack here for this command to
  // remove.
  const CommandAnswer done = call("stack_execute_merge_waterfall", {{"name", "s"}});
  ASSERT_TRUE(done.ok) << done;
  EXPECT_EQ(done.value,
            (json{{"removedBranch", "a"},
                  {"syncResult", {{"branchesRebased", {"b"}}, {"conflictAt", nullptr},
                                  {"conflictFiles", json::array()}, {"success", true}}},
                  {"updatedPrBase", {{"newBase", "main"}, {"prNumber", 2}}},
                  {"warnings", json::array()}}));
  // One PATCH, with the base and nothing else: #2 moves from a to main.
  EXPECT_EQ(bodies("PATCH"), (std::vector<json>{json{{"base", "main"}}}));
  EXPECT_EQ(stored_stack()["branches"], json({"b"}));
  // merge-base --is-ancestor succeeds only if main's new commit is in b's history, so the rebase
  // really happened in the repository. Without the extra commit on main this would hold before the
  // command too.
  EXPECT_TRUE(repo_.try_git({"merge-base", "--is-ancestor", "main", "b"}).ok);
  EXPECT_EQ(last_event()["op"], "stack_merge_waterfall");
  EXPECT_EQ(last_event()["updatedPrBase"], (json{{"newBase", "main"}, {"prNumber", 2}}));
}

TEST_F(StackPrCommands, WaterfallThatCannotRetargetSaysSoAndStillSyncs) {
  add_pr(1, "a", "closed", true);
  add_pr(2, "b", "open", false, "octocat", "a");
  save_stack({"a", "b"});
  standin_.stub().on("PATCH", std::string(kPulls) + "/2",
                     json_response(json{{"message", "Validation Failed"}}, 422));

  const CommandAnswer done = call("stack_execute_merge_waterfall", {{"name", "s"}});
  ASSERT_TRUE(done.ok) << done;
  // updatedPrBase is null when the change failed, and the reason goes to warnings; a is still
  // removed and the sync still runs.
  EXPECT_EQ(done.value["updatedPrBase"], nullptr);
  EXPECT_EQ(done.value["warnings"],
            json({"Warning: failed to update PR base: GitHub update PR base failed: HTTP 422: "
                  "Validation Failed"}));
  EXPECT_EQ(done.value["syncResult"]["success"], true);
  EXPECT_EQ(stored_stack()["branches"], json({"b"}));
  const std::string log = korvane::testing::read_text(debug::log_file_path(debug::dev()));
  EXPECT_NE(log.find("failed to update PR base: GitHub update PR base failed: HTTP 422"),
            std::string::npos);
}

TEST_F(StackPrCommands, WaterfallOfTheLastBranchLeavesAnEmptyStackWithoutAskingGitHub) {
  add_pr(1, "a", "closed", true);
  save_stack({"a"});
  EXPECT_EQ(call("stack_check_merge_waterfall", {{"name", "s"}}).value,
            (json{{"action", "waterfall_available"}, {"mergedBranch", "a"}, {"mergedPrNumber", 1},
                  {"nextBranch", nullptr}}));
  // Forgets the requests of the check above, which did ask GitHub, so the count below is the
  // execute command's alone.
  standin_.stub().clear();
  const CommandAnswer done = call("stack_execute_merge_waterfall", {{"name", "s"}});
  ASSERT_TRUE(done.ok) << done;
  EXPECT_EQ(done.value,
            (json{{"removedBranch", "a"},
                  {"syncResult", {{"branchesRebased", json::array()}, {"conflictAt", nullptr},
                                  {"conflictFiles", json::array()}, {"success", true}}},
                  {"updatedPrBase", nullptr},
                  {"warnings", json::array()}}));
  EXPECT_TRUE(standin_.requests().empty());
  EXPECT_EQ(stored_stack()["branches"], json::array());
}

TEST_F(StackPrCommands, WaterfallCheckNamesAStackMergedOutOfOrder) {
  // b's pull request was merged into a while a's is still open, so there is no merged branch at
  // the bottom to take off.
  add_pr(1, "a", "open");
  add_pr(2, "b", "closed", true, "octocat", "a");
  save_stack({"a", "b"});
  EXPECT_EQ(call("stack_check_merge_waterfall", {{"name", "s"}}).value,
            (json{{"inconsistent", true},
                  {"message", "Branch 'b' was merged before lower branches in the stack. The stack "
                              "may need manual reorganization."}}));
  ScopedEnv no_token("GITHUB_TOKEN", nullptr);
  EXPECT_EQ(call("stack_check_merge_waterfall", {{"name", "s"}}).value, (json{{"action", nullptr}}));
}

}  // namespace stack_prs_commands_test
}  // namespace
}  // namespace korvane::app
