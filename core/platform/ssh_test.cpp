/*
 * Runs ssh once against GitHub and turns what it prints on standard error into a user name or a
 * failure. The pinned key file has to be in place before ssh starts, because strict checking
 * accepts only a host key that is already listed. Its path then goes into the argument list, and
 * the greeting found in the output, not the exit status, decides the result.
 */
#include "core/platform/ssh_test.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/text.hpp"
#include "core/git/process.hpp"

namespace korvane::ssh_test {

namespace {

namespace fs = std::filesystem;

// One word of an ssh option value: ssh splits the value at blanks, reads quotes and
// backslash escapes, and expands "%" tokens in file names.
std::string ssh_option_word(std::string_view value) {
  // The quotes keep a path with blanks in one piece: /home/a b/50% becomes "/home/a b/50%%".
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// An existing file is left as it is, so the user's own changes to the keys survive. symlink_status
// looks at the entry itself and does not follow it, so even a dangling link counts as present and
// is not replaced.
Expected<void, std::string> ensure_pinned_file(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) return {};
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    return unexpected("Failed to write " + text::utf8_lossy(file.native()) + ": " +
                      process::os_error_text(ec.value()));
  }
  auto written = fs_atomic::replace_file(file, kGithubHostKeys, 0644);
  if (!written) {
    return unexpected("Failed to write " + text::utf8_lossy(file.native()) + ": " +
                      process::os_error_text(written.error()));
  }
  return {};
}

}  // namespace

const char* const kGithubHostKeys =
    "github.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n"
    "github.com ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBEmKSENjQEezOmxkZMy7opKgwFB9nkt5YRrYMjNu"
    "G5N87uRgg6CLrbo5wAdT/y6v0mKV0U2w0WZ2YB/++Tpockg=\n"
    "github.com ssh-rsa "
    "AAAAB3NzaC1yc2EAAAADAQABAAABgQCj7ndNxQowgcQnjshcLrqPEiiphnt+VTTvDP6mHBL9j1aNUkY4Ue1gvwnGLVlOhG"
    "eYrnZaMgRK6+PKCUXaDbC7qtbW8gIkhL7aGCsOr/C56SJMy/BCZfxd1nWzAOxSDPgVsmerOBYfNqltV9/hWCqBywINIR+5"
    "dIg6JTJ72pcEpEjcYgXkE2YEFXV1JHnsKgbLWNlhScqb2UmyRkQyytRLtL+38TGxkxCflmO+5Z8CSSNY7GidjMIZ7Q4zMj"
    "A2n1nGrlTDkzwDCsw+wqFPGQA179cnfGWOWRVruj16z6XyvxvjJwbz0wQZ75XK5tKSb7FNyeIEs4TT4jk+S4dhPeAUC5y+"
    "bDYirYgM4GC7uEnztnZyaVWQ7B381AK4Qdrwt51ZqExKbQpTUNn+EjqoTwvqNj4kqx5QUCI0ThS/YkOxJCXmPUWZbhjpCg"
    "56i+2aB6CmK2JGhn57K5mj0MNdBXA4/WnwH6XoPWJzK5Nyu2zB3nAZp+S5hpQs+p1vN1/wsjk=\n";

fs::path pinned_hosts_file(const fs::path& home) {
  return home / ".korvane" / "github_known_hosts";
}

// Both file names travel in one argument. The user's known_hosts stays outside the quotes, so ssh
// reads it as a second word and expands the "~" itself. BatchMode turns off password and
// passphrase prompts, which nobody could answer here.
std::vector<std::string> ssh_arguments(const fs::path& pinned_file) {
  return {"-T",
          std::string(kGithubSshTarget),
          "-o",
          "StrictHostKeyChecking=yes",
          "-o",
          "UserKnownHostsFile=" + ssh_option_word(pinned_file.native()) + " ~/.ssh/known_hosts",
          // A user configuration asking ssh to learn new host keys would rewrite the files.
          "-o",
          "UpdateHostKeys=no",
          "-o",
          "BatchMode=yes",
          "-o",
          "ConnectTimeout=10"};
}

// "Hi octocat! You've..." gives "octocat": the name starts 3 characters after the match, and the
// search for "!" starts there too, so an earlier one cannot end it.
std::optional<std::string> greeting_user(std::string_view stderr_text) {
  const auto hi = stderr_text.find("Hi ");
  if (hi == std::string_view::npos) return std::nullopt;
  const auto start = hi + 3;
  const auto bang = stderr_text.find('!', start);
  if (bang == std::string_view::npos) return std::nullopt;
  return std::string(stderr_text.substr(start, bang - start));
}

Expected<std::string, Failure> test_ssh_github(const std::string& search_path) {
  const fs::path pinned = pinned_hosts_file(home_dir_or_tmp());
  if (auto ready = ensure_pinned_file(pinned); !ready) {
    return unexpected(Failure{FailureKind::Start, std::move(ready.error())});
  }
  process::Spec spec;
  spec.program = "ssh";
  spec.args = ssh_arguments(pinned);
  spec.env = {{"PATH", search_path}};
  const auto ran = process::run(spec);
  if (!ran) return unexpected(Failure{FailureKind::Start, "Failed to run ssh: " + ran.error().os_text});
  const std::string said = text::utf8_lossy(ran->err);
  // GitHub offers no shell and ends the session with a non-zero status even after a successful
  // login, so the status would say nothing useful.
  if (auto user = greeting_user(said)) return std::move(*user);
  return unexpected(Failure{FailureKind::Refused, std::string(text::trim(said))});
}

}  // namespace korvane::ssh_test
