#include "core/ai/ai_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/home.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"

namespace korvane::operations {
namespace {
namespace ai_client_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::closed_port;
using korvane::testing::read_text;
using nlohmann::json;
using korvane::testing::HeaderList;
using korvane::testing::HttpStub;
using StubResponse = korvane::testing::Response;

constexpr const char* kKey = "sk-ant-test-0123456789abcdef";

// A one-shot loopback server that answers a status line and headers promising 4096 bytes,
// sends a few, and hangs up: the body is cut short after the answer has begun.
class CutShortServer {
 public:
  CutShortServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~CutShortServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  const std::string& url() const { return url_; }

 private:
  void serve() {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    // Read the whole request first, so closing sends FIN rather than a reset.
    std::string got;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || got.size() < need) {
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      const auto end = got.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        const auto at = got.find("Content-Length: ");
        const std::size_t length =
            at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        need = end + 4 + length;
      }
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n"
        R"({"content":[)";
    (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(conn);
  }

  int fd_ = -1;
  std::string url_;
  std::thread thread_;
};

// The AI service is the loopback stand-in; every test starts without a usage file.
class AiClient : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(data_dir()); }
  void TearDown() override { fs::remove_all(data_dir()); }

  static fs::path data_dir() { return *home_dir() / ".korvane"; }
  static fs::path usage_file() { return data_dir() / "token-usage.json"; }

  void answer(int status, std::string body, HeaderList headers = {}) {
    stub_.on("POST", "/v1/messages", StubResponse{status, std::move(headers), std::move(body)});
  }

  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
};

TEST_F(AiClient, SendsOneRequestWithHeadersInOrderAndTheSystemPromptAsACachedBlock) {
  answer(200, R"({"id":"msg_1","content":[{"type":"text","text":"  feat: add x\n"}],
                  "usage":{"input_tokens":120,"output_tokens":9,
                           "cache_creation_input_tokens":100,"cache_read_input_tokens":7}})");

  auto result = call_anthropic_text_with_usage(kKey, "claude-haiku-4-5", "Be \"brief\".\nOK",
                                               "Diff:\n\u00e9", 1024);

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->text, "  feat: add x\n");  // exactly as received
  EXPECT_EQ(result->usage, (AnthropicUsage{120, 9, 100, 7}));
  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  HeaderList own;
  for (const auto& [name, value] : requests[0].headers) {
    if (name != "Host" && name != "Content-Length") own.emplace_back(name, value);
  }
  EXPECT_EQ(own, (HeaderList{{"x-api-key", kKey},
                             {"anthropic-version", "2023-06-01"},
                             {"content-type", "application/json"}}));
  EXPECT_EQ(requests[0].body,
            R"({"max_tokens":1024,"messages":[{"content":"Diff:\n)"
            "\u00e9"
            R"(","role":"user"}],"model":"claude-haiku-4-5","system":[{"cache_control":)"
            R"({"type":"ephemeral"},"text":"Be \"brief\".\nOK","type":"text"}]})");
}

TEST_F(AiClient, ReportsEachFailureWithItsOwnTextNeverShowingTheKeyNorRecordingUsage) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    HeaderList headers;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"json error message", 401,
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       {}, "Anthropic API error (401): invalid x-api-key"},
      {"body that is not json", 500, "\n  upstream exploded \u3000\n",
       {{"Content-Type", "text/plain"}},
       "Anthropic API error (500): upstream exploded"},
      {"json without a string message", 529, R"( {"error":{"message":42}} )", {},
       R"(Anthropic API error (529): {"error":{"message":42}})"},
      {"service quoting the key", 400,
       std::string(R"({"error":{"message":"bad key )") + kKey + R"("}})", {},
       "Anthropic API error (400): bad key [redacted]"},
      // The parser's complaint (its line, column and byte) is no message for the user.
      {"2xx body that is not json", 200, "<html>", {{"Content-Type", "text/html"}},
       std::string(kUnreadableAnswer)},
      {"2xx json cut short", 200,
       R"({"content":[{"type":"text","text":"TITLE: Add login\nBODY:\n## Summ)", {},
       std::string(kUnreadableAnswer)},
      {"2xx empty body", 200, "", {}, std::string(kUnreadableAnswer)},
      {"empty content", 200, R"({"content":[],"usage":{"input_tokens":5,"output_tokens":1}})", {},
       "Unexpected response format from Anthropic API."},
      {"first block without text", 200,
       R"({"content":[{"type":"tool_use"},{"type":"text","text":"late"}],
           "usage":{"input_tokens":5,"output_tokens":1}})",
       {}, "Unexpected response format from Anthropic API."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    answer(row.status, row.body, row.headers);
    auto result = call_anthropic_text_cached(kKey, "m", "s", "u", 16, "commit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, row.want);
    EXPECT_EQ(result.error().message.find(kKey), std::string::npos);
    // An error status is kept, 401 as a refused key; a 2xx answer that cannot be read is a
    // parse failure.
    const bool answered_ok = row.status >= 200 && row.status <= 299;
    EXPECT_EQ(result.error().http_status, answered_ok ? 0 : row.status);
    EXPECT_EQ(result.error().kind, answered_ok          ? ServiceErrorKind::Parse
                                   : row.status == 401 ? ServiceErrorKind::Auth
                                                       : ServiceErrorKind::Http);
  }
  EXPECT_FALSE(fs::exists(usage_file()));

  // No answer at all: nothing listens, or the client refuses the header before sending.
  {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    ScopedEnv base("KORVANE_ANTHROPIC_BASE_URL", closed.c_str());
    auto result = call_anthropic_text_cached(kKey, "m", "s", "u", 16, "commit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("Failed to call Anthropic API: ", 0), 0u) << result.error().message;
    EXPECT_EQ(result.error().message.find(kKey), std::string::npos);
    EXPECT_EQ(result.error().kind, ServiceErrorKind::Network);
  }
  {
    CutShortServer cut;
    ScopedEnv base("KORVANE_ANTHROPIC_BASE_URL", cut.url().c_str());
    auto result = call_anthropic_text_cached(kKey, "m", "s", "u", 16, "commit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("Failed to read Anthropic response: ", 0), 0u)
        << result.error().message;
    EXPECT_EQ(result.error().kind, ServiceErrorKind::Network);
  }
  stub_.clear();
  const std::string broken_key = std::string(kKey) + "\r\nX-Injected: 1";
  auto refused = call_anthropic_text_cached(broken_key, "m", "s", "u", 16, "commit");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to call Anthropic API: Invalid value for header x-api-key");
  EXPECT_TRUE(stub_.requests().empty());
  // A base URL that would send the key in clear text over a network is never used.
  {
    ScopedEnv base("KORVANE_ANTHROPIC_BASE_URL", "http://203.0.113.9:8080");
    auto result = call_anthropic_text_cached(kKey, "m", "s", "u", 16, "commit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("Failed to create HTTP client: ", 0), 0u) << result.error().message;
    EXPECT_EQ(result.error().message.find(kKey), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(usage_file()));
}

// A refusal by the account's rate limit says when it lifts, for the page to show: the wait
// retry-after names, else the earliest time the service gives for one of its limits. An
// overloaded service (529) is no limit of the user's and names no time.
TEST_F(AiClient, ARateLimitRefusalSaysWhenItLifts) {
  struct Row {
    const char* name;
    int status;
    HeaderList headers;
    std::int64_t reset;    // seconds since the epoch; 0: none
    bool counted_from_now;  // `reset` is a wait from the time of the call
  };
  const HeaderList resets = {{"anthropic-ratelimit-requests-reset", "2026-01-01T00:01:00Z"},
                             {"anthropic-ratelimit-tokens-reset", "2026-01-01T00:00:30Z"}};
  const auto with = [](HeaderList headers, HeaderList more) {
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
  };
  const std::vector<Row> rows = {
      {"retry-after wins over the reset times", 429, with(resets, {{"retry-after", "30"}}), 30, true},
      {"the earliest reset time", 429, resets, 1767225630, false},
      {"a reset time with an offset and fractions", 429,
       {{"anthropic-ratelimit-requests-reset", "2026-01-01T01:00:30.250+01:00"},
        {"anthropic-ratelimit-tokens-reset", "2026-01-01T00:05:00Z"}},
       1767225630, false},
      {"the output-token limit alone", 429,
       {{"anthropic-ratelimit-output-tokens-reset", "2026-01-01T00:00:45Z"}}, 1767225645, false},
      {"a retry-after that is no number of seconds", 429, with(resets, {{"retry-after", "soon"}}),
       1767225630, false},
      {"reset times that are not times", 429,
       {{"anthropic-ratelimit-requests-reset", "tomorrow"},
        {"anthropic-ratelimit-tokens-reset", "2026-01-01 00:00:30"}},
       0, false},
      {"a 429 that names no time", 429, {}, 0, false},
      {"overloaded", 529, with(resets, {{"retry-after", "30"}}), 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    answer(row.status, R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})",
           row.headers);
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto result = call_anthropic_text_with_usage(kKey, "m", "s", "u", 16);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().http_status, row.status);
    EXPECT_EQ(result.error().message,
              "Anthropic API error (" + std::to_string(row.status) + "): slow down");
    if (row.counted_from_now) {
      EXPECT_GE(result.error().rate_limit_reset, before + row.reset);
      EXPECT_LE(result.error().rate_limit_reset, before + row.reset + 60);
    } else {
      EXPECT_EQ(result.error().rate_limit_reset, row.reset);
    }
  }
}

TEST_F(AiClient, RecordsUsageOnlyWhenTheAnswerCountedInputOrOutputTokens) {
  // Odd counter values read as 0; 0 input with some output still counts.
  answer(200, R"({"content":[{"type":"text","text":"a"}],
                  "usage":{"input_tokens":-3,"output_tokens":4,
                           "cache_creation_input_tokens":2.5,"cache_read_input_tokens":"9"}})");
  auto odd = call_anthropic_text_with_usage(kKey, "m", "s", "u", 16);
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(odd->usage, (AnthropicUsage{0, 4, 0, 0}));
  EXPECT_FALSE(fs::exists(usage_file()));  // only the cached call records

  ASSERT_TRUE(call_anthropic_text_cached(kKey, "claude-haiku-4-5", "s", "u", 16, "commit"));
  answer(200, R"({"content":[{"type":"text","text":"b"}],
                  "usage":{"input_tokens":100,"output_tokens":20,
                           "cache_creation_input_tokens":30,"cache_read_input_tokens":40}})");
  ASSERT_TRUE(call_anthropic_text_cached(kKey, "claude-haiku-4-5", "s", "u", 16, "commit"));
  ASSERT_TRUE(call_anthropic_text_cached(kKey, "claude-haiku-4-5", "s", "u", 16, "pr"));
  ASSERT_TRUE(call_anthropic_text_cached(kKey, "claude-opus-4", "s", "u", 16, "merge-file"));
  // Without usage (four zeros) the answer still comes back, and nothing is recorded.
  answer(200, R"({"content":[{"type":"text","text":"c"}]})");
  auto bare = call_anthropic_text_cached(kKey, "claude-opus-4", "s", "u", 16, "release");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "c");

  EXPECT_EQ(json::parse(read_text(usage_file())), json::parse(R"({
    "claude-haiku-4-5": {
      "commit": {"cacheCreationTokens": 30, "cacheReadTokens": 40, "inputTokens": 100,
                 "outputTokens": 24, "requests": 2},
      "pr": {"cacheCreationTokens": 30, "cacheReadTokens": 40, "inputTokens": 100,
             "outputTokens": 20, "requests": 1}},
    "claude-opus-4": {
      "merge-file": {"cacheCreationTokens": 30, "cacheReadTokens": 40, "inputTokens": 100,
                     "outputTokens": 20, "requests": 1}}})"));
}

}  // namespace ai_client_test
}  // namespace
}  // namespace korvane::operations
