// The SSH connection test: GitHub's pinned host keys, the ssh arguments as ssh itself reads
// them, and the greeting.

#include "core/platform/ssh_test.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/process.hpp"
#include "tests/support/files.hpp"

namespace korvane::ssh_test {
namespace {
namespace ssh_connection_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using korvane::testing::write_text;

// Runs the GitHub connection test against a shell script named ssh, found through a search path
// that puts it first, with HOME pointing into a temporary folder. The script prints a chosen text
// to standard error and records its arguments, so tests can compare the returned user or failure
// with that text and look at the options passed. The last test gives the same keys and options to
// the installed OpenSSH tools, which shows that the quoting of the file path survives ssh's own
// parsing.
fs::path make_temp_dir(const std::string& name) {
  std::string tmpl = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// No value means that the program could not be run. One that ran and failed still returns its
// output, so callers have to look at success() themselves.
std::optional<process::Output> run_real(const std::string& program, std::vector<std::string> args) {
  process::Spec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto ran = process::run(spec);
  if (!ran) return std::nullopt;
  return std::move(*ran);
}

class SshConnection : public ::testing::Test {
 protected:
  // A home whose path holds a blank, a quote and a percent sign, which ssh reads specially.
  SshConnection()
      : root_(make_temp_dir("korvane-ssh")),
        home_(root_ / "my \"home\" 100%"),
        home_env_("HOME", home_.string()) {
    fs::create_directories(home_);
    fs::create_directories(root_ / "bin");
  }
  ~SshConnection() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A stand-in ssh recording its arguments, one per line, and printing `stderr_text`.
  void fake_ssh(const std::string& stderr_text, int status = 255) {
    // The text goes through a file because greetings contain an apostrophe ("You've"), which would
    // end a quoted string inside the script.
    write_text(root_ / "said", stderr_text);
    write_text(root_ / "bin" / "ssh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                          (root_ / "ssh.argv").string() + "'\ncat '" +
                                          (root_ / "said").string() + "' >&2\nexit " +
                                          std::to_string(status) + "\n");
    fs::permissions(root_ / "bin" / "ssh", fs::perms::owner_all);
  }
  // The stand-in first; the shell's own tools after it.
  std::string search_path() const { return (root_ / "bin").string() + ":" + std::getenv("PATH"); }

  // Members are built in this order: home_ is derived from root_, and home_env_ from home_. Moving
  // one ahead of its source would read a member that does not exist yet.
  fs::path root_;
  fs::path home_;
  ScopedEnv home_env_;
};

TEST(SshGreeting, TheUserIsBetweenHiAndTheFirstBangAfterIt) {
  // Lines before the greeting are skipped, and the name stops at the first bang, so "Hi bo-b!!"
  // gives "bo-b". "Hi !" is still a greeting, with an empty name, while a line without a bang is
  // none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Hi ann! You've successfully authenticated, but GitHub does not provide shell access.\n",
       "ann"},
      {"Warning: something\nHi bo-b!!\n", "bo-b"},
      {"Hi !", ""},
      {"Hi there, no exclamation\n", std::nullopt},
      {"Permission denied (publickey).\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [said, user] : cases) {
    SCOPED_TRACE(said);
    EXPECT_EQ(greeting_user(said), user);
  }
}

TEST_F(SshConnection, AnswersTheGreetingsUserWhateverTheExitStatus) {
  // GitHub offers no shell, so ssh ends with status 1 even when the key was accepted; the text has
  // to decide.
  fake_ssh("Hi ann! You've successfully authenticated.\n", 1);
  const auto user = test_ssh_github(search_path());
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ(*user, "ann");
}

TEST_F(SshConnection, WithoutAGreetingTheTrimmedStandardErrorIsTheFailure) {
  // With nothing on standard error the message is empty, yet the kind is still Refused, because
  // ssh did run.
  for (const std::string said : {"\n  git@github.com: Permission denied (publickey).\n", ""}) {
    fake_ssh(said);
    const auto user = test_ssh_github(search_path());
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().kind, FailureKind::Refused);
    EXPECT_EQ(user.error().message, std::string(text::trim(said)));
  }
  // The search path holds one folder that does not exist, so ssh cannot start at all, which is
  // reported as a kind of its own.
  const auto missing = test_ssh_github((root_ / "nowhere").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FailureKind::Start);
  EXPECT_EQ(missing.error().message, "Failed to run ssh: No such file or directory (os error 2)");
}

TEST_F(SshConnection, ChecksTheHostAgainstThePinnedKeysAndNeverLearnsOne) {
  fake_ssh("Hi ann!");
  ASSERT_TRUE(test_ssh_github(search_path()));
  const fs::path pinned = home_ / ".korvane" / "github_known_hosts";
  EXPECT_EQ(read_text(pinned), kGithubHostKeys);
  const std::string argv = read_text(root_ / "ssh.argv");
  EXPECT_NE(argv.find("StrictHostKeyChecking=yes\n"), std::string::npos) << argv;
  EXPECT_EQ(argv.find("accept-new"), std::string::npos) << argv;
  EXPECT_FALSE(fs::exists(home_ / ".ssh")) << "the user's files are not touched";

  // An existing pinned file is the user's setting and stays as it is.
  write_text(pinned, "github.com ssh-ed25519 AAAArotated\n");
  ASSERT_TRUE(test_ssh_github(search_path()));
  EXPECT_EQ(read_text(pinned), "github.com ssh-ed25519 AAAArotated\n");
}

// The real tools read what we hand them: ssh-keygen finds GitHub's published fingerprints
// in the pinned keys, and ssh's own configuration dump shows the options as meant, the
// pinned file (a path with a blank, a quote and "%") first.
TEST_F(SshConnection, TheRealToolsReadThePinnedKeysAndOptionsAsMeant) {
  write_text(root_ / "pinned", kGithubHostKeys);
  const auto listed = run_real("/usr/bin/ssh-keygen", {"-l", "-f", (root_ / "pinned").string()});
  if (!listed) GTEST_SKIP() << "OpenSSH is not installed";
  // The tool prints one line per key in file order, so reordering the pinned keys changes this
  // text as well.
  EXPECT_EQ(listed->out,
            "256 SHA256:+DiY3wvvV6TuJJhbpZisF/zLDA0zPMSvHdkr4UvCOqU github.com (ED25519)\n"
            "256 SHA256:p2QAMXNIC1TJYWeIOttrVc98/R1BUFWu3/LiyKgUfQM github.com (ECDSA)\n"
            "3072 SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s github.com (RSA)\n");

  const fs::path pinned = pinned_hosts_file(home_);
  // -G makes ssh print the configuration it arrived at and exit without connecting.
  std::vector<std::string> args = {"-G"};
  for (const auto& a : ssh_arguments(pinned)) args.push_back(a);
  const auto dump = run_real("/usr/bin/ssh", args);
  ASSERT_TRUE(dump);
  ASSERT_TRUE(dump->success()) << dump->err;
  // The newlines on both sides demand a whole line: "connecttimeout 10" is not satisfied by
  // "connecttimeout 100".
  const auto has = [&](const std::string& line) {
    return dump->out.find("\n" + line + "\n") != std::string::npos;
  };
  EXPECT_TRUE(has("stricthostkeychecking true")) << dump->out;
  EXPECT_TRUE(has("updatehostkeys false")) << dump->out;
  EXPECT_TRUE(has("batchmode yes")) << dump->out;
  EXPECT_TRUE(has("connecttimeout 10")) << dump->out;
  EXPECT_TRUE(has("user git")) << dump->out;
  EXPECT_TRUE(has("hostname github.com")) << dump->out;
  // The dump shows the path bare, so finding it unchanged proves that the blank, the quote and the
  // percent sign were escaped correctly. The blank at the end means that another file follows on
  // the same line.
  const std::string files = "\nuserknownhostsfile " + pinned.string() + " ";
  const auto at = dump->out.find(files);
  ASSERT_NE(at, std::string::npos) << dump->out;
  const auto end = dump->out.find('\n', at + files.size());
  // The user's own known_hosts remains the last file consulted. Just its ending is compared, since
  // the part before it is whatever home folder ssh works out.
  EXPECT_TRUE(dump->out.substr(at + files.size(), end - at - files.size()).ends_with("/.ssh/known_hosts"))
      << dump->out;
}

}  // namespace ssh_connection_test
}  // namespace
}  // namespace korvane::ssh_test
