// The release and release-asset commands through the registry, against the GitHub stand-in
// answering with GitHub's published examples: which request each command sends, what it
// makes of GitHub's answer, and the message of every refusal.

#include "app/commands/github/github_releases.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace github_releases_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::github_scenario;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

// Set as GITHUB_TOKEN by the fixture and expected back in the Authorization header as "Bearer "
// plus this value, so both sides change together.
constexpr const char* kToken = "ghp_releases_test_token";
// Must name the same owner and repository as the origin remote set in the fixture constructor. The
// ".git" ending of that URL is not part of the API path.
constexpr const char* kRepo = "/repos/octocat/Hello-World";

using korvane::testing::json_response;

class ReleaseCommands : public ::testing::Test {
 protected:
  // The commands take no owner or repository argument. They work them out from the origin remote,
  // so without this line the stubbed paths under kRepo would never be asked for.
  ReleaseCommands() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  // Takes the payload by value, so adding repoPath leaves the caller's table row unchanged. A
  // repoPath already in the payload is overwritten, which is why a test that needs another
  // repository goes to client_ directly.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  std::string files_dir() const { return (repo_.path() / "upload").string(); }

  // Creates the directory on first use and returns the full path for use as filePath. Writing the
  // same name again replaces the earlier content.
  std::string write_file(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(files_dir());
    const auto path = std::filesystem::path(files_dir()) / name;
    // Binary mode keeps newlines and bytes such as NUL as given. The stream is a temporary, closed
    // at the end of this statement, so the content is on disk before the path is handed to a
    // command.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  GithubStandin gh_;
  // Lives as long as the fixture, so a test has a token unless it overrides it in an inner scope.
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  // Registers the release commands alone. The registration callback is also given a repository
  // pool, which these commands do not need for registering.
  CommandClient client_{[](Registry& r, RepoPool&) { register_github_releases_commands(r); }};
};

// Stubs each endpoint once, then runs a table of calls and compares the one request each call
// produced with its row: method, path, query, headers and body.
TEST_F(ReleaseCommands, EachCommandSendsExactlyItsRequest) {
  const std::string rel = std::string(kRepo) + "/releases";
  // Stubs are chosen by method and path, so POST and GET on the same path get different answers.
  // The query plays no part: per_page=30, per_page=0 and per_page=255 are all met by the single
  // GET stub below.
  gh_.stub().on("POST", rel, json_response(github_example("release"), 201));
  gh_.stub().on("PATCH", rel + "/1", json_response(github_example("release")));
  gh_.stub().on("GET", rel + "/1", json_response(github_example("release")));
  gh_.stub().on("GET", rel, json_response(json::array()));
  // A 204 carries no content, so the delete commands have to succeed without a JSON answer to
  // parse.
  gh_.stub().on("DELETE", rel + "/1", StubResponse{204, {}, ""});
  gh_.stub().on("POST", rel + "/generate-notes", json_response(github_example("release-notes-content")));
  gh_.stub().on("DELETE", rel + "/assets/7", StubResponse{204, {}, ""});

  struct Case {
    std::string command;
    json payload;
    std::string method;
    std::string path;
    std::string query;
    json body;  // null: no body sent
  };
  // The rows cover the edges of optional arguments. An update with only an id still sends an empty
  // JSON object, a missing perPage becomes 30, and 0 and 255, the two ends of an unsigned byte, go
  // out unchanged. In the second row the null body is left out of the request altogether.
  const std::vector<Case> cases = {
      {"create_release",
       {{"tagName", "v1.0.0"}, {"draft", false}, {"prerelease", true}},
       "POST", rel, "",
       {{"tag_name", "v1.0.0"}, {"draft", false}, {"prerelease", true}}},
      // Given keys go out even when empty; absent ones never as null.
      {"create_release",
       {{"tagName", "v2"}, {"name", ""}, {"body", nullptr}, {"targetCommitish", "main"},
        {"draft", true}, {"prerelease", false}},
       "POST", rel, "",
       {{"tag_name", "v2"}, {"name", ""}, {"target_commitish", "main"}, {"draft", true},
        {"prerelease", false}}},
      {"update_release", {{"releaseId", 1}}, "PATCH", rel + "/1", "", json::object()},
      {"update_release", {{"releaseId", 1}, {"draft", false}}, "PATCH", rel + "/1", "",
       {{"draft", false}}},
      {"update_release",
       {{"releaseId", 1}, {"tagName", "v3"}, {"name", "N"}, {"body", ""}, {"prerelease", true}},
       "PATCH", rel + "/1", "",
       {{"tag_name", "v3"}, {"name", "N"}, {"body", ""}, {"prerelease", true}}},
      {"get_release", {{"releaseId", 1}}, "GET", rel + "/1", "", nullptr},
      {"list_releases", json::object(), "GET", rel, "per_page=30", nullptr},
      {"list_releases", {{"perPage", 0}}, "GET", rel, "per_page=0", nullptr},
      {"list_releases", {{"perPage", 255}}, "GET", rel, "per_page=255", nullptr},
      {"delete_release_by_id", {{"releaseId", 1}}, "DELETE", rel + "/1", "", nullptr},
      {"generate_release_notes", {{"tagName", "v1.0.0"}, {"previousTagName", ""}}, "POST",
       rel + "/generate-notes", "", {{"tag_name", "v1.0.0"}, {"previous_tag_name", ""}}},
      {"generate_release_notes", {{"tagName", "v1.0.0"}, {"targetCommitish", "dev"}}, "POST",
       rel + "/generate-notes", "", {{"tag_name", "v1.0.0"}, {"target_commitish", "dev"}}},
      {"delete_release_asset", {{"assetId", 7}}, "DELETE", rel + "/assets/7", "", nullptr},
  };
  for (const auto& row : cases) {
    // Drops the requests recorded for the previous row but leaves the stubs in place, since they
    // are registered only once, before the loop. Without it the count below would grow with each
    // row.
    gh_.stub().clear();
    const auto a = call(row.command, row.payload);
    ASSERT_TRUE(a.ok) << row.command << " " << row.payload << " " << a;
    const auto requests = gh_.requests();
    // Fatal on purpose: the next line indexes the first element. An exact count also catches a
    // command that sends an extra request.
    ASSERT_EQ(requests.size(), 1u) << row.command;
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, row.method) << row.command;
    EXPECT_EQ(r.path, row.path) << row.command;
    EXPECT_EQ(r.query, row.query) << row.command;
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(r.header("User-Agent"), "korvane");
    EXPECT_EQ(r.header("X-GitHub-Api-Version"), "2022-11-28");
    // A null row body means nothing is sent, which differs from json::object(), where the text of
    // an empty object is sent with a JSON content type.
    if (row.body.is_null()) {
      EXPECT_EQ(r.body, "") << row.command;
    } else {
      EXPECT_EQ(r.header("Content-Type"), "application/json") << row.command;
      // Parsing with exceptions off turns a malformed body into a discarded value, which fails the
      // comparison instead of throwing out of the test. Comparing parsed values ignores key order
      // but not extra keys, so an optional argument sent as null would be caught.
      EXPECT_EQ(json::parse(r.body, nullptr, false), row.body) << row.command << " " << row.payload;
    }
  }
}

// Checks the translation of GitHub's answer into the command's own record, first for a complete
// release, then for one with missing and wrongly typed members, and finally for generated notes.
TEST_F(ReleaseCommands, ReleaseAnswersMapToTheReleaseRecord) {
  gh_.stub().on("GET", std::string(kRepo) + "/releases/1", json_response(github_example("release")));
  const auto a = call("get_release", {{"releaseId", 1}});
  ASSERT_TRUE(a.ok) << a;
  // The whole value is compared, so a GitHub member passed through by accident fails as surely as
  // a missing one. Names change from snake_case to camelCase, and the author is cut down to the
  // login.
  const json expected = json::parse(R"({
    "id": 1, "tagName": "v1.0.0", "name": "v1.0.0", "body": "Description of the release",
    "draft": false, "prerelease": false, "targetCommitish": "master",
    "htmlUrl": "https://github.com/octocat/Hello-World/releases/v1.0.0",
    "createdAt": "2013-02-27T19:35:32Z", "publishedAt": "2013-02-27T19:35:32Z",
    "author": {"login": "octocat"},
    "assets": [{"id": 1, "nodeId": "MDEyOlJlbGVhc2VBc3NldDE=", "name": "example.zip",
                "size": 1024, "downloadCount": 42,
                "browserDownloadUrl": "https://github.com/octocat/Hello-World/releases/download/v1.0.0/example.zip",
                "contentType": "application/zip", "createdAt": "2013-02-27T19:35:32Z"}]})");
  EXPECT_EQ(a.value, expected);

  // A draft as GitHub keeps it: no name, body or publication yet, and odd members.
  gh_.stub().on("GET", std::string(kRepo) + "/releases/2",
                json_response({{"id", -3}, {"name", nullptr}, {"draft", true}, {"author", "ghost"},
                        {"assets", {{"id", 5}, {"name", "x"}}}}));
  const auto draft = call("get_release", {{"releaseId", 2}});
  ASSERT_TRUE(draft.ok) << draft;
  // Odd input does not fail the command. The negative id -3 becomes 0, while an author that is a
  // string still yields an object with a login. Name, body and publishedAt stay null, so callers
  // must expect null there but not for tagName.
  EXPECT_EQ(draft.value["id"], 0);
  EXPECT_TRUE(draft.value["name"].is_null());
  EXPECT_TRUE(draft.value["body"].is_null());
  EXPECT_TRUE(draft.value["publishedAt"].is_null());
  EXPECT_EQ(draft.value["draft"], true);
  EXPECT_EQ(draft.value["author"], json({{"login", ""}}));
  EXPECT_EQ(draft.value["tagName"], "");
  EXPECT_EQ(draft.value["assets"], json::array());  // an object, not a list

  gh_.stub().on("POST", std::string(kRepo) + "/releases/generate-notes",
                json_response(github_example("release-notes-content")));
  EXPECT_EQ(call("generate_release_notes", {{"tagName", "v1.0.0"}}).value,
            json({{"name", "Release v1.0.0 is now available!"},
                  {"body", "##Changes in Release v1.0.0 ... ##Contributors @monalisa"}}));
  // Stubbing the same method and path again replaces the earlier answer. The numeric body 3 must
  // not reach the caller, whose record holds text there.
  gh_.stub().on("POST", std::string(kRepo) + "/releases/generate-notes",
                json_response({{"name", "Only a name"}, {"body", 3}}));
  EXPECT_EQ(call("generate_release_notes", {{"tagName", "v1.0.0"}}).value,
            json({{"name", "Only a name"}, {"body", ""}}));
}

// Two behaviours of reading: a list gathers its pages by following the Link header, and a repeated
// get of one release sends back the ETag of the first answer.
TEST_F(ReleaseCommands, ListFollowsEveryPageAndGetIsAnsweredFromTheEtagCache) {
  const std::string rel = std::string(kRepo) + "/releases";
  json first = github_example("release-items");
  ASSERT_TRUE(first.is_array());
  json second = json::array({github_example("release")});
  // An id of its own marks the release from the second page, so that finding it last in the result
  // proves the pages were joined in order.
  second[0]["id"] = 99;
  gh_.stub().on("GET", rel, [&](const RecordedRequest& r) {
    if (r.query == "per_page=30") {
      return StubResponse{200,
                          {{"Link", "<" + gh_.base_url() + rel + "?per_page=30&page=2>; rel=\"next\""}},
                          first.dump()};
    }
    return StubResponse{200, {}, second.dump()};
  });
  const auto list = call("list_releases", json::object());
  ASSERT_TRUE(list.ok) << list;
  // Fatal because the next line reads the last element. The expected size is the full first page
  // plus the single release of the second.
  ASSERT_EQ(list.value.size(), first.size() + 1);
  EXPECT_EQ(list.value.back()["id"], 99);
  EXPECT_EQ(gh_.requests().size(), 2u);

  // The inner quotes belong to the ETag value and must come back unchanged in If-None-Match.
  gh_.on_conditional_get(rel + "/1", github_example("release"), "\"abc\"");
  // Forgets the two list requests, so the count further down covers only the two gets.
  gh_.stub().clear();
  const auto one = call("get_release", {{"releaseId", 1}});
  const auto again = call("get_release", {{"releaseId", 1}});
  ASSERT_TRUE(one.ok && again.ok);
  EXPECT_EQ(one.value, again.value);
  const auto requests = gh_.requests();
  // The cache does not save the round trip: both calls reach the server. Only the second can carry
  // a validator, because nothing was known before the first.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("If-None-Match"));
  EXPECT_EQ(requests[1].header("If-None-Match"), "\"abc\"");
}

// Stubs one failing answer per row and checks the error code and the message, which starts with
// what the command was trying to do.
TEST_F(ReleaseCommands, RefusalsBecomeMessagesWithTheirContext) {
  const std::string rel = std::string(kRepo) + "/releases";
  const std::string conflict =
      R"({"message":"Validation Failed","errors":[{"resource":"Release","code":"already_exists","field":"tag_name"}]})";
  struct Case {
    std::string command;
    json payload;
    std::string method;
    std::string path;
    StubResponse response;
    std::string code;
    std::string message;
  };
  // The text is built from the command's context, the HTTP status, GitHub's message and then the
  // details of each error. For the first row that gives "HTTP 422", "Validation Failed" and
  // "already_exists on Release (field: tag_name)". Of these statuses only 401 is reported as
  // AUTH_ERROR, 403 being INTERNAL like the rest. An HTML page is not quoted; the standard phrase
  // for 500 stands in for it.
  const std::vector<Case> cases = {
      {"create_release", {{"tagName", "v1"}, {"draft", false}, {"prerelease", false}}, "POST", rel,
       {422, {}, conflict}, "INTERNAL",
       "Failed to create release: HTTP 422: Validation Failed: already_exists on Release (field: tag_name)"},
      {"create_release", {{"tagName", "v1"}, {"draft", false}, {"prerelease", false}}, "POST", rel,
       {401, {}, R"({"message":"Bad credentials"})"}, "AUTH_ERROR",
       "Failed to create release: HTTP 401: Bad credentials"},
      {"create_release", {{"tagName", "v1"}, {"draft", false}, {"prerelease", false}}, "POST", rel,
       {201, {}, ""}, "INTERNAL", ""},  // the message names the parser's complaint
      {"update_release", {{"releaseId", 5}}, "PATCH", rel + "/5",
       {404, {}, R"({"message":"Not Found"})"}, "INTERNAL",
       "Failed to update release: HTTP 404: Not Found"},
      {"get_release", {{"releaseId", 5}}, "GET", rel + "/5", {404, {}, R"({"message":"Not Found"})"},
       "INTERNAL", "Failed to fetch release: HTTP 404: Not Found"},
      {"list_releases", json::object(), "GET", rel, {502, {}, ""}, "INTERNAL",
       "Failed to fetch releases: HTTP 502"},
      {"delete_release_by_id", {{"releaseId", 5}}, "DELETE", rel + "/5",
       {404, {}, R"({"message":"Not Found"})"}, "INTERNAL",
       "Failed to delete release: HTTP 404: Not Found"},
      {"delete_release_by_id", {{"releaseId", 5}}, "DELETE", rel + "/5", {403, {}, ""}, "INTERNAL",
       "Failed to delete release: HTTP 403"},
      {"generate_release_notes", {{"tagName", "v1"}}, "POST", rel + "/generate-notes",
       {500, {}, "<html>oops</html>"}, "INTERNAL",
       "Failed to generate release notes: HTTP 500: Internal Server Error"},
      {"delete_release_asset", {{"assetId", 9}}, "DELETE", rel + "/assets/9",
       {404, {}, R"({"message":"Not Found"})"}, "INTERNAL",
       "Failed to delete release asset: HTTP 404: Not Found"},
  };
  for (const auto& row : cases) {
    gh_.stub().on(row.method, row.path, row.response);
    const auto a = call(row.command, row.payload);
    EXPECT_FALSE(a.ok) << row.command << " " << a;
    EXPECT_EQ(a.code(), row.code) << row.command << " " << a.message();
    // A row without a message is checked by its beginning only, since the rest is the JSON
    // parser's wording and may change with the library. The prefix is fixed to create_release, so
    // another command could not use this form as it stands.
    if (row.message.empty()) {
      EXPECT_TRUE(a.message().starts_with("Failed to create release: Failed to parse JSON: "))
          << a.message();
    } else {
      EXPECT_EQ(a.message(), row.message) << row.command;
    }
  }
}

// Runs through three kinds of refusal, namely no token, a remote that is not on GitHub and
// arguments of the wrong shape, and then checks that not one request went out.
TEST_F(ReleaseCommands, NothingIsSentWithoutATokenOrAGithubRemoteOrForABadArgument) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"create_release", {{"tagName", "v1"}, {"draft", false}, {"prerelease", false}}},
      {"update_release", {{"releaseId", 1}}},
      {"get_release", {{"releaseId", 1}}},
      {"list_releases", json::object()},
      {"delete_release_by_id", {{"releaseId", 1}}},
      {"generate_release_notes", {{"tagName", "v1"}}},
      // The file path is looked at only after the token: this one is invalid.
      {"upload_release_asset", {{"releaseId", 1}, {"filePath", "/tmp/.."}}},
      {"delete_release_asset", {{"assetId", 1}}},
  };
  {
    // The braces limit this override to the first loop. The checks on the remote that follow are
    // meant to run with the fixture's token.
    ScopedEnv no_token("GITHUB_TOKEN", "");
    for (const auto& [command, payload] : calls) {
      const auto a = call(command, payload);
      EXPECT_EQ(a.message(), "GitHub token not configured") << command;
      EXPECT_EQ(a.code(), "AUTH_ERROR") << command;
    }
  }
  TempRepo elsewhere;
  elsewhere.git({"remote", "add", "origin", "https://gitlab.com/octocat/Hello-World.git"});
  // The upload row keeps its invalid file path here and still reports the remote, so the remote
  // too is examined before the path.
  for (const auto& [command, payload] : calls) {
    // The row is const, so a copy takes the other repository's path. The call() helper would put
    // the fixture's own repository back in its place.
    json p = payload;
    p["repoPath"] = elsewhere.dir();
    EXPECT_EQ(client_.call(command, p).message(),
              "Remote 'origin' is not a GitHub repository URL: https://gitlab.com/octocat/Hello-World.git")
        << command;
  }
  // Refused by the argument reader before any command code runs.
  const std::vector<std::pair<std::string, json>> refused = {
      {"create_release", {{"tagName", "v1"}, {"prerelease", false}}},
      {"get_release", {{"releaseId", -1}}},
      {"delete_release_by_id", {{"releaseId", 1.5}}},
      {"list_releases", {{"perPage", 256}}},
      {"list_releases", {{"perPage", "30"}}},
  };
  // The rows are a missing required draft flag, a negative id, a fractional id, a page size one
  // above the largest unsigned byte, and a number given as a string, which is not converted. Only
  // the common start of the message is checked here.
  for (const auto& [command, payload] : refused) {
    const auto a = call(command, payload);
    EXPECT_FALSE(a.ok) << command << " " << payload;
    EXPECT_TRUE(a.message().starts_with("invalid args")) << a.message();
  }
  // One message is pinned in full, so the argument name, the command name, the offending value and
  // the expected type all have to appear.
  EXPECT_EQ(call("list_releases", {{"perPage", 256}}).message(),
            "invalid args `perPage` for command `list_releases`: invalid value: integer `256`, "
            "expected u8");
  // The record is never cleared in this test, so this one check covers the calls of all the loops
  // above.
  EXPECT_TRUE(gh_.requests().empty());
}

// Tag names are free text, so they must not influence which endpoint is called. The same tag goes
// through both commands that send one in a POST.
TEST_F(ReleaseCommands, TagNamesTravelOnlyInTheBody) {
  const std::string rel = std::string(kRepo) + "/releases";
  gh_.stub().on("POST", rel, json_response(github_example("release"), 201));
  gh_.stub().on("POST", rel + "/generate-notes", json_response(github_example("release-notes-content")));
  // Each tag has characters with a meaning in URLs: a slash, a fragment mark, a query, a space,
  // and parent directory steps both plain and percent-encoded. Pasted into the path, "../.." would
  // lead away from the releases endpoint.
  for (const std::string tag : {"feature/x", "a#b", "a?b=c", "v 1", "%2e%2e/%2e%2e/user", "../.."}) {
    gh_.stub().clear();
    ASSERT_TRUE(call("create_release", {{"tagName", tag}, {"draft", false}, {"prerelease", false}}).ok);
    ASSERT_TRUE(call("generate_release_notes", {{"tagName", tag}, {"previousTagName", tag}}).ok);
    const auto requests = gh_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The target is compared whole, so a tag leaking in after the path would show up as well.
    EXPECT_EQ(requests[0].target, rel) << tag;
    EXPECT_EQ(requests[1].target, rel + "/generate-notes") << tag;
    // The tag has to arrive exactly as given. Percent-encoding it here would be wrong, because
    // JSON needs no URL escaping.
    EXPECT_EQ(json::parse(requests[0].body)["tag_name"], tag);
    EXPECT_EQ(json::parse(requests[1].body)["previous_tag_name"], tag);
  }
}

// Uploads real files from the temporary directory and checks the name in the query, the content
// type, and that the bytes arrive unchanged.
TEST_F(ReleaseCommands, UploadSendsTheFileUnderItsEncodedNameAndType) {
  const std::string assets = std::string(kRepo) + "/releases/1/assets";
  gh_.stub().on("POST", assets, json_response(github_example("release-asset"), 201));
  struct Case {
    std::string file;
    std::string query;
    std::string type;
  };
  // The last extension decides the type: app.tar.gz counts as gz, while notes.txt.bak counts as
  // bak and gets the general binary type, as do names without an extension such as LICENSE and
  // .env. In the query a space becomes %20 and a literal percent sign %25, so "%20" in a name
  // travels as "%2520". Characters outside ASCII are escaped byte by byte, giving %C3%A9 for the
  // two bytes in the last row.
  const std::vector<Case> cases = {
      {"My App 1.0.dmg", "name=My%20App%201.0.dmg", "application/x-apple-diskimage"},
      {"checksums.sha256", "name=checksums.sha256", "text/plain"},
      {"CHANGELOG.md", "name=CHANGELOG.md", "text/plain"},
      {"app.tar.gz", "name=app.tar.gz", "application/gzip"},
      {"notes.txt.bak", "name=notes.txt.bak", "application/octet-stream"},
      {"Setup.EXE", "name=Setup.EXE", "application/octet-stream"},
      {"LICENSE", "name=LICENSE", "application/octet-stream"},
      {".env", "name=.env", "application/octet-stream"},
      {"pkg.deb", "name=pkg.deb", "application/vnd.debian.binary-package"},
      // Query characters stay part of the name: no second parameter, no fragment.
      {"a&label=x#y+z%20.zip", "name=a%26label%3Dx%23y%2Bz%2520.zip", "application/zip"},
      {"caf\xC3\xA9.json", "name=caf%C3%A9.json", "application/json"},
  };
  for (const auto& row : cases) {
    gh_.stub().clear();
    // The explicit length of 2 is needed because a string built from the bare literal would stop
    // at the NUL. The two bytes show that content is sent neither cut at a NUL nor treated as
    // text: for LICENSE the body is 9 + 7 + 2 = 18 bytes.
    const std::string content = "bytes of " + row.file + std::string("\0\xFF", 2);
    const auto a = call("upload_release_asset",
                        {{"releaseId", 1}, {"filePath", write_file(row.file, content)}});
    ASSERT_TRUE(a.ok) << row.file << " " << a;
    // The asset record, as release listings show their assets; not GitHub's own object.
    const json example = github_example("release-asset");
    // The extra parentheses keep the commas between the braces from being read as separate macro
    // arguments. Expected values come from the example itself, so only the renaming and the choice
    // of members are fixed here.
    EXPECT_EQ(a.value, (json{{"id", example["id"]},
                             {"nodeId", example["node_id"]},
                             {"name", example["name"]},
                             {"size", example["size"]},
                             {"downloadCount", example["download_count"]},
                             {"browserDownloadUrl", example["browser_download_url"]},
                             {"contentType", example["content_type"]},
                             {"createdAt", example["created_at"]}}));
    const auto requests = gh_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, assets);
    EXPECT_EQ(requests[0].query, row.query) << row.file;
    EXPECT_EQ(requests[0].header("Content-Type"), row.type) << row.file;
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(requests[0].body, content) << row.file;
  }
}

// Covers failures before sending, where the path or the file is at fault, and after it, where the
// answer is.
TEST_F(ReleaseCommands, UploadFailures) {
  const std::string assets = std::string(kRepo) + "/releases/1/assets";
  const std::string file = write_file("test-upload.txt", "Hello, world!\n");
  // GitHub's recorded answer when the release already has an asset of that name.
  json conflict;
  // Picks the refused upload out of the recorded exchanges by its status. If there were none,
  // conflict would stay null and the assertion after the loop would stop the test.
  for (const auto& exchange : github_scenario("release-assets-conflict")) {
    if (exchange["status"] == 422) conflict = exchange["response"];
  }
  ASSERT_TRUE(conflict.is_object());
  // The directory has to exist so that "sub/.." leads to a real place and is refused for the form
  // of its last component, not because it is missing.
  std::filesystem::create_directories(files_dir() + "/sub");
  struct Case {
    std::string file_path;
    StubResponse response;
    std::string message;
    bool exact;  // else the message goes on with the parser's or the system's words
    bool sent;
  };
  // files_dir() and files_dir() + "/sub/.." lead to the same directory but fail differently. The
  // first has a usable last component and fails only on reading, while the second is rejected as a
  // path before the file is opened.
  const std::vector<Case> cases = {
      {file, {422, {}, conflict.dump()},
       "Failed to upload asset: HTTP 422: Validation Failed: already_exists on ReleaseAsset (field: name)", true, true},
      {file, {500, {}, ""}, "Failed to upload asset: HTTP 500", true, true},
      {file, {201, {}, "not json"}, "Failed to parse asset response: ", false, true},
      {files_dir() + "/missing.zip", {201, {}, "{}"},
       "Failed to read file: No such file or directory", false, false},
      {files_dir(), {201, {}, "{}"}, "Failed to read file: Is a directory", false, false},
      {files_dir() + "/sub/..", {201, {}, "{}"}, "Invalid file path", true, false},
      {files_dir() + "/..", {201, {}, "{}"}, "Invalid file path", true, false},
      {"", {201, {}, "{}"}, "Invalid file path", true, false},
      {"/", {201, {}, "{}"}, "Invalid file path", true, false},
  };
  for (const auto& row : cases) {
    gh_.stub().clear();
    gh_.stub().on("POST", assets, row.response);
    const auto a = call("upload_release_asset", {{"releaseId", 1}, {"filePath", row.file_path}});
    EXPECT_FALSE(a.ok) << row.file_path;
    if (row.exact) {
      EXPECT_EQ(a.message(), row.message);
    } else {
      EXPECT_TRUE(a.message().starts_with(row.message)) << a.message();
    }
    // Exactly one request is allowed even after the 500, so a failed upload is not repeated.
    EXPECT_EQ(gh_.requests().size(), row.sent ? 1u : 0u) << row.file_path;
  }
}

}  // namespace github_releases_commands_test
}  // namespace
}  // namespace korvane::app::commands
