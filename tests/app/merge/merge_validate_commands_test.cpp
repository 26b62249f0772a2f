/*
 * Sends payloads to the `validate_merge_content` command through a registry and checks what it
 * reports and what it refuses. gtest builds the fixture anew for each test, so the command is
 * registered in a fresh registry before `call` dispatches to it. Problems in the content still
 * give an ok answer whose value is an array of issues, while a missing or mistyped argument gives
 * an answer that is not ok.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/commands/merge/merge_validate.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/command_client.hpp"

namespace korvane::app::commands {
namespace {
namespace merge_validate_commands_test {

using korvane::testing::dispatch_and_wait;
using nlohmann::json;

class ValidateMergeContent : public ::testing::Test {
 protected:
  ValidateMergeContent() { register_merge_validate_commands(registry_); }
  korvane::testing::CommandAnswer call(const json& payload) const {
    return dispatch_and_wait(registry_, "validate_merge_content", payload);
  }
  Registry registry_;
};

TEST_F(ValidateMergeContent, LanguageComesFromTheFileName) {
  // Issue lines count from 0: the marker on the fourth line is expected at 3 and the open bracket
  // on the third at 2.
  const std::string text = "import a from 'm';\nimport b from \"m\";\nf(\n=======";
  const json common = json::parse(R"([
    {"line":3,"message":"Leftover conflict marker detected","severity":"error"},
    {"line":2,"message":"Unclosed '('","severity":"warning"}])");
  json with_imports = common;
  with_imports.push_back(
      {{"line", 1}, {"message", "Duplicate import from 'm' (also on line 1)"}, {"severity", "warning"}});

  struct Case {
    const char* name;
    json payload;
    json want;
  };
  const Case cases[] = {
      {"no file", {{"content", text}}, common},
      {"null file", {{"content", text}, {"file", nullptr}}, common},
      {"unknown extension", {{"content", text}, {"file", "notes.txt"}}, common},
      {"typescript file", {{"content", text}, {"file", "src/app.ts"}}, with_imports},
  };
  for (const auto& c : cases) {
    const auto a = call(c.payload);
    EXPECT_TRUE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.want) << c.name;
  }
}

TEST_F(ValidateMergeContent, InvalidJsonIsAnIssueNotAFailure) {
  const auto a = call({{"content", "{\"a\": 1,}"}, {"file", "package.json"}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 1u) << a;
  EXPECT_EQ(a.value[0]["line"], 0);
  EXPECT_EQ(a.value[0]["severity"], "error");
  EXPECT_TRUE(a.value[0]["message"].get<std::string>().starts_with("Invalid JSON: parse error at line 1"))
      << a;
}

TEST_F(ValidateMergeContent, RefusesMissingOrMistypedArguments) {
  const auto missing = call(json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            korvane::testing::arg_refusal("invalid args `content` for command `validate_merge_content`: command "
            "validate_merge_content missing required key content"));
  // An empty string is valid content, so the refusal is about `file` alone. Null passes for `file`
  // in the table above, but a number does not.
  const auto mistyped = call({{"content", ""}, {"file", 3}});
  EXPECT_FALSE(mistyped.ok);
  EXPECT_EQ(mistyped.value,
            korvane::testing::arg_refusal("invalid args `file` for command `validate_merge_content`: invalid type: integer `3`, "
            "expected a string"));
}

}  // namespace merge_validate_commands_test
}  // namespace
}  // namespace korvane::app::commands
