/*
 * Resolves git's user name and e-mail by running git config once per level and key, then picking a
 * winner among those values and the environment. The two fields are resolved separately, so they
 * can come from different sources. Writing goes through git config as well and ends with a fresh
 * read, so the caller gets the identity in effect, not an echo of its input.
 */
#include "core/settings/identity.hpp"

#include <cstdlib>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::identity {

namespace {

// Where the global values are read and written: the process's own directory.
constexpr std::string_view kProcessDir = ".";

// A variable that is not valid UTF-8 is passed over like an unset one, so a malformed
// GIT_AUTHOR_NAME lets GIT_COMMITTER_NAME answer.
std::optional<std::string> env_value(const char* first, const char* then) {
  for (const char* name : {first, then}) {
    const char* value = std::getenv(name);
    if (value != nullptr && text::is_valid_utf8(value)) return std::string(value);
  }
  return std::nullopt;
}

// One configuration value; none when it is unset or git cannot answer.
std::optional<std::string> read_value(std::string_view dir, std::string_view level,
                                      std::string_view key) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: the key is not set
  auto got = git::run(dir, git::Command{"config"}.flag(level).end_of_options().arg(key), options);
  if (!got || got->exit_code != 0) return std::nullopt;
  // Trimming drops the newline git prints after the value. A key set to an empty text exits with 0
  // and gives an empty string, not nullopt, so it still wins over a lower level in choose().
  return text::utf8_lossy(text::trim(got->out));
}

bool has_repository(std::optional<std::string_view> repo_path) {
  return repo_path && !repo_path->empty() && *repo_path != ".";
}

// Value and source are set together in every branch, so the source always describes the value
// beside it.
void choose(std::optional<std::string> env, std::optional<std::string> repo,
            std::optional<std::string> global, std::string& value, Source& source) {
  if (env) {
    value = std::move(*env);
    source = Source::Env;
  } else if (repo) {
    value = std::move(*repo);
    source = Source::Repo;
  } else if (global) {
    value = std::move(*global);
    source = Source::Global;
  } else {
    value.clear();
    source = Source::Default;
  }
}

// Sets `key` to a non-empty `value`, or for the repository scope removes the repository's
// own entry when `value` is empty (a failed removal, such as of a key that was not set, is
// no failure). An empty value never removes a global entry.
GitResult<void> write_value(std::string_view dir, Scope scope, std::string_view key,
                            const std::string& value) {
  if (value.empty()) {
    if (scope == Scope::Repository) {
      (void)git::run(dir, git::Command{"config"}.flags({"--local", "--unset"}).end_of_options().arg(key));
    }
    return {};
  }
  git::Command set{"config"};
  // The repository scope needs no flag: git config writes to the local file by default, and `dir`
  // is the repository then.
  if (scope == Scope::Global) set.flag("--global");
  // Ending the options first keeps a value such as "-x" from being read as a flag.
  set.end_of_options().arg(key).arg(value);
  auto done = git::run(dir, set);
  if (!done) return unexpected(std::move(done).error());
  return {};
}

}  // namespace

const char* to_string(Source source) {
  switch (source) {
    case Source::Env: return "env";
    case Source::Repo: return "repo";
    case Source::Global: return "global";
    case Source::Default: return "default";
  }
  return "default";
}

GitIdentity get_git_identity(std::optional<std::string_view> repo_path) {
  auto global_name = read_value(kProcessDir, "--global", "user.name");
  auto global_email = read_value(kProcessDir, "--global", "user.email");
  std::optional<std::string> repo_name, repo_email;
  if (has_repository(repo_path)) {
    repo_name = read_value(*repo_path, "--local", "user.name");
    repo_email = read_value(*repo_path, "--local", "user.email");
  }
  GitIdentity id;
  // With only GIT_AUTHOR_NAME set in the environment and user.email in the repository, name_source
  // is Env and email_source is Repo.
  choose(env_value("GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"), std::move(repo_name),
         std::move(global_name), id.name, id.name_source);
  choose(env_value("GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"), std::move(repo_email),
         std::move(global_email), id.email, id.email_source);
  return id;
}

GitResult<GitIdentity> set_git_identity(std::optional<std::string_view> repo_path,
                                        const std::optional<std::string>& name,
                                        const std::optional<std::string>& email, Scope scope) {
  if (scope == Scope::Repository && !has_repository(repo_path)) {
    return unexpected(GitError::described(
        GitErrorKind::Other, "A repository is needed to set the identity for a repository"));
  }
  // The check above guarantees that `repo_path` holds a value when the scope is Repository.
  const std::string_view dir = scope == Scope::Global ? kProcessDir : *repo_path;
  if (name) {
    if (auto done = write_value(dir, scope, "user.name", *name); !done) {
      return unexpected(std::move(done).error());
    }
  }
  // The name is already written here and stays so if this write fails.
  if (email) {
    if (auto done = write_value(dir, scope, "user.email", *email); !done) {
      return unexpected(std::move(done).error());
    }
  }
  // An environment variable still wins here: with GIT_AUTHOR_NAME set, the returned name is that
  // one, not the name just stored.
  return get_git_identity(repo_path);
}

}  // namespace korvane::identity
