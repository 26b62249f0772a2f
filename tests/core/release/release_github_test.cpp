// Version conflicts against real tags (a local repository and its bare remote) and GitHub's
// releases (the stand-in with GitHub's release example), and the publication of a tag's
// release: which requests go out, with which bodies, and what each answer becomes.

#include "core/release/release_github.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/github/github_repo.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace release_github_test {

using nlohmann::json;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;
using Texts = std::vector<std::string>;
using Map = std::map<std::string, Texts>;

const std::string kReleases = "/repos/octocat/Hello-World/releases";

using korvane::testing::json_response;

json release_of(const std::string& tag, std::optional<bool> draft, std::uint64_t id = 7) {
  json r = github_example("release");
  r["tag_name"] = tag;
  r["name"] = tag;
  r["id"] = id;
  r["html_url"] = "https://github.com/octocat/Hello-World/releases/" + tag;
  if (draft) {
    r["draft"] = *draft;
  } else {
    r.erase("draft");
  }
  return r;
}

// Our repository on main with a bare origin. GitHub's side of origin is read once from a
// GitHub URL and remembered for this path; origin then points back at the bare repository,
// so the tag probes reach real refs.
class ReleaseGithub : public ::testing::Test {
 protected:
  ReleaseGithub() {
    repo_.commit("a.txt", "a");
    repo_.bare_remote();
    repo_.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
    EXPECT_TRUE(github::github_repo_details(repo_.dir()).has_value());
    repo_.git({"remote", "set-url", "origin", repo_.remote_path().string()});
  }
  ~ReleaseGithub() override { github::invalidate_repo_details_cache(repo_.dir()); }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : gh_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_release_github"};
  TempRepo repo_;
};

TEST_F(ReleaseGithub, ConflictsAcrossLocalAndRemoteTagsAndDraftAndPublishedReleases) {
  repo_.tag("v1.0.0").tag("v1.1.0").tag("v1.3.0").tag("vv2.0.0");
  repo_.git({"push", "origin", "v1.0.0", "v1.3.0"});
  repo_.git({"tag", "-d", "v1.3.0"});
  gh_.stub().on("GET", kReleases + "/tags/v1.0.0", json_response(release_of("v1.0.0", false)));
  // A release whose `draft` is missing counts as published.
  gh_.stub().on("GET", kReleases + "/tags/v1.5.0", json_response(release_of("v1.5.0", std::nullopt)));
  gh_.stub().on("GET", kReleases + "/tags/v1.6.0", json_response(release_of("v1.6.0", true)));
  // GitHub's by-tag read never answers a draft: those only show in the list.
  gh_.stub().on("GET", kReleases,
                json_response(json::array({release_of("v1.2.0", true), release_of("v1.3.0", true),
                                    release_of("v1.4.0-rc", true)})));

  const Texts versions = {"1.0.0", "1.1.0", "1.2.0", "1.3.0", "1.4.0", "v2.0.0", "1.5.0",
                          "1.6.0", "1.0.0"};
  const std::string local = "local tag exists";
  const std::string remote = "remote tag exists";
  const std::string draft = "draft GitHub release exists";
  const std::string published = "published GitHub release exists";

  const ConflictReport here = check_version_conflicts_local(repo_.dir(), versions);
  EXPECT_EQ(here.conflicts, (Map{{"1.0.0", {local}}, {"1.1.0", {local}}, {"v2.0.0", {local}}}));
  EXPECT_TRUE(here.unchecked.empty());

  const Map want = {{"1.0.0", {remote, published}}, {"1.2.0", {draft}},
                    {"1.3.0", {remote, draft}},      {"1.5.0", {published}},
                    {"1.6.0", {draft}}};
  const ConflictReport one_by_one = check_version_conflicts_remote(repo_.dir(), versions);
  EXPECT_EQ(one_by_one.conflicts, want);
  EXPECT_TRUE(one_by_one.unchecked.empty()) << json(one_by_one.unchecked);
  const auto requested = paths();
  EXPECT_NE(std::find(requested.begin(), requested.end(), "GET " + kReleases + "/tags/vv2.0.0"),
            requested.end());

  // All at once, finishing in any order: the same report.
  const ParallelRun threads = [](std::size_t n, const std::function<void(std::size_t)>& body) {
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < n; ++i) running.emplace_back(body, i);
    for (auto& t : running) t.join();
  };
  EXPECT_EQ(check_version_conflicts_remote(repo_.dir(), versions, threads).conflicts, want);

  gh_.stub().clear();
  EXPECT_TRUE(check_version_conflicts_remote(repo_.dir(), {}).conflicts.empty());
  EXPECT_TRUE(check_version_conflicts_local(repo_.dir(), {}).conflicts.empty());
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(ReleaseGithub, VersionTextStaysOnePathSegmentOfTheReleaseRead) {
  gh_.stub().on("GET", kReleases, json_response(json::array()));
  const Texts versions = {"1.0/../../../../user", "1.0?per_page=1#x", ".", "1.0%2F", "1 0"};
  const ConflictReport report = check_version_conflicts_remote(repo_.dir(), versions);
  EXPECT_TRUE(report.conflicts.empty());
  EXPECT_TRUE(report.unchecked.empty()) << json(report.unchecked);

  std::vector<std::string> tag_reads;
  for (const RecordedRequest& r : gh_.requests()) {
    EXPECT_TRUE(r.path.starts_with(kReleases)) << r.target;
    if (r.path != kReleases) tag_reads.push_back(r.target);
  }
  const std::string at = kReleases + "/tags/";
  EXPECT_EQ(tag_reads, (Texts{at + "v1.0%2F..%2F..%2F..%2F..%2Fuser", at + "v1.0%3Fper_page%3D1%23x",
                              at + "v.", at + "v1.0%252F", at + "v1%200"}));

  // Without the "v", a tag that is only dots cannot be a segment at all: nothing is sent.
  gh_.stub().clear();
  const auto dots = github::get_release_by_tag(repo_.dir(), "..");
  ASSERT_FALSE(dots.has_value());
  EXPECT_TRUE(dots.error().message.starts_with("No release found for tag ..: ")) << dots.error().message;
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(ReleaseGithub, DefaultRemoteMustBeAListedRemote) {
  repo_.tag("v1.0.0");
  repo_.git({"push", "origin", "v1.0.0"});
  repo_.git({"remote", "add", "upstream", repo_.remote_path().string()});
  gh_.stub().on("GET", kReleases, json_response(json::array()));
  const std::filesystem::path pwned = repo_.path() / "pwned";
  struct Case {
    std::string remote;
    std::string reason;  // empty: the probe runs and finds the tag
  };
  const std::vector<Case> cases = {
      {"upstream", ""},
      {"--upload-pack=touch pwned", "Remote tags not checked: Remote '--upload-pack=touch pwned' is not a valid remote name"},
      {"ext::sh -c touch% pwned", "Remote tags not checked: Remote 'ext::sh -c touch% pwned' is not a configured remote"},
      {repo_.remote_path().string(), "Remote tags not checked: Remote '" + repo_.remote_path().string() + "' is not a configured remote"},
      {"nowhere", "Remote tags not checked: Remote 'nowhere' is not a configured remote"},
  };
  for (const Case& c : cases) {
    repo_.write(".korvanerc", json{{"defaultRemote", c.remote}}.dump());
    const ConflictReport report = check_version_conflicts_remote(repo_.dir(), {"1.0.0"});
    if (c.reason.empty()) {
      EXPECT_EQ(report.conflicts, (Map{{"1.0.0", {"remote tag exists"}}})) << c.remote;
      EXPECT_TRUE(report.unchecked.empty()) << c.remote;
    } else {
      EXPECT_TRUE(report.conflicts.empty()) << c.remote;
      EXPECT_EQ(report.unchecked, (Map{{"1.0.0", {c.reason}}})) << c.remote;
    }
    EXPECT_FALSE(std::filesystem::exists(pwned)) << c.remote;
  }
}

TEST_F(ReleaseGithub, ProbesThatCannotAnswerAreReportedNotTakenForFree) {
  repo_.tag("v1.0.0");
  repo_.git({"push", "origin", "v1.0.0"});
  const std::string gone = "GitHub releases not checked: ";
  {
    ScopedEnv none("GITHUB_TOKEN", "");
    const ConflictReport report = check_version_conflicts_remote(repo_.dir(), {"1.0.0"});
    EXPECT_EQ(report.conflicts, (Map{{"1.0.0", {"remote tag exists"}}}));
    EXPECT_EQ(report.unchecked, (Map{{"1.0.0", {gone + "GitHub token not configured"}}}));
  }
  gh_.stub().on("GET", kReleases + "/tags/v1.0.0", json_response({{"message", "boom"}}, 500));
  gh_.stub().on("GET", kReleases, json_response({{"message", "Resource not accessible"}}, 403));
  const ConflictReport report = check_version_conflicts_remote(repo_.dir(), {"1.0.0", "2.0.0"});
  EXPECT_EQ(report.conflicts, (Map{{"1.0.0", {"remote tag exists"}}}));
  ASSERT_EQ(report.unchecked.size(), 2u);
  EXPECT_EQ(report.unchecked.at("1.0.0"), (Texts{gone + "HTTP 500: boom"}));
  // A 404 for the tag says "not published"; the drafts could not be read, so not "free".
  ASSERT_EQ(report.unchecked.at("2.0.0").size(), 1u);
  EXPECT_TRUE(report.unchecked.at("2.0.0")[0].starts_with(gone)) << report.unchecked.at("2.0.0")[0];
  EXPECT_NE(report.unchecked.at("2.0.0")[0].find("403"), std::string::npos);

  // Not a repository: every probe fails, and says so.
  std::string plain_dir = (std::filesystem::temp_directory_path() / "korvane-plain-XXXXXX").string();
  ASSERT_NE(::mkdtemp(plain_dir.data()), nullptr);
  const std::filesystem::path plain = plain_dir;
  const ConflictReport local = check_version_conflicts_local(plain.string(), {"1.0.0", "1.0.0"});
  EXPECT_TRUE(local.conflicts.empty());
  ASSERT_EQ(local.unchecked.size(), 1u);
  ASSERT_EQ(local.unchecked.at("1.0.0").size(), 1u);
  EXPECT_TRUE(local.unchecked.at("1.0.0")[0].starts_with("Local tags not checked: git failed"))
      << local.unchecked.at("1.0.0")[0];
  const ConflictReport remote = check_version_conflicts_remote(plain.string(), {"1.0.0"});
  EXPECT_TRUE(remote.conflicts.empty());
  EXPECT_EQ(remote.unchecked.at("1.0.0").size(), 2u);
  std::filesystem::remove_all(plain);
}

// A token kept in the remote's address is never part of what the check reports.
TEST(ReleaseGithubSecrets, UncheckedReasonsCarryNoTokenFromTheRemoteAddress) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  repo.git({"remote", "add", "origin", "https://x-access-token:ghs_s3cret@gitlab.invalid/a/b.git"});
  ScopedEnv token("GITHUB_TOKEN", "ghp_release_github");
  const ConflictReport report = check_version_conflicts_remote(repo.dir(), {"1.0.0"});
  ASSERT_EQ(report.unchecked.size(), 1u);
  EXPECT_EQ(report.unchecked.at("1.0.0").size(), 2u);
  for (const std::string& why : report.unchecked.at("1.0.0")) {
    EXPECT_EQ(why.find("ghs_s3cret"), std::string::npos) << why;
  }
}

TEST(ReleaseGhStatus, ConfiguredWhenSomeLayerHoldsAToken) {
  const std::filesystem::path credentials =
      std::filesystem::path(std::getenv("HOME")) / ".korvane" / "credentials";
  struct Case {
    std::optional<std::string> stored;  // githubAccessToken in the credentials file
    const char* env;                    // GITHUB_TOKEN
    bool configured;
  };
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, false}, {std::nullopt, "", false},
      {std::nullopt, "ghp_env", true}, {"", "ghp_env", true},
      {"ghp_stored", nullptr, true},  {"", nullptr, false},
  };
  TempRepo repo;
  for (const Case& c : cases) {
    ScopedEnv env("GITHUB_TOKEN", c.env);
    if (c.stored) {
      korvane::testing::write_text(credentials, json{{"githubAccessToken", *c.stored}}.dump());
    } else {
      std::filesystem::remove(credentials);
    }
    EXPECT_EQ(check_gh_status(repo.dir()), c.configured)
        << (c.stored ? *c.stored : "-") << " " << (c.env ? c.env : "-");
  }
  std::filesystem::remove(credentials);
}

TEST_F(ReleaseGithub, PublicationCreatesPublishesADraftOrKeepsWhatIsPublished) {
  const json created = release_of("v3.0.0", false, 99);
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string tag;
    Texts requests;
    json body;  // of the one write, null when none goes out
    std::string url;
    bool created;
    bool published;
  };
  const std::string get = "GET " + kReleases + "/tags/";
  const std::string list = "GET " + kReleases + "?per_page=100";
  const std::vector<Case> cases = {
      {"no release",
       [&] {
         gh_.stub().on("GET", kReleases, json_response(json::array({release_of("v3.0.0-rc", true)})));
         gh_.stub().on("POST", kReleases, json_response(created, 201));
       },
       "v3.0.0", {get + "v3.0.0", list, "POST " + kReleases},
       {{"body", "Notes"}, {"name", "v3.0.0"}, {"tag_name", "v3.0.0"}},
       created["html_url"], true, true},
      {"draft with an older text",
       [&] {
         json old = release_of("v3.0.0", true, 42);
         old["body"] = "older";
         gh_.stub().on("GET", kReleases, json_response(json::array({old})));
         gh_.stub().on("PATCH", kReleases + "/42", json_response(release_of("v3.0.0", false, 42)));
       },
       "v3.0.0", {get + "v3.0.0", list, "PATCH " + kReleases + "/42"},
       {{"body", "Notes"}, {"draft", false}, {"name", "v3.0.0"}, {"tag_name", "v3.0.0"}},
       "https://github.com/octocat/Hello-World/releases/v3.0.0", false, true},
      {"published",
       [&] { gh_.stub().on("GET", kReleases + "/tags/v3.0.0", json_response(release_of("v3.0.0", false))); },
       "v3.0.0", {get + "v3.0.0"}, nullptr,
       "https://github.com/octocat/Hello-World/releases/v3.0.0", false, false},
      {"created without a page",
       [&] {
         json bare = created;
         bare.erase("html_url");
         gh_.stub().on("GET", kReleases, json_response(json::array()));
         gh_.stub().on("POST", kReleases, json_response(bare, 201));
       },
       "release/3.0", {get + "release%2F3.0", list, "POST " + kReleases},
       {{"body", "Notes"}, {"name", "release/3.0"}, {"tag_name", "release/3.0"}}, "", true, true},
  };
  for (const Case& c : cases) {
    gh_.stub().clear();
    gh_.stub().on("GET", kReleases + "/tags/v3.0.0", StubResponse{404, {}, R"({"message":"Not Found"})"});
    c.serve();
    const auto got = github::create_github_release(repo_.dir(), c.tag, "Notes");
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->tag, c.tag) << c.name;
    EXPECT_EQ(got->url, c.url) << c.name;
    EXPECT_EQ(got->created, c.created) << c.name;
    EXPECT_EQ(got->published, c.published) << c.name;
    EXPECT_EQ(paths(), c.requests) << c.name;
    const auto requests = gh_.requests();
    if (!c.body.is_null()) {
      EXPECT_EQ(json::parse(requests.back().body), c.body) << c.name;
    }
  }
}

// GitHub makes a tag the release names but does not have at the release's target, else at
// its default branch's newest commit: the local tag's commit goes along, whether the tag was
// pushed or not, so the release never names another commit.
TEST_F(ReleaseGithub, PublicationTargetsTheCommitOfTheLocalTag) {
  repo_.write("b.txt", "b").commit("release: v3.1.0");
  repo_.tag("v3.1.0", "Release v3.1.0");
  const std::string tagged = repo_.head();
  repo_.write("c.txt", "c").commit("later work");
  gh_.stub().on("GET", kReleases + "/tags/v3.1.0", StubResponse{404, {}, R"({"message":"Not Found"})"});
  gh_.stub().on("GET", kReleases, json_response(json::array({release_of("v3.1.0", true, 7)})));
  gh_.stub().on("PATCH", kReleases + "/7", json_response(release_of("v3.1.0", false, 7)));
  ASSERT_TRUE(github::create_github_release(repo_.dir(), "v3.1.0", "Notes").has_value());
  EXPECT_EQ(json::parse(gh_.requests().back().body).value("target_commitish", ""), tagged);

  gh_.stub().clear();
  gh_.stub().on("GET", kReleases + "/tags/v3.1.0", StubResponse{404, {}, R"({"message":"Not Found"})"});
  gh_.stub().on("GET", kReleases, json_response(json::array()));
  gh_.stub().on("POST", kReleases, json_response(release_of("v3.1.0", false, 8), 201));
  ASSERT_TRUE(github::create_github_release(repo_.dir(), "v3.1.0", "Notes").has_value());
  EXPECT_EQ(json::parse(gh_.requests().back().body),
            (json{{"body", "Notes"}, {"name", "v3.1.0"}, {"tag_name", "v3.1.0"}, {"target_commitish", tagged}}));
}

TEST_F(ReleaseGithub, PublicationFailuresSayWhichWriteFailed) {
  // A draft whose id is missing is patched at 0; GitHub refuses, and it stays a draft.
  json no_id = release_of("v4.0.0", true);
  no_id.erase("id");
  gh_.stub().on("GET", kReleases + "/tags/v4.0.0", json_response(no_id));
  auto got = github::create_github_release(repo_.dir(), "v4.0.0", "Notes");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "Failed to publish existing draft release: HTTP 404: Not Found");
  EXPECT_EQ(gh_.requests().back().method + " " + gh_.requests().back().path,
            "PATCH " + kReleases + "/0");

  // A refused token fails the lookup quietly; the creation's refusal is the answer.
  gh_.stub().clear();
  const StubResponse refused{401, {}, R"({"message":"Bad credentials"})"};
  gh_.stub().on("GET", kReleases + "/tags/v4.0.0", refused);
  gh_.stub().on("POST", kReleases, refused);
  got = github::create_github_release(repo_.dir(), "v4.0.0", "Notes");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "GitHub release creation failed: HTTP 401: Bad credentials");
  EXPECT_EQ(paths(), (Texts{"GET " + kReleases + "/tags/v4.0.0", "POST " + kReleases}));

  gh_.stub().clear();
  ScopedEnv none("GITHUB_TOKEN", "");
  got = github::create_github_release(repo_.dir(), "v4.0.0", "Notes");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "GitHub token not configured");
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace release_github_test
}  // namespace
}  // namespace korvane::release
