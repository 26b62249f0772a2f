#include "app/commands/release/release_project.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/release/changelog.hpp"
#include "core/release/preflight.hpp"
#include "core/release/project_detect.hpp"
#include "core/release/release_notes.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Work = Expected<json, CommandError>;
using Backend = RepoPool::Backend;

// The project commands running per repository path, so that a stop reaches all of them.
class RunningCommands {
 public:
  class Entry {
   public:
    Entry(RunningCommands& owner, std::string repo) : owner_(owner), repo_(std::move(repo)) {
      std::lock_guard hold(owner_.mutex_);
      at_ = owner_.running_.emplace(repo_, token_);
    }
    ~Entry() {
      std::lock_guard hold(owner_.mutex_);
      owner_.running_.erase(at_);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    const git::CancelToken& token() const { return token_; }

   private:
    RunningCommands& owner_;
    std::string repo_;
    git::CancelToken token_;
    std::multimap<std::string, git::CancelToken>::iterator at_;
  };

  // Whether anything was running.
  bool cancel(const std::string& repo) {
    std::lock_guard hold(mutex_);
    const auto [first, last] = running_.equal_range(repo);
    for (auto it = first; it != last; ++it) it->second.cancel();
    return first != last;
  }

 private:
  std::mutex mutex_;
  std::multimap<std::string, git::CancelToken> running_;
};

RunningCommands& running() {
  // Never destroyed: a command may still be running while the process exits.
  static auto* commands = new RunningCommands;
  return *commands;
}

json check_json(const release::CheckReport& report) {
  return {{"status", report.status}, {"value", report.value}};
}

json list_json(const release::CommandListReport& report) {
  json steps = json::array();
  for (const auto& step : report.steps) {
    json row{{"command", step.command}, {"status", step.passed ? "pass" : "fail"}};
    if (!step.passed) row["output"] = step.output;
    steps.push_back(std::move(row));
  }
  json out{{"output", report.output},
           {"projectType", report.project_type},
           {"status", report.status},
           {"steps", std::move(steps)}};
  if (report.reason) {
    out["reason"] = *report.reason;
  } else {
    out["command"] = report.command;
  }
  return out;
}

json project_json(const release::ProjectBuildConfig& project) {
  json out{{"buildCmds", project.build_cmds},
           {"buildSource", project.build_source.kind},
           {"installCmd", project.install_cmd ? json(*project.install_cmd) : json(nullptr)},
           {"projectType", project.project_type},
           {"testCmds", project.test_cmds},
           {"testSource", project.test_source.kind}};
  // The page names the file when it asks the user to approve its commands.
  for (const auto* source : {&project.build_source, &project.test_source}) {
    if (source->kind == "repository" && source->file && !out.contains("sourceFile")) {
      out["sourceFile"] = text::utf8_lossy(*source->file);
    }
  }
  return out;
}

// Whether the user approved the commands of the repository's settings file; absent: no.
ArgResult<bool> approved_arg(const Args& args) {
  auto approved = args.optional<bool>("approved");
  if (!approved) return unexpected(approved.error());
  return approved->value_or(false);
}

// The repository's project commands, stoppable by release_cancel_commands.
CommandResult command_list(RepoPool& pool, const Args& args, bool build) {
  KORVANE_ARG(repo, std::string, "repoPath");
  const auto approved = approved_arg(args);
  if (!approved) return unexpected(approved.error());
  if (auto backend = pool.get(*repo); !backend) return unexpected(std::move(backend).error());
  return off_main_cmd([repo = std::move(*repo), build, approved = *approved]() -> Work {
    RunningCommands::Entry entry(running(), repo);
    return list_json(build ? release::preflight_check_build(repo, approved, entry.token())
                           : release::preflight_check_tests(repo, approved, entry.token()));
  });
}

}  // namespace

void register_release_project_commands(Registry& registry) {
  register_release_project_commands(registry, repo_pool());
}

// Every step goes through the pool first, so a folder without a repository, or one that is
// gone, answers as such: the notes would read "no commits", the checks would pass or fail on
// git's refusal, the changelog would be written into a folder that is no repository, and the
// project's commands would be detected as none and "skip" for a folder that is not there.
void register_release_project_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("release_generate_changelog", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    KORVANE_ARG(use_ai, bool, "useAi");
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version), use_ai = *use_ai](const Backend&,
                                                           const std::string& repo) -> Work {
          const release::ReleaseNotes notes = release::generate_changelog(repo, version, use_ai);
          return json{{"commitCount", notes.commit_count},
                      {"notes", text::utf8_lossy(notes.notes)},
                      {"source", notes.source}};
        });
  });

  registry.add_async("release_write_changelog", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    KORVANE_ARG(notes, std::string, "notes");
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version), notes = std::move(*notes)](const Backend&,
                                                                   const std::string& repo) -> Work {
          auto written = release::write_changelog(repo, version, notes);
          if (!written) {
            return unexpected(CommandError::from_service_error(std::move(written).error()));
          }
          return json("CHANGELOG.md updated");
        });
  });

  registry.add_async("release_detect_commands", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) -> Work {
      return project_json(release::detect_project(repo));
    });
  });

  registry.add_async("release_preflight_clean", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) -> Work {
      return check_json(release::preflight_check_clean(repo));
    });
  });

  registry.add_async("release_preflight_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend&, const std::string& repo) -> Work {
      return check_json(release::preflight_check_branch(repo));
    });
  });

  registry.add_async("release_preflight_build",
                     [pp](const Args& args) { return command_list(*pp, args, true); });
  registry.add_async("release_preflight_tests",
                     [pp](const Args& args) { return command_list(*pp, args, false); });

  registry.add_async("release_run_command", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(line, std::string, "command");
    const auto approved = approved_arg(args);
    if (!approved) return unexpected(approved.error());
    if (auto backend = pp->get(*repo); !backend) return unexpected(std::move(backend).error());
    return off_main_cmd([repo = std::move(*repo), line = std::move(*line),
                         approved = *approved]() -> Work {
      RunningCommands::Entry entry(running(), repo);
      const release::CommandReport report =
          release::run_preflight_command(repo, line, approved, entry.token());
      return json{{"output", report.output}, {"status", report.passed ? "pass" : "fail"}};
    });
  });

  // Stops the project commands running for the repository (a test run that never ends);
  // their reports come back failed with "Command cancelled".
  registry.add_async("release_cancel_commands", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return json(running().cancel(*repo));
  });
}

}  // namespace korvane::app::commands
