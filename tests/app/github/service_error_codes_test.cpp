// A failure of GitHub, the AI service, configuration or release work reaches the page with
// the code its kind decides and the HTTP status in the details, whatever its text says: a
// path or a JSON complaint containing "git" stays what it is, and a 404 and a rate-limited
// 403 stay apart.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/error.hpp"
#include "app/commands/github/projects.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"
#include "core/github/github_client.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane {
namespace {
namespace service_error_codes_test {

using nlohmann::json;
using korvane::testing::HeaderList;
using StubResponse = korvane::testing::Response;

struct Row {
  ServiceError error;
  ErrorCode code;
  std::optional<long> http_status;  // expected in the details; nothing: no details at all
};

void expect_mapped(const Row& row) {
  const CommandError e = CommandError::from_service_error(row.error);
  EXPECT_EQ(to_string(e.code()), std::string(to_string(row.code))) << row.error.message;
  EXPECT_EQ(e.message(), row.error.message);
  if (row.http_status) {
    ASSERT_NE(e.details(), nullptr) << row.error.message;
    EXPECT_EQ(*e.details(), (json{{"httpStatus", *row.http_status}})) << row.error.message;
  } else {
    EXPECT_EQ(e.details(), nullptr) << row.error.message;
  }
}

TEST(ServiceErrorCodes, KindDecidesTheCodeNotTheWordsInTheText) {
  const std::vector<Row> rows = {
      // Texts the message rules used to misread: "legit" and "digit" contain "git".
      {ServiceError::file(ENOSPC, "Failed to write /home/u/legit/credentials: No space left on device"),
       ErrorCode::Internal, std::nullopt},
      {ServiceError::file(ENOSPC, "Failed to write /home/u/.korvane/credentials: No space left on device"),
       ErrorCode::Internal, std::nullopt},
      {ServiceError::file(EACCES, "Failed to write /home/u/legit/credentials: Permission denied"),
       ErrorCode::PermissionDenied, std::nullopt},
      {ServiceError::file(EROFS, "Failed to write /etc/x: Read-only file system"),
       ErrorCode::PermissionDenied, std::nullopt},
      {ServiceError::parse("Failed to parse JSON: syntax error while parsing value - invalid "
                           "number; expected digit after '-'; last read: '-a'"),
       ErrorCode::Internal, std::nullopt},
      // GitHub's answers: the status survives in the details.
      {ServiceError::http(404, "HTTP 404"), ErrorCode::Internal, 404},
      {ServiceError::http(403, "HTTP 403: API rate limit exceeded"), ErrorCode::Internal, 403},
      {ServiceError::http(500, "Failed to fetch release: GitHub returned 500 Internal Server Error"),
       ErrorCode::Internal, 500},
      {ServiceError::http(401, "HTTP 401: Bad credentials"), ErrorCode::AuthError, 401},
      {ServiceError::auth("GitHub token not configured"), ErrorCode::AuthError, std::nullopt},
      // No answer at all, whatever the curl text says.
      {ServiceError::network("REST GET failed: Couldn't connect to server"), ErrorCode::NetworkError,
       std::nullopt},
      // A plain text is no classification: "git" in it changes nothing.
      {ServiceError("Unknown config key: githubToken"), ErrorCode::Internal, std::nullopt},
      {ServiceError::permission("Permission denied: /r/.korvane"), ErrorCode::PermissionDenied,
       std::nullopt},
      // Git's own message inside release or branch work goes through git's rules.
      {ServiceError::git("git failed: ! [rejected] develop -> develop (fetch first)"),
       ErrorCode::GitFailure, std::nullopt},
      {ServiceError::git("fatal: unable to access 'https://x/': Could not resolve host: x"),
       ErrorCode::NetworkError, std::nullopt},
      // Made from a GitError: the kind it had decides, never the context put in front of it.
      {ServiceError::git(GitErrorKind::Other, "Failed to run git ls-remote: bad answer"),
       ErrorCode::Internal, std::nullopt},
      {ServiceError::git(GitErrorKind::BranchNotFound,
                         "Failed to read remote URL for 'origin': Branch not found: origin"),
       ErrorCode::BranchNotFound, std::nullopt},
      {ServiceError::git(GitErrorKind::Network,
                         "Failed to run git ls-remote: git ls-remote timed out after 30 s"),
       ErrorCode::NetworkError, std::nullopt},
  };
  for (const Row& row : rows) expect_mapped(row);
}

TEST(ServiceErrorCodes, ContextKeepsKindAndStatus) {
  const ServiceError inner = ServiceError::http(403, "HTTP 403: API rate limit exceeded");
  const ServiceError outer = github::format_github_error("Failed to list issues", inner);
  EXPECT_EQ(outer, ServiceError(ServiceErrorKind::Http,
                                "Failed to list issues: HTTP 403: API rate limit exceeded", 403));
  EXPECT_EQ(ServiceError::network("timed out").prefixed("REST GET failed: "),
            ServiceError(ServiceErrorKind::Network, "REST GET failed: timed out"));
}

// The GitHub client decides the kind where it sees the answer: every request function, each
// status, and no answer at all.
TEST(ServiceErrorCodes, GithubClientTypesEachFailureWhereItHappens) {
  korvane::testing::GithubStandin gh;
  const std::string token = "ghp_codes_token_1234";
  struct Case {
    StubResponse response;
    ErrorCode code;
    long status;
  };
  const std::vector<Case> cases = {
      {{404, {}, R"({"message":"Not Found"})"}, ErrorCode::Internal, 404},
      {{403, {{"x-ratelimit-remaining", "0"}}, R"({"message":"API rate limit exceeded"})"},
       ErrorCode::Internal, 403},
      {{401, {}, R"({"message":"Bad credentials"})"}, ErrorCode::AuthError, 401},
      {{502, {}, "<html>bad gateway</html>"}, ErrorCode::Internal, 502},
  };
  for (const Case& c : cases) {
    gh.stub().on("GET", "/repos/o/r", c.response);
    gh.stub().on("POST", "/graphql", c.response);
    const std::vector<github::JsonResult> answers = {
        github::rest_get(token, "/repos/o/r"),
        github::cached_rest_get(token, gh.base_url() + "/repos/o/r"),
        github::graphql_query(token, "query { viewer { login } }", json::object()),
    };
    for (const auto& answer : answers) {
      ASSERT_FALSE(answer) << c.status;
      EXPECT_EQ(answer.error().http_status, c.status) << answer.error().message;
      const CommandError e = CommandError::from_service_error(answer.error());
      EXPECT_EQ(to_string(e.code()), std::string(to_string(c.code))) << answer.error().message;
      ASSERT_NE(e.details(), nullptr) << answer.error().message;
      EXPECT_EQ(*e.details(), (json{{"httpStatus", c.status}}));
    }
    auto pages = github::paginated_rest_get_all(token, gh.base_url() + "/repos/o/r");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().http_status, c.status);
  }

  // A JSON body that does not parse is a parse failure, even when its text says "digit".
  gh.stub().on("GET", "/repos/o/r", StubResponse{200, {}, "-a"});
  const auto garbled = github::rest_get(token, "/repos/o/r");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().kind, ServiceErrorKind::Parse) << garbled.error().message;
  EXPECT_EQ(CommandError::from_service_error(garbled.error()).code(), ErrorCode::Internal);

  // Nothing listens on the discard port: no answer is a network failure, with no status.
  const korvane::testing::ScopedEnv nowhere("KORVANE_GITHUB_API_URL", "http://127.0.0.1:9");
  const auto unreachable = github::rest_get(token, "/repos/o/r");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().http_status, 0);
  const CommandError e = CommandError::from_service_error(unreachable.error());
  EXPECT_EQ(e.code(), ErrorCode::NetworkError) << e.message();
  EXPECT_EQ(e.details(), nullptr);

  // No token: refused before anything is sent.
  const korvane::testing::ScopedEnv no_token("GITHUB_TOKEN", "");
  const korvane::testing::ScopedEnv home("HOME", "/nonexistent-korvane-home");
  const auto missing = github::require_token("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(CommandError::from_service_error(missing.error()).code(), ErrorCode::AuthError);
}

// One reader for every refusal: what each kind of answer becomes on its way to the page, the
// same through a single read, a conditional read and a list of pages.
TEST(GithubErrorReader, EachRefusalBecomesOneLineWithTypedDetails) {
  korvane::testing::GithubStandin gh;
  const std::string token = "ghp_reader_token_0123456789";
  struct Case {
    std::string name;
    StubResponse response;
    std::string message;
    json details;
  };
  const std::string html =
      "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
      "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  const std::vector<Case> cases = {
      {"refused token", {401, {}, R"({"message":"Bad credentials","status":"401"})"},
       "HTTP 401: Bad credentials", {{"httpStatus", 401}}},
      {"rate limit used up",
       {403,
        {{"X-RateLimit-Limit", "5000"}, {"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1767225600"}},
        R"({"message":"API rate limit exceeded for user ID 1.","status":"403"})"},
       "HTTP 403: API rate limit exceeded for user ID 1.",
       {{"httpStatus", 403}, {"rateLimitReset", 1767225600}}},
      // The same headers come with a refusal for a missing permission: remaining is not 0.
      {"missing permission",
       {403,
        {{"X-RateLimit-Remaining", "4999"}, {"X-RateLimit-Reset", "1767225600"},
         {"X-Accepted-OAuth-Scopes", "notifications"}},
        R"({"message":"Resource not accessible by personal access token","status":"403"})"},
       "HTTP 403: Resource not accessible by personal access token", {{"httpStatus", 403}}},
      {"missing", {404, {}, R"({"message":"Not Found","status":"404"})"}, "HTTP 404: Not Found",
       {{"httpStatus", 404}}},
      {"validation",
       {422, {},
        R"({"message":"Validation Failed","errors":[{"resource":"PullRequest","code":"custom","message":"A pull request already exists for octo:feature."}]})"},
       "HTTP 422: Validation Failed: A pull request already exists for octo:feature.",
       {{"httpStatus", 422}}},
      {"proxy page", {502, {{"Content-Type", "text/html"}}, html}, "HTTP 502: Bad Gateway",
       {{"httpStatus", 502}}},
      {"plain text, first line only", {503, {}, "upstream connect error\nreset reason: overflow"},
       "HTTP 503: upstream connect error", {{"httpStatus", 503}}},
      // An answer that quotes the request back never shows the token.
      {"echoed token", {400, {}, R"({"message":"bad header Bearer )" + token + R"("})"},
       "HTTP 400: bad header Bearer [redacted]", {{"httpStatus", 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gh.stub().on("GET", "/repos/o/r/issues", c.response);
    const std::vector<ServiceError> failures = {
        github::rest_get(token, "/repos/o/r/issues").error(),
        github::cached_rest_get(token, gh.base_url() + "/repos/o/r/issues").error(),
        github::paginated_rest_get_all(token, gh.base_url() + "/repos/o/r/issues").error(),
    };
    for (const ServiceError& failure : failures) {
      const CommandError e = CommandError::from_service_error(failure);
      EXPECT_EQ(e.message(), c.message);
      ASSERT_NE(e.details(), nullptr);
      EXPECT_EQ(*e.details(), c.details);
      EXPECT_EQ(e.to_json_string().find(token), std::string::npos);
    }
  }

  // A secondary limit names its wait in seconds: it lifts that long after the answer.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  gh.stub().on("GET", "/repos/o/r/issues",
               StubResponse{429, {{"Retry-After", "60"}},
                            R"({"message":"You have exceeded a secondary rate limit."})"});
  const ServiceError secondary = github::rest_get(token, "/repos/o/r/issues").error();
  EXPECT_EQ(secondary.message, "HTTP 429: You have exceeded a secondary rate limit.");
  EXPECT_GE(secondary.rate_limit_reset, before + 60);
  EXPECT_LE(secondary.rate_limit_reset, before + 120);

  // The GraphQL endpoint reads its refusals the same way, and a used-up limit is one even
  // though GitHub answers it with 200 and says so in `errors`.
  const HeaderList used_up = {{"X-RateLimit-Limit", "5000"}, {"X-RateLimit-Remaining", "0"},
                              {"X-RateLimit-Reset", "1767225600"}};
  const std::vector<Case> graphql_cases = {
      {"graphql refused with a status",
       {403, used_up, R"({"message":"API rate limit exceeded for user ID 1."})"},
       "GraphQL HTTP 403: API rate limit exceeded for user ID 1.",
       {{"httpStatus", 403}, {"rateLimitReset", 1767225600}}},
      {"graphql rate limited in a 200",
       {200, used_up,
        R"({"errors":[{"type":"RATE_LIMITED","message":"API rate limit exceeded for user ID 1."}]})"},
       "GraphQL: API rate limit exceeded for user ID 1.",
       {{"httpStatus", 200}, {"rateLimitReset", 1767225600}}},
      {"graphql rate limited, quoting the token",
       {200, used_up, R"({"errors":[{"type":"RATE_LIMITED","message":"limit for )" + token + R"("}]})"},
       "GraphQL: limit for [redacted]", {{"httpStatus", 200}, {"rateLimitReset", 1767225600}}},
  };
  for (const Case& c : graphql_cases) {
    SCOPED_TRACE(c.name);
    gh.stub().on("POST", "/graphql", c.response);
    const auto answer = github::graphql_query(token, "query { viewer { login } }", json::object());
    ASSERT_FALSE(answer);
    const CommandError e = CommandError::from_service_error(answer.error());
    EXPECT_EQ(e.message(), c.message);
    ASSERT_NE(e.details(), nullptr);
    EXPECT_EQ(*e.details(), c.details);
  }
  // Other errors beside the data stay part of the answer, for its caller to weigh.
  gh.stub().on("POST", "/graphql",
               StubResponse{200, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1767225600"}},
                            R"({"data":{"organization":null},"errors":[{"type":"NOT_FOUND","message":"Could not resolve to an Organization with the login of 'u'."}]})"});
  const auto partial = github::graphql_query(token, "query { viewer { login } }", json::object());
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_EQ(github::check_graphql_errors(*partial),
            "Could not resolve to an Organization with the login of 'u'.");

  // A read only GraphQL answers passes the limit on to the page whole, in its own context.
  {
    const korvane::testing::ScopedEnv env_token("GITHUB_TOKEN", token.c_str());
    korvane::testing::TempRepo repo;
    repo.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
    const korvane::testing::CommandClient client(
        [](app::Registry& r, app::RepoPool&) { app::commands::register_projects_commands(r); });
    gh.stub().on("POST", "/graphql", graphql_cases[1].response);
    const struct {
      const char* command;
      json args;
      std::string message;
    } reads[] = {
        {"list_issue_project_data", {{"issueNumber", 7}},
         "Failed to load project data: GraphQL: API rate limit exceeded for user ID 1."},
        {"list_linked_prs", {{"issueNumber", 7}},
         "GraphQL list linked PRs failed: GraphQL: API rate limit exceeded for user ID 1."},
    };
    for (const auto& read : reads) {
      SCOPED_TRACE(read.command);
      json args = read.args;
      args["repoPath"] = repo.dir();
      const auto answer = client.call(read.command, args);
      ASSERT_FALSE(answer.ok) << answer;
      EXPECT_EQ(answer.message(), read.message);
      EXPECT_EQ(answer.value.value("details", json()),
                (json{{"httpStatus", 200}, {"rateLimitReset", 1767225600}}));
    }
  }

  // No answer at all: the client's words, no status, no details.
  const korvane::testing::ScopedEnv nowhere("KORVANE_GITHUB_API_URL", "http://127.0.0.1:9");
  const CommandError unreachable =
      CommandError::from_service_error(github::rest_get(token, "/repos/o/r/issues").error());
  EXPECT_EQ(unreachable.code(), ErrorCode::NetworkError);
  EXPECT_TRUE(unreachable.message().starts_with("REST GET failed: ")) << unreachable.message();
  EXPECT_EQ(unreachable.details(), nullptr);
}

}  // namespace service_error_codes_test
}  // namespace
}  // namespace korvane
