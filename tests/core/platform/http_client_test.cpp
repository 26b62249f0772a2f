/*
 * Checks which service addresses may receive credentials and how http::send treats headers,
 * bodies, redirects, proxies and failures. The client tests register answers on a local HttpStub,
 * send a request to it and then look at both the result and the requests the stub recorded, so a
 * refusal is proved by an empty record and not just by an error. Base addresses and proxies come
 * from environment variables, which belong to the whole process, so ScopedEnv objects set them
 * before the call under test.
 */
#include "core/platform/http_client.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "core/platform/service_urls.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"

namespace korvane {
namespace {
namespace http_client_test {

using namespace std::chrono_literals;
using testing::HeaderList;
using testing::HttpStub;
using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::closed_port;

// ---------------------------------------------------------------------------------------
// Service base URLs

TEST(ServiceUrl, OnlyHttpsOrLoopbackHttpMayCarryCredentials) {
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://api.github.com", true},
      {"HTTPS://GHE.example.com:8443/api/v3", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost/", true},
      {"Http://LocalHost:1", true},
      {"http://[::1]:9000/base", true},
      {"http://api.github.com", false},
      {"http://10.0.0.1:80", false},
      {"http://127.0.0.2", false},
      {"http://127.1", false},               // a loopback spelling the check does not know
      {"http://[::ffff:127.0.0.1]", false},  // likewise
      {"http://localhost.example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://127.0.0.1@example.com", false},  // the host is example.com
      {"http://user@127.0.0.1", false},         // no user information at all
      {"http://127.0.0.1\\@example.com", false},
      {"http://127.0.0.1:80x", false},
      {"http://127.0.0.1 .example.com", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:8080", false},
      {"https://", false},
      {"https://:443", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(service_urls::may_carry_credentials(row.url), row.allowed);
  }
}

TEST(ServiceUrl, BasesComeFromTheEnvironmentElseThePublicHosts) {
  {
    ScopedEnv gh("KORVANE_GITHUB_API_URL", nullptr);
    ScopedEnv ai("KORVANE_ANTHROPIC_BASE_URL", "");  // empty counts as unset
    // value_or turns an error into an empty string, so an unexpected refusal shows up as a failed
    // comparison.
    EXPECT_EQ(service_urls::github_api_base().value_or(""), "https://api.github.com");
    EXPECT_EQ(service_urls::anthropic_base().value_or(""), "https://api.anthropic.com");
  }
  {
    ScopedEnv gh("KORVANE_GITHUB_API_URL", "http://127.0.0.1:4000/api/v3//");
    ScopedEnv ai("KORVANE_ANTHROPIC_BASE_URL", "https://ai.example.com");
    // Both trailing slashes are dropped while the path stays, so appending "/user" to the base
    // gives "/api/v3/user" without a doubled slash.
    EXPECT_EQ(service_urls::github_api_base().value_or(""), "http://127.0.0.1:4000/api/v3");
    EXPECT_EQ(service_urls::anthropic_base().value_or(""), "https://ai.example.com");
  }
}

TEST(ServiceUrl, RefusesAnUnsafeBaseWithAMessageThatNamesTheVariableNotTheValue) {
  // The first value fails for clear text to a host that is not loopback. The second uses https but
  // carries a query, and a path appended to it would end up inside that query.
  for (const char* value : {"http://secret-host.example.com", "https://x.example.com/?q=1"}) {
    SCOPED_TRACE(value);
    ScopedEnv gh("KORVANE_GITHUB_API_URL", value);
    ScopedEnv ai("KORVANE_ANTHROPIC_BASE_URL", value);
    const auto github = service_urls::github_api_base();
    const auto anthropic = service_urls::anthropic_base();
    ASSERT_FALSE(github);
    ASSERT_FALSE(anthropic);
    EXPECT_EQ(github.error().message,
              "Refused the service address from KORVANE_GITHUB_API_URL: only https, or http "
              "to a loopback address, may carry credentials");
    EXPECT_NE(anthropic.error().message.find("KORVANE_ANTHROPIC_BASE_URL"), std::string::npos);
    // Both values contain "example", so its absence shows that the address did not get into the
    // message.
    EXPECT_EQ(anthropic.error().message.find("example"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// The client

TEST(HttpClient, SendsExactlyTheCallersHeadersInOrderAndReturnsTheWholeResponse) {
  HttpStub stub;
  // The unusual status 203 shows that the code is passed on as received and not reduced to success
  // or failure.
  stub.on("GET", "/things", testing::Response{203, {{"X-Page", "2"}, {"Link", "<a>"}}, "[1,2]"});

  http::Request request;
  request.url = stub.base_url() + "/things?page=2";
  request.headers = {{"Authorization", "Bearer t0ken"}, {"X-Empty", ""}, {"accept", "a/b"}};
  const auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 203);
  EXPECT_EQ(response->body, "[1,2]");
  // Header names are looked up without regard to case: the stub sent "X-Page" and "Link".
  EXPECT_EQ(response->header("x-page"), "2");
  EXPECT_EQ(response->header("LINK"), "<a>");
  // The route sets no Content-Type; this one is added by the stub, and the client returns it with
  // the others.
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  EXPECT_FALSE(response->header("X-Missing"));

  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/things?page=2");
  // Comparing the whole list also catches headers the client might add by itself, such as a
  // User-Agent or a second Accept. Host alone may come on top of the caller's, whose order,
  // spelling and empty value must survive.
  const HeaderList want = {{"Host", "127.0.0.1:" + std::to_string(stub.port())},
                           {"Authorization", "Bearer t0ken"},
                           {"X-Empty", ""},
                           {"accept", "a/b"}};
  EXPECT_EQ(requests[0].headers, want);
}

// A server may answer with more than any real answer holds; the client stops reading at
// the bound instead of holding it all, whether the length was announced or not.
TEST(HttpClient, AnAnswerPastTheBodyBoundIsRefused) {
  HttpStub stub;
  stub.on("GET", "/big", testing::Response{200, {}, std::string(5000, 'x')});
  stub.on("GET", "/fits", testing::Response{200, {}, std::string(1000, 'y')});

  http::Request request;
  // 5000 bytes exceed this bound and 1000 stay below it. The same request object serves both
  // sends, so the bound applies to each.
  request.max_body = 4096;
  request.url = stub.base_url() + "/big";
  const auto big = http::send(request);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "The answer is larger than 4096 bytes; it was not read");
  // An answer arrived: not a network failure.
  EXPECT_EQ(big.error().kind, ServiceErrorKind::Other);

  request.url = stub.base_url() + "/fits";
  const auto fits = http::send(request);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 1000u);
  EXPECT_EQ(http::Request{}.max_body, http::kMaxBody);
}

TEST(HttpClient, PostsTheBodyWithTheCallersContentType) {
  HttpStub stub;
  // The handler echoes what it received, so comparing the response with request.body checks the
  // upload and the download together.
  stub.on("POST", "/graphql", [](const RecordedRequest& r) {
    return testing::Response{200, {}, r.body};
  });
  http::Request request;
  request.method = "POST";
  request.url = stub.base_url() + "/graphql";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"query":"{ viewer { login } }"})";
  const auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, request.body);
  const auto recorded = stub.requests().at(0);
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.header("Content-Type"), "application/json");
  EXPECT_EQ(recorded.header("Content-Length"), std::to_string(request.body.size()));
  // With "Expect: 100-continue" a client may wait for an interim answer before sending the body,
  // so the header must not appear.
  EXPECT_FALSE(recorded.header("Expect"));
}

TEST(HttpClient, ASecretRequestNeverFollowsARedirect) {
  HttpStub stub;
  stub.on("GET", "/old", testing::Response{302, {{"Location", "/new"}}, ""});
  stub.on("GET", "/new", testing::Response{200, {}, "moved here"});

  http::Request request;
  request.url = stub.base_url() + "/old";
  request.headers = {{"Authorization", "Bearer t0ken"}};
  request.secret = true;
  request.follow_redirects = true;  // a secret request ignores it
  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->header("Location"), "/new");
  // A single recorded request proves that /new was never contacted; the status alone would not
  // show that.
  ASSERT_EQ(stub.requests().size(), 1u);

  // Without a secret the same request may follow, so the check above is not vacuous.
  stub.clear();
  // The clear() above drops the recorded requests but keeps the routes, so the final count of 2 is
  // /old followed by /new.
  request.secret = false;
  request.headers.clear();
  response = http::send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "moved here");
  EXPECT_EQ(response->header("Location"), std::nullopt);  // only the final response's headers
  EXPECT_EQ(stub.requests().size(), 2u);
}

TEST(HttpClient, RefusesToSendASecretInClearTextToAnotherHost) {
  // A proxy from the environment is where a clear-text request would be seen: the stub.
  HttpStub proxy;
  ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
  // Both spellings are unset so that an exclusion list in the environment of the test run cannot
  // bypass the proxy and change the outcome.
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  http::Request request;
  // The .test domain is reserved and belongs to no real host, so the later request without a
  // secret can only be answered by the proxy.
  request.url = "http://api.example.test/user";
  request.headers = {{"Authorization", "Bearer t0ken"}};
  request.secret = true;
  const auto refused = http::send(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("t0ken"), std::string::npos);
  EXPECT_EQ(refused.error().kind, ServiceErrorKind::Other);
  EXPECT_TRUE(proxy.requests().empty());

  // The same request without a secret does travel, through the proxy.
  request.secret = false;
  request.headers.clear();
  // The stub has no route for this request, so what counts is that an answer arrived, whatever its
  // status.
  EXPECT_TRUE(http::send(request));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("Authorization"), std::nullopt);
}

TEST(HttpClient, ASecretLoopbackRequestBypassesAnyProxy) {
  HttpStub stub;
  stub.on("GET", "/user", testing::Response{200, {}, "{}"});
  // Nothing listens on this port. If the client went through the proxy, the connection would fail,
  // so a 200 proves that it went straight to the stub.
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  ScopedEnv http_proxy("http_proxy", dead.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  http::Request request;
  request.url = stub.base_url() + "/user";
  request.headers = {{"Authorization", "Bearer t0ken"}};
  request.secret = true;
  const auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(stub.requests().size(), 1u);
}

TEST(HttpClient, ReportsTransportFailuresWithoutTheCredentials) {
  HttpStub slow;
  slow.on("GET", "/slow", [](const RecordedRequest&) {
    // The handler sleeps for 1500 ms against a total limit of 300 ms, so the client gives up
    // first. The other row's connection is refused at once, which leaves its 5000 ms limit unused.
    std::this_thread::sleep_for(1500ms);
    return testing::Response{200, {}, "late"};
  });
  struct Row {
    std::string url;
    std::chrono::milliseconds total;
  };
  const Row rows[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/user", 5000ms},
      {slow.base_url() + "/slow", 300ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    http::Request request;
    request.url = row.url;
    request.headers = {{"Authorization", "Bearer s3cr3t-value"}, {"x-api-key", "s3cr3t-key"}};
    request.secret = true;
    request.total_timeout = row.total;
    const auto response = http::send(request);
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().message.empty());
    // Both header values share this prefix, so one search covers the bearer token and the API key.
    EXPECT_EQ(response.error().message.find("s3cr3t"), std::string::npos) << response.error().message;
    EXPECT_EQ(response.error().kind, ServiceErrorKind::Network);
  }
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequestWithoutShowingTheValue) {
  HttpStub stub;
  // A line break in a value, with or without a carriage return, would let the rest be read as
  // another header. A name that is empty or contains a space is not valid in HTTP either.
  const http::Headers bad[] = {
      {{"Authorization", "Bearer t0ken\r\nX-Injected: 1"}},
      {{"x-api-key", "t0ken\nmore"}},
      {{"Bad Name", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : bad) {
    http::Request request;
    request.url = stub.base_url() + "/user";
    request.headers = headers;
    const auto response = http::send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message.find("t0ken"), std::string::npos) << response.error().message;
    // The kind is Other because the request was turned down before anything was sent; Network is
    // for failures of the transport.
    EXPECT_EQ(response.error().kind, ServiceErrorKind::Other);
  }
  // Checked after the loop, so it covers all four header sets at once.
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace http_client_test
}  // namespace
}  // namespace korvane
