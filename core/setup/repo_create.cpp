#include "core/setup/repo_create.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/git.hpp"
#include "core/git/process.hpp"
#include "core/github/github_client.hpp"
#include "core/setup/destination.hpp"

namespace korvane::repo_create {

namespace fs = std::filesystem;

namespace {

struct Builtin {
  std::string_view name;
  std::string_view text;
};

constexpr std::array<Builtin, 6> kBuiltins{{
    {"Go",
     "# Binaries\n*.exe\n*.exe~\n*.dll\n*.so\n*.dylib\n# Test binary\n*.test\n# Output\n*.out\n"
     "# Go workspace file\ngo.work\ngo.work.sum\n# Dependency directory\nvendor/\n"},
    {"Java",
     "*.class\n*.log\n*.jar\n*.war\n*.nar\n*.ear\n*.zip\n*.tar.gz\n*.rar\nhs_err_pid*\n"
     "replay_pid*\n.gradle/\nbuild/\n!gradle/wrapper/gradle-wrapper.jar\n.idea/\n*.iml\nout/\n"
     "target/\n"},
    {"Node",
     "node_modules/\ndist/\nbuild/\n.env\n.env.local\n.env.*.local\nnpm-debug.log*\n"
     "yarn-debug.log*\nyarn-error.log*\n.DS_Store\n*.tgz\ncoverage/\n"},
    {"Python",
     "__pycache__/\n*.py[cod]\n*$py.class\n*.so\n.Python\nbuild/\ndist/\n*.egg-info/\n*.egg\n"
     ".venv/\nvenv/\n.env\n*.whl\n.mypy_cache/\n.pytest_cache/\n"},
    {"Rust", "/target\nCargo.lock\n**/*.rs.bk\n*.pdb\n"},
    {"macOS",
     ".DS_Store\n.AppleDouble\n.LSOverride\nIcon\\r\n._*\n.DocumentRevisions-V100\n.fseventsd\n"
     ".Spotlight-V100\n.TemporaryItems\n.Trashes\n.VolumeIcon.icns\n"
     ".com.apple.timemachine.donotpresent\n.AppleDB\n.AppleDesktop\nNetwork Trash Folder\n"
     "Temporary Items\n.apdisk\n"},
}};

// A file the set-up could not write: `err` (an errno value) decides the kind.
InitFailure file_failure(int err, std::string message) {
  return InitFailure{InitFailure::Kind::Service, {}, std::nullopt,
                     ServiceError::file(err, std::move(message))};
}

InitFailure git_failure(GitError error) {
  return InitFailure{InitFailure::Kind::Git, {}, std::move(error), {}};
}

// Writes one starter file; true when it was written, a failure naming the file otherwise.
Expected<bool, InitFailure> starter_file(const fs::path& dir, const char* name,
                                         std::string_view content) {
  auto written = write_new_file(dir / name, content);
  if (!written) {
    return unexpected(file_failure(written.error(), std::string("Failed to write ") + name + ": " +
                                                        process::os_error_text(written.error())));
  }
  return *written;
}

// Options that make git see the repository at `dir` the way it will see the new one: run in
// `dir` when it exists (an existing repository there keeps its own settings), else in a
// directory that is no repository; and never in a repository around it, whose settings the
// new repository will not read.
struct Place {
  std::string dir;
  git::RunOptions options;
};

Place place_of(const fs::path& dir) {
  std::error_code ec;
  Place place;
  place.dir = fs::is_directory(dir, ec) ? dir.string() : git::neutral_directory();
  const fs::path canonical = fs::weakly_canonical(place.dir, ec);
  place.options.env.emplace_back("GIT_CEILING_DIRECTORIES",
                                 (ec ? fs::path(place.dir) : canonical).parent_path().string());
  return place;
}

// True when `dir` already holds a repository with a commit: creating there again leaves
// its history alone.
bool has_commit(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  Place place = place_of(dir);
  place.options.accept = {0, 1};
  auto head = git::run(place.dir, git::Command{"rev-parse"}.flags({"--verify", "-q"}).arg("HEAD^{commit}"),
                       place.options);
  return head && head->exit_code == 0;
}

// git's own answer to "who would author and commit here" (configuration at every level and
// the GIT_AUTHOR_* / GIT_COMMITTER_* variables), read before anything is made, so a
// missing identity leaves no half-made repository behind.
GitResult<void> identity_for(const fs::path& dir) {
  const Place place = place_of(dir);
  for (const char* who : {"GIT_AUTHOR_IDENT", "GIT_COMMITTER_IDENT"}) {
    if (auto ident = git::run(place.dir, git::Command{"var"}.arg(who), place.options); !ident) {
      return unexpected(std::move(ident).error());
    }
  }
  return {};
}

}  // namespace

std::optional<std::string_view> builtin_gitignore(std::string_view name) {
  for (const auto& b : kBuiltins) {
    if (b.name == name) return b.text;
  }
  return std::nullopt;
}

Expected<std::string, ServiceError> fetch_gitignore_template(std::string_view name) {
  // Only the global settings and the environment: no repository exists yet.
  auto token = github::require_token("");
  if (!token) return unexpected(std::move(token).error());
  // One path segment whatever the name holds, so it cannot re-aim the token's request.
  auto segment = github::path_segment(name);
  if (!segment) return unexpected(std::move(segment).error());
  auto answer = github::rest_get(*token, "/gitignore/templates/" + *segment);
  if (!answer) return unexpected(std::move(answer).error());
  const auto source = answer->is_object() ? answer->find("source") : answer->end();
  if (!answer->is_object() || source == answer->end() || !source->is_string()) {
    return unexpected(ServiceError::parse("No source field in response"));
  }
  return source->get<std::string>();
}

Expected<bool, int> write_new_file(const fs::path& file, std::string_view content) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.ok()) {
    if (errno == EEXIST) return false;
    return unexpected(errno);
  }
  while (!content.empty()) {
    const ssize_t put = ::write(fd.get(), content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  if (!fd.close()) return unexpected(errno);
  return true;
}

std::string readme_text(std::string_view dir) {
  std::optional<std::string> last;
  const fs::path p{std::string(dir)};
  for (const auto& part : p.relative_path()) {
    const auto& t = part.native();
    if (t.empty() || t == ".") continue;
    last = t;
  }
  std::string title = (!last || *last == "..") ? std::string("My Project") : text::utf8_lossy(*last);
  return "# " + title + "\n";
}

Expected<std::string, InitFailure> init_repository(const InitRequest& request,
                                                   const TemplateFetch& fetch) {
  if (auto refusal = destination::refuse_local_path("path", request.path)) {
    return unexpected(
        InitFailure{InitFailure::Kind::Service, {}, std::nullopt, ServiceError(std::move(*refusal))});
  }
  const fs::path dir{request.path};
  std::error_code ec;

  // The template is known before anything is made, so whether a commit will be needed is too.
  std::optional<std::string> gitignore;
  if (request.gitignore_template) {
    if (auto fetched = fetch ? fetch(*request.gitignore_template)
                             : Expected<std::string, ServiceError>(unexpected(ServiceError()));
        fetched) {
      gitignore = std::move(*fetched);
    } else if (auto builtin = builtin_gitignore(*request.gitignore_template)) {
      gitignore = std::string(*builtin);
    }
  }
  // The first commit holds the starter files whether this call writes them or finds them
  // there (a create retried after a failed commit); a repository that already has history
  // keeps it as it is.
  const bool commit = request.initial_commit &&
                      (request.readme || request.korvanerc || gitignore.has_value()) &&
                      !has_commit(dir);
  if (commit) {
    if (auto who = identity_for(dir); !who) return unexpected(git_failure(std::move(who).error()));
  }

  if (request.create_dir) {
    fs::create_directories(dir, ec);
    if (ec) {
      return unexpected(
          file_failure(ec.value(), "Failed to create directory: " + process::os_error_text(ec.value())));
    }
  }
  if (!fs::is_directory(dir, ec)) {
    return unexpected(InitFailure{InitFailure::Kind::NotADirectory,
                                  "Path does not exist or is not a directory: " + request.path,
                                  std::nullopt, {}});
  }

  if (auto init = git::run(request.path, git::Command{"init"}); !init) {
    return unexpected(git_failure(std::move(init).error()));
  }

  if (request.readme) {
    if (auto w = starter_file(dir, "README.md", readme_text(request.path)); !w) {
      return unexpected(std::move(w).error());
    }
  }
  if (gitignore) {
    if (auto w = starter_file(dir, ".gitignore", *gitignore); !w) {
      return unexpected(std::move(w).error());
    }
  }
  if (request.korvanerc) {
    if (auto w = starter_file(dir, ".korvanerc", "{}\n"); !w) {
      return unexpected(std::move(w).error());
    }
  }

  if (commit) {
    if (auto add = git::run(request.path, git::Command{"add"}.flag("-A")); !add) {
      return unexpected(git_failure(std::move(add).error()));
    }
    if (auto made =
            git::run(request.path, git::Command{"commit"}.flag("-m").arg("Initial commit"));
        !made) {
      return unexpected(git_failure(std::move(made).error()));
    }
  }

  if (request.remote_url) {
    const std::string url(text::trim(*request.remote_url));
    if (!url.empty()) {
      // A URL is never an option of `remote add`, whatever it starts with.
      auto add = git::run(request.path,
                          git::Command{"remote", "add"}.end_of_options().arg("origin").arg(url));
      if (!add) return unexpected(git_failure(std::move(add).error()));
    }
  }

  auto canonical = fs::canonical(dir, ec);
  if (ec) return request.path;
  return text::utf8_lossy(canonical.native());
}

}  // namespace korvane::repo_create
