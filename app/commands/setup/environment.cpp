/*
 * Answers questions about the user's setup and changes parts of it: installed tools, stored
 * credentials, the git identity, SSH keys and the desktop openers. Handlers read their arguments
 * first; the slower work then goes through `off_main_cmd` as a lambda that owns its values, and
 * `settle` turns its `Answer` into the command's result. The two openers are called directly.
 * Identities and local SSH keys are built as `ordered_json` and pass through `ordered` to keep
 * their key order.
 */
#include "app/commands/setup/environment.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/commands/settings/config.hpp"
#include "app/commands/shared.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "core/git/git.hpp"
#include "core/github/github_account.hpp"
#include "core/platform/openers.hpp"
#include "core/platform/usage_ping.hpp"
#include "core/platform/ssh_keys.hpp"
#include "core/platform/ssh_test.hpp"
#include "core/settings/credential_check.hpp"
#include "core/settings/identity.hpp"
#include "core/setup/health.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Answer = Expected<json, CommandError>;

// Bridges the two result types: the work answers with plain json, the registry expects a
// `CommandResult`. Value and error are moved, not copied.
CommandResult settle(Answer answer) {
  if (!answer) return unexpected(std::move(answer.error()));
  return std::move(*answer);
}

// Records whose keys the page reads in their declared order.
json ordered(const ordered_json& value) {
  // Plain `json` sorts object keys, so converting the value would lose the declared order. It is
  // written out as text instead and handed on as raw json. Invalid UTF-8, for instance in a key's
  // comment, is replaced so that the dump does not throw.
  return raw_json(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

json tool_json(const health::ToolVersion& tool) {
  // `version` is present even when unknown, as null, so the record has the same keys in both
  // cases.
  return json{{"installed", tool.installed},
              {"version", tool.version ? json(*tool.version) : json(nullptr)}};
}

// The same verdict as the settings' credential check: true when the service accepts the
// credential, false when it refuses it, null when nothing was asked or the answer says
// nothing about the credential (no answer, a rate limit, a server fault).
json verdict(const std::optional<std::string>& credential, std::string_view key) {
  // Without a stored credential the check ends here and the service is not asked.
  if (!credential) return nullptr;
  switch (config::validate_credential(key, *credential)) {
    case config::CredentialStatus::Valid: return true;
    case config::CredentialStatus::Invalid: return false;
    // Leaves the switch for the null below. With no default label, a compiler that warns about
    // unhandled enumerators can point here when a new status is added.
    case config::CredentialStatus::Unknown: break;
  }
  return nullptr;
}

// Collects the local facts first, then checks both credentials side by side, so the wait is closer
// to the slower check than to the sum of the two.
json health_json() {
  const health::LocalFacts facts = health::local_facts();
  json github_valid, anthropic_valid;
  // Index 0 writes only `github_valid` and index 1 only `anthropic_valid`, while `facts` is only
  // read, so no lock is needed. The record below relies on both calls having ended when
  // `parallel_for` returns.
  parallel_for(2, 2, [&](std::size_t i) {
    if (i == 0) {
      github_valid = verdict(facts.github_token, "githubAccessToken");
    } else {
      anthropic_valid = verdict(facts.anthropic_key, "anthropicApiKey");
    }
  });
  // `configured` and `valid` are separate answers. A stored token whose service cannot be reached
  // gives `configured` true with `valid` null; no token gives false with null.
  return json{
      {"anthropic", {{"configured", facts.anthropic_key.has_value()}, {"valid", anthropic_valid}}},
      {"git", tool_json(facts.git)},
      {"github", {{"configured", facts.github_token.has_value()}, {"valid", github_valid}}},
      {"lfs", tool_json(facts.lfs)},
  };
}

// Name and email each carry their own source, since one may be set in a different place from the
// other. Both the get and the set command answer in this shape.
json identity_json(const identity::GitIdentity& id) {
  return ordered(ordered_json{{"name", id.name},
                              {"email", id.email},
                              {"nameSource", identity::to_string(id.name_source)},
                              {"emailSource", identity::to_string(id.email_source)}});
}

ordered_json key_json(const ssh_keys::SshKeyInfo& key) {
  // Tests whether a value is present, not whether it is true: an `on_github` that holds false goes
  // out as false, and only an empty one becomes null.
  const auto or_null = [](const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
  return ordered_json{{"filename", key.filename},
                      {"path", key.path},
                      {"keyType", key.key_type},
                      {"fingerprint", key.fingerprint},
                      {"bits", or_null(key.bits)},
                      {"inAgent", key.in_agent},
                      {"onGithub", or_null(key.on_github)},
                      {"comment", or_null(key.comment)},
                      {"publicKey", or_null(key.public_key)}};
}

// Built anew for each call, inside the work that uses it, so the search path is asked for at that
// moment.
ssh_keys::Tools key_tools() {
  return ssh_keys::Tools{git::enriched_path(), ssh_keys::own_executable()};
}

// The openers look their programs up the way the application itself would.
std::string own_search_path() {
  const char* path = std::getenv("PATH");
  // `getenv` gives null when the variable is unset, and a `std::string` must not be built from
  // null, so that case becomes an empty search path.
  return path != nullptr ? path : "";
}

}  // namespace

void register_environment_commands(Registry& registry) {
  registry.add_async("health_check", [](const Args&) -> CommandResult {
    return settle(off_main_cmd([]() -> Answer { return health_json(); }));
  });

  // The page decides whether to ping (its switch) and gathers the values; the request leaves
  // from here, to the configured service.
  registry.add_async("send_usage_ping", [](const Args& args) -> CommandResult {
    KORVANE_ARG(v, std::string, "v");
    KORVANE_ARG(os, std::string, "os");
    KORVANE_ARG(osv, std::string, "osv");
    KORVANE_ARG(arch, std::string, "arch");
    KORVANE_ARG(lang, std::string, "lang");
    KORVANE_ARG(features, std::string, "features");
    KORVANE_ARG(client, std::string, "client");
    KORVANE_ARG(env, std::string, "env");
    KORVANE_ARG(id, std::string, "id");
    // The fields are filled by position and are all strings, so a swapped pair would still compile
    // and send values under the wrong names. Keep this order in step with the members of `Ping`.
    usage_ping::Ping ping{std::move(*v),        std::move(*os),     std::move(*osv),
                          std::move(*arch),     std::move(*lang),   std::move(*features),
                          std::move(*client),   std::move(*env),    std::move(*id)};
    return settle(off_main_cmd([ping = std::move(ping)]() -> Answer {
      auto base = usage_ping::service_base();
      // The service address is settled before anything is sent; if there is none to use, the ping
      // ends with that error.
      if (!base) return unexpected(CommandError::from_service_error(std::move(base.error())));
      auto sent = usage_ping::send(*base, ping);
      if (!sent) return unexpected(CommandError::from_service_error(std::move(sent.error())));
      return json(nullptr);
    }));
  });

  registry.add_async("test_ssh_github", [](const Args&) -> CommandResult {
    return settle(off_main_cmd([]() -> Answer {
      auto user = ssh_test::test_ssh_github(git::enriched_path());
      if (user) return json(std::move(*user));
      // A test that could not be started is reported as an internal error. Other failures are
      // results of the test itself and keep their message as an ordinary error.
      if (user.error().kind == ssh_test::FailureKind::Start) {
        return unexpected(internal(std::move(user.error().message)));
      }
      return unexpected(CommandError::from_message(std::move(user.error().message)));
    }));
  });

  registry.add_async("open_in_finder", [](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    // Success means that the opener reported no error; the page gets null and no further detail.
    auto opened = openers::open_folder(*path, own_search_path());
    if (!opened) return unexpected(CommandError::from_service_error(std::move(opened.error())));
    return json(nullptr);
  });
  registry.add_async("open_in_terminal", [](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    auto opened = openers::open_terminal(*path, own_search_path());
    if (!opened) return unexpected(CommandError::from_service_error(std::move(opened.error())));
    return json(nullptr);
  });

  registry.add_async("get_git_identity", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    // The optional is passed on as it is, so `get_git_identity` can tell a call without a
    // repository from one that names it. The SSH key commands below use an empty string for that
    // instead.
    return settle(off_main_cmd([repo = std::move(*repo)]() -> Answer {
      return identity_json(identity::get_git_identity(repo));
    }));
  });
  registry.add_async("set_git_identity", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    auto name = args.optional<std::string>("name");
    if (!name) return unexpected(name.error());
    auto email = args.optional<std::string>("email");
    if (!email) return unexpected(email.error());
    KORVANE_ARG(scope, std::string, "scope");
    // Only the exact text "global" selects the global level. Any other value, such as "local",
    // means the repository.
    const auto level = *scope == "global" ? identity::Scope::Global : identity::Scope::Repository;
    return settle(off_main_cmd(
        [repo = std::move(*repo), name = std::move(*name), email = std::move(*email), level]() -> Answer {
          // Name and email stay optional down to this call, so one can be given without the other.
          // The answer is the identity that the call returns, not an echo of the arguments.
          auto id = identity::set_git_identity(repo, name, email, level);
          if (!id) return unexpected(CommandError::from_git_error(id.error()));
          return identity_json(*id);
        }));
  });

  registry.add_async("list_ssh_keys", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    return settle(off_main_cmd([repo = repo->value_or("")]() -> Answer {
      // Starts as an array, because a default json value is null: a user without keys gets `[]`.
      ordered_json out = ordered_json::array();
      for (const auto& key : ssh_keys::list_ssh_keys(key_tools(), repo)) out.push_back(key_json(key));
      return ordered(out);
    }));
  });
  registry.add_async("generate_ssh_key", [](const Args& args) -> CommandResult {
    ssh_keys::GenerateRequest request;
    KORVANE_ARG(key_type, std::string, "keyType");
    KORVANE_ARG(email, std::string, "email");
    auto passphrase = args.optional<std::string>("passphrase");
    if (!passphrase) return unexpected(passphrase.error());
    auto filename = args.optional<std::string>("filename");
    if (!filename) return unexpected(filename.error());
    KORVANE_ARG(add_to_agent, bool, "addToAgent");
    request.key_type = std::move(*key_type);
    request.email = std::move(*email);
    // An absent passphrase stays an empty optional, distinct from an empty string, and the same
    // goes for the file name.
    request.passphrase = std::move(*passphrase);
    request.filename = std::move(*filename);
    request.add_to_agent = *add_to_agent;
    return settle(off_main_cmd([request = std::move(request)]() -> Answer {
      auto key = ssh_keys::generate_ssh_key(key_tools(), request);
      if (!key) return unexpected(CommandError::from_service_error(std::move(key.error())));
      // The new key goes out in the same shape as an entry of `list_ssh_keys`, so the page can
      // treat both alike.
      return ordered(key_json(*key));
    }));
  });
  registry.add_async("add_ssh_key_to_agent", [](const Args& args) -> CommandResult {
    KORVANE_ARG(key_path, std::string, "keyPath");
    return settle(off_main_cmd([key_path = std::move(*key_path)]() -> Answer {
      auto added = ssh_keys::add_ssh_key_to_agent(key_tools(), key_path);
      if (!added) return unexpected(CommandError::from_service_error(std::move(added.error())));
      return json(nullptr);
    }));
  });
  registry.add_async("add_ssh_key_to_github", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(public_key, std::string, "publicKey");
    KORVANE_ARG(title, std::string, "title");
    return settle(off_main_cmd(
        [repo = repo->value_or(""), key = std::move(*public_key), title = std::move(*title)]() -> Answer {
          auto added = ssh_keys::add_ssh_key_to_github(repo, key, title);
          if (!added) return unexpected(CommandError::from_service_error(std::move(added.error())));
          return json(nullptr);
        }));
  });
  registry.add_async("list_github_ssh_keys", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    return settle(off_main_cmd([repo = repo->value_or("")]() -> Answer {
      auto keys = github::list_github_ssh_keys(repo);
      if (!keys) return unexpected(CommandError::from_service_error(std::move(keys.error())));
      return json(std::move(*keys));
    }));
  });
}

}  // namespace korvane::app::commands
