/*
 * Checks which command lines are answered with the usage or version text instead of starting the
 * program, and what those texts contain.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.hpp"

namespace korvane::shell {
namespace {
namespace command_line_test {

// Passes the count separately and adds no null pointer at the end, so info_request must not read
// past the count.
std::optional<std::string> request(std::vector<const char*> argv) {
  return info_request(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, HelpAndVersionAreAnsweredWhereverTheyStandBeforeTheEndOfOptions) {
  const std::string usage = usage_text();
  const std::string version = version_text();
  struct Case {
    std::vector<const char*> argv;
    std::optional<std::string> answer;
  };
  // Arguments are read from left to right up to "--", past paths and other options with their
  // values. An option must match in full: "--helpme" gives no answer.
  const Case cases[] = {
      {{"korvane", "--help"}, usage},
      {{"korvane", "-h"}, usage},
      {{"korvane", "--version"}, version},
      {{"korvane", "-V"}, version},
      {{"korvane", "--serve", "--port", "0", "--help"}, usage},
      {{"korvane", "/r", "--version", "--help"}, version},  // the first one wins
      // After "--" they are folders to open, and nothing else asks for information.
      {{"korvane", "--", "--help"}, std::nullopt},
      {{"korvane", "/r/--help"}, std::nullopt},
      {{"korvane", "--serve"}, std::nullopt},
      {{"korvane", "--helpme"}, std::nullopt},
      {{"korvane"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request(c.argv), c.answer) << c.argv.back();
  }
}

TEST(CommandLine, TheTextsNameTheProgramItsModesAndItsVersion) {
  const std::string usage = usage_text();
  for (const char* part : {"Usage: korvane [path...]", "korvane --serve [--port N]", "--help", "--version"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(usage.back(), '\n');
  // The version is taken from the app's identity, so a new release needs no change here.
  EXPECT_EQ(version_text(), "Korvane " + std::string(app_config::identity().version) + "\n");
}

}  // namespace command_line_test
}  // namespace
}  // namespace korvane::shell
