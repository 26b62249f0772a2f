// Failures of the AI service and of Korvane's own settings files, produced by the real core
// functions, reach the page with the code their kind decides and the HTTP status in the
// details. Their texts are the ones git's phrase table used to misread: a path under
// ".../legit/", a JSON complaint saying "expected digit", a key named "githubToken", and
// statuses that were lost.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/error.hpp"
#include "core/ai/ai_client.hpp"
#include "core/ai/commit_message.hpp"
#include "core/ai/token_usage.hpp"
#include "core/base/service_error.hpp"
#include "core/settings/binaries.hpp"
#include "core/settings/config.hpp"
#include "core/settings/install_id.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane {
namespace {
namespace ai_config_error_codes_test {

namespace fs = std::filesystem;
using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::write_text;
using nlohmann::json;
using StubResponse = korvane::testing::Response;

struct Row {
  const char* what;
  std::function<ServiceError()> fail;  // runs the core function, which must fail
  ErrorCode code;
  std::optional<long> http_status;  // expected in the details; nothing: no details at all
  std::string message_start;        // the text the user sees begins with this
  std::int64_t rate_limit_reset = 0;  // expected in the details beside the status; 0: none
};

template <class T>
ServiceError failure_of(Expected<T, ServiceError> result) {
  EXPECT_FALSE(result);
  return result ? ServiceError("(it succeeded)") : std::move(result).error();
}

class AiConfigErrorCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = korvane::testing::unprotected_temp_dir();
    ASSERT_FALSE(root_.empty());
    fs::create_directories(home());
  }
  void TearDown() override { fs::remove_all(root_); }

  // A home directory whose path contains the letters "git".
  fs::path home() const { return root_ / "legit"; }

  void ai_answers(int status, std::string body, korvane::testing::HeaderList headers = {}) {
    stub_.on("POST", "/v1/messages", StubResponse{status, std::move(headers), std::move(body)});
  }
  static ServiceError ask_ai() {
    return failure_of(operations::call_anthropic_text_with_usage("sk-ant-codes-0000", "m", "s",
                                                                 "u", 16));
  }

  fs::path root_;
  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
};

TEST_F(AiConfigErrorCodes, EachFailureIsTypedWhereItHappens) {
  ScopedEnv home_env("HOME", home().c_str());
  const std::string data = (home() / ".korvane").string();
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port());

  const std::vector<Row> rows = {
      // The AI service: every status survives; 401 is a refused key.
      {"ai 404",
       [&] {
         ai_answers(404, R"({"error":{"message":"model: m"}})");
         return ask_ai();
       },
       ErrorCode::Internal, 404, "Anthropic API error (404): model: m"},
      {"ai 403 rate limited",
       [&] {
         ai_answers(403, R"({"error":{"message":"API rate limit exceeded"}})");
         return ask_ai();
       },
       ErrorCode::Internal, 403, "Anthropic API error (403): API rate limit exceeded"},
      // A 429 says when the limit lifts: here the earliest of the service's reset times.
      {"ai 429",
       [&] {
         ai_answers(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of request tokens has exceeded your per-minute rate limit"}})",
                    {{"anthropic-ratelimit-requests-remaining", "12"},
                     {"anthropic-ratelimit-requests-reset", "2026-01-01T00:01:00Z"},
                     {"anthropic-ratelimit-tokens-remaining", "0"},
                     {"anthropic-ratelimit-tokens-reset", "2026-01-01T00:00:30Z"}});
         return ask_ai();
       },
       ErrorCode::Internal, 429,
       "Anthropic API error (429): Number of request tokens has exceeded your per-minute rate limit",
       1767225630},
      {"ai 401",
       [&] {
         ai_answers(401, R"({"error":{"message":"invalid x-api-key"}})");
         return ask_ai();
       },
       ErrorCode::AuthError, 401, "Anthropic API error (401): invalid x-api-key"},
      {"ai body that is not JSON, saying 'expected digit'",
       [&] {
         ai_answers(200, "-a");
         return ask_ai();
       },
       ErrorCode::Internal, std::nullopt, "Invalid Anthropic response: "},
      {"ai unreachable",
       [&] {
         ScopedEnv nowhere("KORVANE_ANTHROPIC_BASE_URL", closed.c_str());
         return ask_ai();
       },
       ErrorCode::NetworkError, std::nullopt, "Failed to call Anthropic API: "},
      {"no AI key",
       [&] {
         korvane::testing::TempRepo repo;
         ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
         return failure_of(operations::generate_commit_message(repo.dir()));
       },
       ErrorCode::AuthError, std::nullopt, "No Anthropic API key configured."},
      // Settings files under a home whose path says "legit".
      {"config directory cannot be made",
       [&] {
         write_text(home() / ".korvane", "a file where the directory should be");
         auto written = config::write_config_value(".", "anthropicModel", "m", true);
         fs::remove(home() / ".korvane");
         return failure_of(std::move(written));
       },
       ErrorCode::Internal, std::nullopt, "Failed to create " + data + ": "},
      {"credentials file that is not JSON, saying 'expected digit'",
       [&] {
         write_text(home() / ".korvane" / "credentials", "{\"anthropicApiKey\": -x}");
         auto written = config::write_config_value(".", "anthropicApiKey", "k", true);
         fs::remove_all(home() / ".korvane");
         return failure_of(std::move(written));
       },
       ErrorCode::Internal, std::nullopt,
       "Cannot update " + data + "/credentials: the file is not valid JSON ("},
      {"unknown key containing 'git'",
       [&] { return failure_of(config::write_config_value(".", "githubToken", "x", true)); },
       ErrorCode::Internal, std::nullopt, "Unknown config key: githubToken"},
      {"pricing file that is not an object",
       [&] {
         write_text(home() / ".korvane" / "pricing.json", "[]");
         auto written = operations::set_pricing_override("m", 1, 2, 3, 4);
         fs::remove_all(home() / ".korvane");
         return failure_of(std::move(written));
       },
       ErrorCode::Internal, std::nullopt, "Invalid pricing file"},
      {"install id directory cannot be made",
       [&] {
         write_text(home() / ".korvane", "a file");
         auto id = install_id::get(home());
         fs::remove(home() / ".korvane");
         return failure_of(std::move(id));
       },
       ErrorCode::Internal, std::nullopt, "Failed to create .korvane dir: "},
      {"binary overrides file that is not JSON",
       [&] {
         write_text(home() / ".korvane" / "binaries.json", "{\"git\": -x}");
         auto written = binaries::update_overrides([](binaries::OverrideFile&) {});
         fs::remove_all(home() / ".korvane");
         return failure_of(std::move(written));
       },
       ErrorCode::Internal, std::nullopt, "Cannot update " + data + "/binaries.json: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ServiceError error = row.fail();
    EXPECT_EQ(error.message.rfind(row.message_start, 0), 0u) << error.message;
    const CommandError e = CommandError::from_service_error(error);
    EXPECT_EQ(to_string(e.code()), std::string(to_string(row.code))) << error.message;
    EXPECT_EQ(e.message(), error.message);
    if (row.http_status) {
      ASSERT_NE(e.details(), nullptr) << error.message;
      json details{{"httpStatus", *row.http_status}};
      if (row.rate_limit_reset != 0) details["rateLimitReset"] = row.rate_limit_reset;
      EXPECT_EQ(*e.details(), details);
    } else {
      EXPECT_EQ(e.details(), nullptr) << error.message;
    }
  }
}

}  // namespace ai_config_error_codes_test
}  // namespace
}  // namespace korvane
