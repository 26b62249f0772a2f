// The usage ping's request: its query in the fixed order, form-encoded, to the configured
// service only.

#include "core/platform/usage_ping.hpp"

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"

namespace korvane::usage_ping {
namespace {
namespace usage_ping_test {

using korvane::testing::ScopedEnv;

Ping sample() {
  return {"0.38.0", "linux", "12", "x86_64", "en-US", "ai_ant,gh", "app", "prod",
          "6f1c2a9e-0d3b-4c55-9a1e-2b7f3c4d5e6f"};
}

TEST(UsagePing, QueryHoldsTheFieldsInOrderFormEncoded) {
  // The comma becomes %2C, while dots, hyphens and underscores stay as they are.
  EXPECT_EQ(query(sample()),
            "v=0.38.0&os=linux&osv=12&arch=x86_64&lang=en-US&features=ai_ant%2Cgh&client=app"
            "&env=prod&id=6f1c2a9e-0d3b-4c55-9a1e-2b7f3c4d5e6f");
  Ping odd = sample();
  // Form encoding writes a space as "+", not as %20.
  odd.osv = "12 (bookworm)";
  odd.lang = "unknown";
  odd.features = "none";
  // Left as they are, "&" and "=" in a value would split it into extra fields, so this id goes out
  // as a%26b%3Dc%2Fd.
  odd.id = "a&b=c/d";
  EXPECT_EQ(query(odd),
            "v=0.38.0&os=linux&osv=12+%28bookworm%29&arch=x86_64&lang=unknown&features=none"
            "&client=app&env=prod&id=a%26b%3Dc%2Fd");
}

TEST(UsagePing, GoesToTheConfiguredServiceAsOneGet) {
  korvane::testing::HttpStub stub;
  // service_base must drop the added slash, or the request path would begin with two.
  ScopedEnv env("KORVANE_USAGE_PING_URL", stub.base_url() + "/");
  auto base = service_base();
  ASSERT_TRUE(base) << base.error().message;
  EXPECT_EQ(*base, stub.base_url());
  stub.on("GET", "/ping", korvane::testing::Response{204, {}, ""});
  // An answer without a body, status 204, counts as sent.
  ASSERT_TRUE(send(*base, sample()));
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/ping");
  EXPECT_EQ(requests[0].query, query(sample()));

  // Plain http to a named host and a file URL are both turned down by service_base, so the caller
  // gets no address to send to.
  for (const char* refused : {"http://ping.example", "file:///tmp/x"}) {
    env.set(refused);
    const auto base_refused = service_base();
    ASSERT_FALSE(base_refused) << refused;
    EXPECT_EQ(base_refused.error().kind, ServiceErrorKind::Other);
  }
  // No answer at all: a network failure.
  const auto unanswered = send("http://127.0.0.1:1", sample());  // nothing listens on port 1
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().kind, ServiceErrorKind::Network);
  // With the variable unset, service_base falls back to its built-in address.
  env.set(nullptr);
  EXPECT_EQ(service_base().value(), "https://ping.orvell-guild.com");
}

}  // namespace usage_ping_test
}  // namespace
}  // namespace korvane::usage_ping
