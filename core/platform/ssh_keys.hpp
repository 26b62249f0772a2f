#pragma once
// The user's SSH keys: the key files in ~/.ssh and the keys the running agent holds, with
// whether the GitHub account knows them; making a new key pair and handing a key to the
// agent. The OpenSSH tools run as child processes; nothing here starts a shell.
//
// A passphrase never appears on a command line (any user can read those): ssh-keygen asks
// for it through SSH_ASKPASS, which names our own executable in its askpass mode, and the
// secret travels in the child's environment, readable only by its owner. It is never
// logged and never returned.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::ssh_keys {

struct SshKeyInfo {
  std::string filename;  // the private key file's name; empty for an agent key without file
  std::string path;      // the private key file's full path; empty without file
  std::string key_type;
  std::string fingerprint;
  std::optional<std::uint32_t> bits;
  bool in_agent = false;
  std::optional<bool> on_github;  // none: the account's keys could not be read
  std::optional<std::string> comment;
  std::optional<std::string> public_key;
  friend bool operator==(const SshKeyInfo&, const SshKeyInfo&) = default;
};

// One listing line of "ssh-keygen -l" or "ssh-add -l": size, fingerprint, comment (may hold
// blanks) and the type in parentheses. Nothing for fewer than three blank-separated parts.
std::optional<SshKeyInfo> parse_ssh_key_line(std::string_view line);

// How the tools are found and how ssh-keygen asks for a passphrase.
struct Tools {
  std::string search_path;  // PATH of every tool run (and where the tools are looked up)
  std::string askpass;      // the program SSH_ASKPASS names: our executable in askpass mode
};

// Agent keys and key files, merged by fingerprint; agent keys first, then by file name.
// Whatever cannot be read is left out. GitHub is asked with the token of `repo_path`: a key
// is on GitHub when the account lists its fingerprint or its public key; when the account
// cannot be read, every on_github stays none.
std::vector<SshKeyInfo> list_ssh_keys(const Tools& tools, std::string_view repo_path);

struct GenerateRequest {
  std::string key_type;
  std::string email;
  std::optional<std::string> passphrase;
  std::optional<std::string> filename;  // a plain name inside ~/.ssh
  bool add_to_agent = false;
};

// Makes a key pair in ~/.ssh (created 0700 when missing). Refused before anything runs: a
// file name that is not a plain name (empty, ".", "..", holding "/" or a NUL), a key that
// exists, a passphrase with a line break (the askpass answer ends at one).
Expected<SshKeyInfo, ServiceError> generate_ssh_key(const Tools& tools,
                                                    const GenerateRequest& request);

// "ssh-add -- <key_path>"; the path must be absolute, so it can never read as an option.
Expected<void, ServiceError> add_ssh_key_to_agent(const Tools& tools, std::string_view key_path);

// POST /user/keys with {"key", "title"}: "This key is already registered on GitHub" for 422,
// `github::read_error` for another status outside 2xx.
Expected<void, ServiceError> add_ssh_key_to_github(std::string_view repo_path,
                                                  const std::string& public_key,
                                                  const std::string& title);

// ---- Askpass mode of our own executable ----------------------------------------------------

// The environment variable that carries the passphrase to the askpass mode.
inline constexpr const char* kAskpassSecretVariable = "KORVANE_ASKPASS_SECRET";

// When this process was started as the askpass program of one of our ssh-keygen runs:
// writes the passphrase as ssh reads it (one line on standard output) and gives the exit
// status to end with. Nothing otherwise. Call it first thing in main.
std::optional<int> run_askpass_mode();

// The path of the running executable, for Tools::askpass.
std::string own_executable();

}  // namespace korvane::ssh_keys
