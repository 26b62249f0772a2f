/*
 * Lists, creates and registers SSH keys by running ssh-keygen and ssh-add and calling GitHub's
 * REST API. Listing joins keys by fingerprint: the agent's come first, the .pub files in ~/.ssh
 * then add file details or further keys, and GitHub's list marks the registered ones. A new key's
 * passphrase goes into the tool's environment, from where run_askpass_mode() prints it when the
 * tool asks. Nothing is kept between calls; the lasting state is in the agent, in ~/.ssh and at
 * GitHub.
 */
#include "core/platform/ssh_keys.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/text.hpp"
#include "core/git/process.hpp"
#include "core/github/github_account.hpp"
#include "core/github/github_client.hpp"

namespace korvane::ssh_keys {

namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

// Sets the environment list afresh, so ask_through_askpass() has to come after it.
process::Spec tool(const Tools& tools, std::string program, std::vector<std::string> args) {
  process::Spec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.env = {{"PATH", tools.search_path}};
  return spec;
}

// The variables that make ssh-keygen and ssh-add ask our askpass mode for `passphrase`
// instead of a terminal, with or without a display.
void ask_through_askpass(process::Spec& spec, const Tools& tools, const std::string& passphrase) {
  spec.env.emplace_back("SSH_ASKPASS", tools.askpass);
  spec.env.emplace_back("SSH_ASKPASS_REQUIRE", "force");
  // Passed in the environment because arguments show in process listings. The askpass program
  // inherits it from the tool.
  spec.env.emplace_back(kAskpassSecretVariable, passphrase);
}

// A listing line of a key the tools really listed: "ssh-add -l" prints "The agent has no
// identities." on standard output when it holds none, which must not become a key.
std::optional<SshKeyInfo> listed_key(std::string_view line) {
  auto key = parse_ssh_key_line(line);
  if (!key) return std::nullopt;
  // The message splits into "The", "agent" and "has no identities.", which parses as a key with
  // the fingerprint "agent"; the prefix test rejects it.
  if (!key->fingerprint.starts_with("SHA256:") && !key->fingerprint.starts_with("MD5:")) {
    return std::nullopt;
  }
  return key;
}

// The standard output of a tool run that started and exited 0.
std::optional<std::string> successful_output(const process::Spec& spec) {
  auto ran = process::run(spec);
  // A tool that is absent and one that fails look the same to the callers: there is nothing to
  // list.
  if (!ran || !ran->success()) return std::nullopt;
  return text::utf8_lossy(ran->out);
}

std::optional<std::string> public_key_text(const fs::path& pub) {
  auto read = fs_atomic::read_file(pub);
  if (!read) return std::nullopt;
  return text::utf8_lossy(text::trim(*read));
}

// A name that stays inside ~/.ssh: "../x" or "a/b" would write a key elsewhere.
bool is_plain_file_name(std::string_view name) {
  // A NUL would cut the name short once it is handed to a program as an argument.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Keeps keys in the order first seen, with an index from fingerprint to position. Positions are
// used because a growing vector moves its elements, and they stay valid since no key is removed.
// After take() the list is spent.
class KeyList {
 public:
  // Adds a key or, for a fingerprint already listed, replaces it.
  void put(SshKeyInfo key) {
    // The index copies the fingerprint before the key is moved from; keys_.size() is the position
    // a new key is about to get.
    const auto [at, added] = index_.try_emplace(key.fingerprint, keys_.size());
    if (added) {
      keys_.push_back(std::move(key));
    } else {
      keys_[at->second] = std::move(key);
    }
  }
  // The pointer holds only until the next put(), which may move the keys.
  SshKeyInfo* find(const std::string& fingerprint) {
    const auto at = index_.find(fingerprint);
    return at == index_.end() ? nullptr : &keys_[at->second];
  }
  std::vector<SshKeyInfo> take() { return std::move(keys_); }

 private:
  std::vector<SshKeyInfo> keys_;
  std::map<std::string, std::size_t> index_;
};

void add_agent_keys(const Tools& tools, KeyList& keys) {
  const auto listing = successful_output(tool(tools, "ssh-add", {"-l"}));
  if (!listing) return;  // no agent, an empty one (exit 1), or no ssh-add
  for (std::string_view line : text::lines(*listing)) {
    if (auto key = listed_key(line)) {
      // The agent's listing names no file, so file name, path and public key stay unset until
      // add_key_files() meets the same fingerprint.
      key->in_agent = true;
      keys.put(std::move(*key));
    }
  }
}

void add_key_files(const Tools& tools, KeyList& keys) {
  const auto home = home_dir();
  if (!home) return;
  const fs::path dir = *home / ".ssh";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  fs::directory_iterator it(dir, ec);
  // increment() reports through `ec` where ++ would throw. An error ends the walk and keeps the
  // keys found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path pub = it->path();
    if (pub.extension() != ".pub") continue;
    const auto listing = successful_output(tool(tools, "ssh-keygen", {"-l", "-f", path_text(pub)}));
    // A .pub file that ssh-keygen cannot read as a key is passed over.
    if (!listing) continue;
    auto key = listed_key(text::trim(*listing));
    if (!key) continue;
    // Removes only the last extension: "work.key.pub" belongs to "work.key". Whether that private
    // file exists is not checked.
    const fs::path private_key = fs::path(pub).replace_extension();
    std::string filename = path_text(private_key.filename());
    std::string path = path_text(private_key);
    auto public_key = public_key_text(pub);
    // Only the file's details are filled in, so the agent mark and the comment from the agent
    // stay. When two files hold the same key, the one visited last gives the name.
    if (SshKeyInfo* known = keys.find(key->fingerprint)) {
      known->filename = std::move(filename);
      known->path = std::move(path);
      known->public_key = std::move(public_key);
    } else {
      key->filename = std::move(filename);
      key->path = std::move(path);
      key->public_key = std::move(public_key);
      keys.put(std::move(*key));
    }
  }
}

// "type base64": a public key line without its comment.
std::string key_material(std::string_view public_key) {
  // Copies of one key often differ in their comment, so "ssh-ed25519 AAAA laptop" is reduced to
  // "ssh-ed25519 AAAA". A line with fewer than two fields gives an empty text, which the callers
  // never match.
  const auto fields = text::split_whitespace(public_key);
  if (fields.size() < 2) return {};
  return std::string(fields[0]) + " " + std::string(fields[1]);
}

// GitHub's key objects carry the public key ("key") and, in some answers, a fingerprint:
// a key counts as registered when either matches.
void mark_github_keys(std::string_view repo_path, std::vector<SshKeyInfo>& keys) {
  const auto listed = github::list_github_ssh_keys(repo_path);
  // A missing token or network does not spoil the local listing; the keys just stay unmarked.
  if (!listed) return;
  std::set<std::string> fingerprints, materials;
  for (const auto& item : *listed) {
    if (!item.is_object()) continue;
    const auto fingerprint = item.find("fingerprint");
    if (fingerprint != item.end() && fingerprint->is_string()) {
      fingerprints.insert(fingerprint->get<std::string>());
    }
    const auto key = item.find("key");
    if (key != item.end() && key->is_string()) {
      if (auto material = key_material(key->get<std::string>()); !material.empty()) {
        materials.insert(std::move(material));
      }
    }
  }
  for (auto& key : keys) {
    // A key known only from the agent has no public key text and can match by fingerprint alone.
    const std::string material = key.public_key ? key_material(*key.public_key) : std::string();
    key.on_github = fingerprints.count(key.fingerprint) > 0 ||
                    (!material.empty() && materials.count(material) > 0);
  }
}

}  // namespace

std::optional<SshKeyInfo> parse_ssh_key_line(std::string_view line) {
  // At most three parts, so blanks in the comment survive: "256 SHA256:abc my laptop (ED25519)"
  // leaves "my laptop (ED25519)" as the last.
  const auto parts = text::splitn(line, " ", 3);
  if (parts.size() < 3) return std::nullopt;
  SshKeyInfo key;
  key.bits = text::parse_u32(parts[0]);
  key.fingerprint = std::string(parts[1]);
  const std::string_view rest = parts[2];
  // The last parenthesis opens the type, as a comment may hold some too: "laptop (old) (RSA)"
  // gives "RSA" and "laptop (old)".
  const auto open = rest.rfind('(');
  if (open == std::string_view::npos) {
    key.key_type = "unknown";
    key.comment = std::string(rest);
    return key;
  }
  std::string_view type = rest.substr(open + 1);
  while (!type.empty() && type.back() == ')') type.remove_suffix(1);
  key.key_type = std::string(type);
  const std::string_view comment = text::trim(rest.substr(0, open));
  if (!comment.empty()) key.comment = std::string(comment);
  return key;
}

// The order matters: files complete the agent's entries, and GitHub's keys are matched against the
// public keys those files supplied.
std::vector<SshKeyInfo> list_ssh_keys(const Tools& tools, std::string_view repo_path) {
  KeyList list;
  add_agent_keys(tools, list);
  add_key_files(tools, list);
  std::vector<SshKeyInfo> keys = list.take();
  mark_github_keys(repo_path, keys);
  // Keys in the agent come first, then by file name; equal ones keep the order they were found in.
  std::stable_sort(keys.begin(), keys.end(), [](const SshKeyInfo& a, const SshKeyInfo& b) {
    if (a.in_agent != b.in_agent) return a.in_agent;
    return a.filename < b.filename;
  });
  return keys;
}

// Everything is checked before ssh-keygen runs. Once it has succeeded the key files stay, even if
// the fingerprint cannot be read afterwards and an error is returned.
Expected<SshKeyInfo, ServiceError> generate_ssh_key(const Tools& tools,
                                                    const GenerateRequest& request) {
  const auto home = home_dir();
  if (!home) return unexpected(ServiceError("Cannot determine home directory"));
  const std::string passphrase = request.passphrase.value_or("");
  // The askpass answer is a single line, and a NUL would end the environment value. The length 3
  // is given because the literal itself holds a NUL, which would otherwise end the set after two
  // characters.
  if (passphrase.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return unexpected(ServiceError("The passphrase cannot contain a line break"));
  }
  const std::string name = request.filename.value_or("id_" + request.key_type + "_korvane");
  // The default name is tested too, since it contains the requested key type: a type with a "/" is
  // refused here.
  if (!is_plain_file_name(name)) {
    return unexpected(ServiceError("Invalid key file name: " + text::utf8_lossy(name)));
  }

  const fs::path dir = *home / ".ssh";
  std::error_code ec;
  const auto status = fs::status(dir, ec);
  // Only a folder made here gets its permissions set; an existing one is left as it is.
  if (ec || !fs::exists(status)) {
    std::error_code made;
    fs::create_directories(dir, made);
    if (made) {
      return unexpected(ServiceError::file(
          made.value(), "Failed to create ~/.ssh: " + process::os_error_text(made.value())));
    }
    // Owner only (0700), because create_directories() leaves the mode to the umask.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, made);
    if (made) {
      return unexpected(
          ServiceError::file(made.value(), "Failed to set permissions on ~/.ssh: " +
                                               process::os_error_text(made.value())));
    }
  }
  const fs::path key_path = dir / name;
  const std::string key_text = path_text(key_path);
  // The link itself is examined, so a symbolic link that leads nowhere also counts as an existing
  // key.
  if (fs::exists(fs::symlink_status(key_path, ec))) {
    return unexpected(ServiceError("Key already exists: " + key_text));
  }

  std::vector<std::string> args = {"-t", request.key_type};
  if (request.key_type == "rsa") args.insert(args.end(), {"-b", "4096"});
  args.insert(args.end(), {"-C", request.email, "-f", key_text});
  // An empty -N keeps ssh-keygen from asking. With a passphrase the option is left out, so that
  // the tool asks and the text stays off the command line.
  if (passphrase.empty()) args.insert(args.end(), {"-N", ""});
  process::Spec keygen = tool(tools, "ssh-keygen", std::move(args));
  if (!passphrase.empty()) ask_through_askpass(keygen, tools, passphrase);
  const auto made = process::run(keygen);
  if (!made) return unexpected(ServiceError("Failed to run ssh-keygen: " + made.error().os_text));
  if (!made->success()) {
    return unexpected(ServiceError("ssh-keygen failed: " + text::utf8_lossy(made->err)));
  }

  bool in_agent = false;
  if (request.add_to_agent) {
    // A key with a passphrase is unlocked through the same askpass answer. Whether the
    // agent took the key does not decide the outcome (the key pair exists either way), but
    // the answer says only what happened: without a running agent the key is not in one.
    process::Spec add = tool(tools, "ssh-add", {"--", key_text});
    if (!passphrase.empty()) ask_through_askpass(add, tools, passphrase);
    const auto added = process::run(add);
    in_agent = added && added->success();
  }

  // ssh-keygen writes the public half beside the key as "<key>.pub", whatever the name.
  const fs::path pub = fs::path(key_path) += ".pub";
  SshKeyInfo key;
  key.public_key = public_key_text(pub);
  const auto listing = process::run(tool(tools, "ssh-keygen", {"-l", "-f", path_text(pub)}));
  if (!listing) {
    return unexpected(ServiceError("Failed to read key fingerprint: " + listing.error().os_text));
  }
  // Only a tool that could not be started is an error. Output that does not parse falls back to
  // the requested type and email, with no fingerprint set.
  if (auto parsed = parse_ssh_key_line(text::trim(text::utf8_lossy(listing->out)))) {
    key.key_type = std::move(parsed->key_type);
    key.fingerprint = std::move(parsed->fingerprint);
    key.bits = parsed->bits;
    key.comment = std::move(parsed->comment);
  } else {
    key.key_type = request.key_type;
    key.comment = request.email;
  }
  key.filename = name;
  key.path = key_text;
  key.in_agent = in_agent;
  return key;
}

Expected<void, ServiceError> add_ssh_key_to_agent(const Tools& tools, std::string_view key_path) {
  // A relative path would depend on the working directory of the process.
  if (!key_path.starts_with('/')) {
    return unexpected(ServiceError("Key path must be absolute: " + text::utf8_lossy(key_path)));
  }
  // Unlike generate_ssh_key(), this has no passphrase to pass on and sets up no askpass answer.
  const auto ran = process::run(tool(tools, "ssh-add", {"--", std::string(key_path)}));
  if (!ran) return unexpected(ServiceError("Failed to run ssh-add: " + ran.error().os_text));
  if (!ran->success()) return unexpected(ServiceError("ssh-add failed: " + text::utf8_lossy(ran->err)));
  return {};
}

Expected<void, ServiceError> add_ssh_key_to_github(std::string_view repo_path,
                                                  const std::string& public_key,
                                                  const std::string& title) {
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto base = github::api_base();
  if (!base) return unexpected(ServiceError("REST request failed: " + base.error().message));
  http::Request request = github::github_rest_request("POST", *base + "/user/keys", *token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = nlohmann::ordered_json{{"key", public_key}, {"title", title}}.dump();
  const auto response = github::send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  // Tested before the general range so that this status gets its own text instead of
  // read_error()'s.
  if (response->status == 422) {
    return unexpected(ServiceError::http(422, "This key is already registered on GitHub"));
  }
  if (response->status < 200 || response->status > 299) {
    return unexpected(github::read_error(*response));
  }
  return {};
}

// The variable's presence alone selects this mode, so an empty value still prints an empty line.
// No value means an ordinary start; otherwise the result is 0 once all is written and 1 when
// writing fails.
std::optional<int> run_askpass_mode() {
  const char* secret = std::getenv(kAskpassSecretVariable);
  if (secret == nullptr) return std::nullopt;
  std::string line = std::string(secret) + "\n";
  // A view into `line`, which must live until the loop ends; write() may take only part of it at a
  // time.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Read from /proc, so it depends neither on the command line nor on PATH; empty when the link
// cannot be read.
std::string own_executable() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

}  // namespace korvane::ssh_keys
