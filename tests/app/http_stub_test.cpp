/*
 * Checks the local HTTP server that other tests script: it answers by method and path, and records
 * every request it receives, scripted or not. Most tests talk to it through an httplib client and
 * then read the record back. One sends raw bytes over a socket instead, because it needs control
 * over header order, spelling and pipelining.
 */
#include "tests/support/http_stub.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvane::testing {
namespace {
namespace http_stub_test {

// Sends raw bytes on one connection and reads until the server closes it.
std::string exchange_raw(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // The bytes must go out in a single send; on a failed connect or a partial send the answer stays
  // empty. MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
  // SIGPIPE that would end the test process.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buf[4096];
    // recv gives 0 once the server closes and a negative value on error, and only these end the
    // loop. The last request sent should therefore ask for Connection: close, or the read lasts as
    // long as the server keeps the connection open.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  }
  ::close(fd);
  return answer;
}

TEST(HttpStub, AnswersAGetWithTheScriptedResponseAndRecordsIt) {
  HttpStub stub;
  stub.on("GET", "/repos/o/r", Response{200, {{"X-RateLimit-Remaining", "42"}}, R"({"id":1})"});

  httplib::Client client(stub.base_url());
  // The route was registered without a query, so this also shows that matching looks at the path
  // alone.
  const auto res = client.Get("/repos/o/r?per_page=5&page=2");
  // The result is false when no response arrived, and reading through it would then be invalid,
  // hence ASSERT.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"id":1})");
  EXPECT_EQ(res->get_header_value("X-RateLimit-Remaining"), "42");
  // The script named no Content-Type, so JSON is the default.
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The target is split at the question mark into path and query, neither of which keeps it;
  // target holds the text as sent.
  EXPECT_EQ(requests[0].path, "/repos/o/r");
  EXPECT_EQ(requests[0].query, "per_page=5&page=2");
  EXPECT_EQ(requests[0].target, "/repos/o/r?per_page=5&page=2");
  EXPECT_EQ(requests[0].header("host"), "127.0.0.1:" + std::to_string(stub.port()));
  EXPECT_TRUE(requests[0].body.empty());

  stub.clear();
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_TRUE(client.Get("/repos/o/r"));  // routes survive clear()
  EXPECT_EQ(stub.requests().size(), 1u);
}

TEST(HttpStub, PassesAPostWithItsBodyAndHeadersToAHandler) {
  HttpStub stub;
  stub.on("POST", "/graphql", [](const RecordedRequest& req) {
    // The handler builds its answer from the recorded request, so the body must have been read in
    // full before it is called.
    return Response{201, {{"Content-Type", "text/plain"}}, "got " + req.body};
  });

  httplib::Client client(stub.base_url());
  const auto res = client.Post("/graphql", httplib::Headers{{"Authorization", "Bearer t0k"}},
                               R"({"query":"{ viewer { login } }"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"(got {"query":"{ viewer { login } }"})");
  // A Content-Type set by the handler takes the place of the JSON default.
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");

  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"query":"{ viewer { login } }"})");
  // Header lookup ignores case, and an absent header gives nullopt, not an empty string.
  EXPECT_EQ(requests[0].header("AUTHORIZATION"), "Bearer t0k");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("X-Absent"), std::nullopt);
}

TEST(HttpStub, AnswersUnscriptedRequestsWithNotFoundAndStillRecordsThem) {
  HttpStub stub;
  stub.on("GET", "/user", Response{200, {}, "{}"});

  httplib::Client client(stub.base_url());
  // /users merely begins with the scripted /user, so routes must match whole paths. The DELETE
  // that follows shows that a known path with another method also gets 404.
  const auto wrong_path = client.Get("/users");
  const auto wrong_method = client.Delete("/user");
  ASSERT_TRUE(wrong_path);
  ASSERT_TRUE(wrong_method);
  // Pointers, because httplib results can be moved but not copied.
  for (const auto* res : {&wrong_path, &wrong_method}) {
    EXPECT_EQ((*res)->status, 404);
    EXPECT_EQ((*res)->body, R"({"message":"Not Found"})");
    EXPECT_EQ((*res)->get_header_value("Content-Type"), "application/json");
  }
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/users");
  EXPECT_EQ(requests[1].method, "DELETE");
}

TEST(HttpStub, RecordsHeadersInArrivalOrderForEachRequestOfAConnection) {
  HttpStub stub;
  stub.on("POST", "/a", Response{204, {}, ""});
  // Two pipelined requests on one connection; the first has a body, so its bytes must not
  // leak into the second request's headers.
  const std::string raw =
      "POST /a HTTP/1.1\r\nZeta: 1\r\nHost: x\r\nX-Dup: first\r\nalpha:  2 \r\n"
      "X-Dup: second\r\nContent-Length: 9\r\n\r\nname: bad"
      "GET /b?q=1 HTTP/1.1\r\nhost: x\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  const std::string answer = exchange_raw(stub.port(), raw);
  // rfind with position 0 tests for a prefix: the first answer must be the 204, with the 404 for
  // the unscripted /b somewhere after it.
  EXPECT_EQ(answer.rfind("HTTP/1.1 204", 0), 0u) << answer;
  EXPECT_NE(answer.find("HTTP/1.1 404"), std::string::npos) << answer;

  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Names keep their spelling, the repeated X-Dup stays as two entries in place, and the blanks
  // around the value of alpha are trimmed, so "  2 " becomes "2".
  EXPECT_EQ(requests[0].headers, (HeaderList{{"Zeta", "1"},
                                             {"Host", "x"},
                                             {"X-Dup", "first"},
                                             {"alpha", "2"},
                                             {"X-Dup", "second"},
                                             {"Content-Length", "9"}}));
  // Content-Length 9 covers exactly "name: bad", a body chosen to look like a header line.
  EXPECT_EQ(requests[0].body, "name: bad");
  EXPECT_EQ(requests[1].headers,
            (HeaderList{{"host", "x"}, {"Accept", "*/*"}, {"Connection", "close"}}));
  EXPECT_EQ(requests[1].query, "q=1");
}

TEST(HttpStub, EachStubHasItsOwnPortAndStopsDespiteAnIdleKeptAliveConnection) {
  // Held by pointer so that the stub can be destroyed in the middle of the test.
  auto first = std::make_unique<HttpStub>();
  // Held open for an hour unless the stop ends it: a stop that waited for the idle
  // connection would run into the test's own time limit.
  first->set_keep_alive_timeout(std::chrono::hours(1));
  HttpStub second;
  EXPECT_NE(first->port(), second.port());
  EXPECT_EQ(first->base_url(), "http://127.0.0.1:" + std::to_string(first->port()));

  httplib::Client client(first->base_url());
  client.set_keep_alive(true);
  // After this answer the client keeps its connection open, which leaves the server with an idle
  // one.
  ASSERT_TRUE(client.Get("/anything"));

  // Destroying the stub stops its server while the client still exists.
  first.reset();
  // The request went to the first stub, so the second must have recorded nothing.
  EXPECT_TRUE(second.requests().empty());
}

}  // namespace http_stub_test
}  // namespace
}  // namespace korvane::testing
