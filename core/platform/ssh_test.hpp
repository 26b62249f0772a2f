#pragma once
// Whether the user's SSH set-up gets them into GitHub: one non-interactive ssh run against
// GitHub's SSH service, answered by GitHub's greeting.
//
// The host is checked against GitHub's published host keys, kept in a file of our own
// (written when missing, a setting the user may update) and then the user's known_hosts,
// with StrictHostKeyChecking=yes: an unknown or changed key fails the test, and no file of
// the user's is ever written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace korvane::ssh_test {

// The account and host of GitHub's SSH service.
inline constexpr std::string_view kGithubSshTarget = "git@github.com";

// GitHub's published host keys, one known_hosts line each.
extern const char* const kGithubHostKeys;

// Where the pinned keys live: ~/.korvane/github_known_hosts.
std::filesystem::path pinned_hosts_file(const std::filesystem::path& home);

// The ssh arguments of the test, the pinned file first in UserKnownHostsFile.
std::vector<std::string> ssh_arguments(const std::filesystem::path& pinned_file);

// The user name of GitHub's greeting ("Hi {name}!" on standard error), or nothing.
std::optional<std::string> greeting_user(std::string_view stderr_text);

enum class FailureKind {
  Start,     // ssh could not be started, or the pinned file not written: an error of ours
  Refused,   // ssh ran and no greeting came: its trimmed standard error is the message
};
struct Failure {
  FailureKind kind = FailureKind::Refused;
  std::string message;
};

// Runs `ssh` (looked up through `search_path`, which is also its PATH) with standard input
// empty, and answers the GitHub user name.
Expected<std::string, Failure> test_ssh_github(const std::string& search_path);

}  // namespace korvane::ssh_test
