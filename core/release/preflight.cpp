/*
 * Turns a repository's state and the outcome of its command lines into release reports. The build
 * and test checks share check_commands, which detects the project, holds back unapproved
 * repository commands and passes the rest to run_command_list. That function and
 * run_preflight_command, which takes one requested line, both start their shells through
 * run_shell_command. Detection is repeated on each call, so approval is weighed against the
 * commands the repository names at that moment. Errors from the lower calls are folded into the
 * report text rather than passed on.
 */
#include "core/release/preflight.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/process.hpp"
#include "core/release/project_detect.hpp"
#include "core/release/release_flow.hpp"

namespace korvane::release {

namespace {

constexpr std::string_view kCancelled = "Command cancelled";
constexpr std::string_view kNotOwnCommand =
    "Refused: only the project's own install, build and test commands can run here";

// Keeps the last kOutputTail bytes of a stream, without ever holding much more.
class Tail {
 public:
  // Cutting waits until the buffer passes twice the limit, so small pieces do not each shift the
  // whole text. With a limit of 262144 bytes the cut comes above 524288 and removes at least
  // 262145 bytes at once.
  void append(std::string_view piece) {
    text_.append(piece);
    if (text_.size() > 2 * kOutputTail) drop_front();
  }
  void assign(std::string all) {
    text_ = std::move(all);
    if (text_.size() > kOutputTail) drop_front();
  }
  // The kept bytes decoded and trimmed, with a note when the beginning was lost.
  std::string text() {
    // Appending may leave up to twice the limit in the buffer, so the exact cut is made here. It
    // counts raw bytes and therefore comes before decoding and trimming.
    if (text_.size() > kOutputTail) drop_front();
    std::string out(text::trim(text::utf8_lossy(text_)));
    if (cut_) out.insert(0, kOutputCutNote);
    return out;
  }

 private:
  // Needs a text longer than kOutputTail; with a shorter one the unsigned subtraction would wrap
  // around.
  void drop_front() {
    std::size_t from = text_.size() - kOutputTail;
    // Not inside a character: the kept part starts at a character's first byte.
    while (from < text_.size() && (static_cast<unsigned char>(text_[from]) & 0xC0) == 0x80) {
      // UTF-8 continuation bytes look like 10xxxxxx. When the cut lands on the second byte of "é"
      // (C3 A9), A9 & C0 is 80, so that byte is dropped too and the kept text is one byte under
      // the limit.
      ++from;
    }
    text_.erase(0, from);
    cut_ = true;
  }

  std::string text_;
  // Stays true after the first cut, because the size of the shortened text no longer shows that
  // something was lost.
  bool cut_ = false;
};

// Holds the approval gate for both checks. A withheld list still names its lines: "a" and "b" give
// the command "a && b" and two failed steps with the same explanation, though neither was started.
CommandListReport check_commands(const std::string& repo_path, bool build, bool approved,
                                 const std::optional<git::CancelToken>& cancel) {
  const ProjectBuildConfig project = detect_project(repo_path);
  const std::vector<std::string>& lines = build ? project.build_cmds : project.test_cmds;
  const CommandSource& source = build ? project.build_source : project.test_source;
  // An empty list passes the gate even when the repository set it, since there is nothing to
  // start; run_command_list then reports "skip" instead of a missing approval.
  if (source.kind == "repository" && !approved && !lines.empty()) {
    CommandListReport report;
    report.project_type = project.project_type;
    report.status = "fail";
    report.output = not_approved_text(source.file.value_or(".korvanerc"));
    for (const std::string& line : lines) {
      if (!report.command.empty()) report.command += " && ";
      report.command += line;
      report.steps.push_back({line, false, report.output});
    }
    return report;
  }
  return run_command_list(repo_path, lines, project.project_type, build ? "build" : "test",
                          cancel);
}

}  // namespace

CheckReport preflight_check_clean(const std::string& repo_path) {
  auto out = git::output(repo_path, git::Command{"status"}.flag("--porcelain"));
  if (!out) return {"fail", text::utf8_lossy(out.error().message())};
  std::size_t dirty = 0;
  for (std::string_view line : text::lines(*out)) {
    if (!text::trim(line).empty()) ++dirty;
  }
  return {dirty == 0 ? "pass" : "fail", std::to_string(dirty) + " dirty files"};
}

CheckReport preflight_check_branch(const std::string& repo_path) {
  auto out = git::output(repo_path, git::Command{"branch"}.flag("--show-current"));
  // A failing git run is treated like a detached HEAD: the name stays empty and the check fails
  // without git's message.
  const std::string current = out ? std::string(text::trim(*out)) : std::string();
  const std::string develop = release_develop_branch(gitflow::detect_gitflow(repo_path));
  // The test for an empty name keeps "no branch" from ever matching, whatever name the develop
  // lookup returns.
  const bool on_develop = !current.empty() && current == develop;
  return {on_develop ? "pass" : "fail", text::utf8_lossy(current)};
}

std::string not_approved_text(std::string_view file) {
  return "Not run: this command comes from the repository's " + std::string(file) +
         " and has not been approved";
}

CommandListReport preflight_check_build(const std::string& repo_path, bool approved,
                                        const std::optional<git::CancelToken>& cancel) {
  return check_commands(repo_path, true, approved, cancel);
}

CommandListReport preflight_check_tests(const std::string& repo_path, bool approved,
                                        const std::optional<git::CancelToken>& cancel) {
  return check_commands(repo_path, false, approved, cancel);
}

CommandListReport run_command_list(const std::string& repo_path,
                                   const std::vector<std::string>& lines,
                                   std::string_view project_type, std::string_view kind,
                                   const std::optional<git::CancelToken>& cancel) {
  CommandListReport report;
  report.project_type = std::string(project_type);
  if (lines.empty()) {
    report.status = "skip";
    report.reason =
        "No " + std::string(kind) + " command for " + std::string(project_type) + " project";
    return report;
  }
  bool failed = false;
  for (const std::string& line : lines) {
    // The joined text is for display; the lines run in separate shells, and a later one runs even
    // after a failure. It is built before the first run, so it also names lines that a stop keeps
    // from starting.
    if (!report.command.empty()) report.command += " && ";
    report.command += line;
  }
  for (const std::string& line : lines) {
    // Leaving the loop here records no step for the remaining lines. With three lines and a stop
    // after the first, one step stands against three lines, which the size comparison below turns
    // into a failure.
    if (cancel && cancel->cancelled()) break;
    auto outcome = run_shell_command(repo_path, line, cancel);
    if (outcome) {
      report.steps.push_back({line, true, {}});
      continue;
    }
    failed = true;
    // A command may fail without printing anything, so this takes the first failure that has a
    // text, not simply the first failure.
    if (report.output.empty()) report.output = outcome.error().message;
    report.steps.push_back({line, false, std::move(outcome).error().message});
  }
  // A stop before every line ran is no pass, even when the lines that ran passed.
  if (report.steps.size() < lines.size()) failed = true;
  report.status = failed ? "fail" : "pass";
  return report;
}

Expected<std::string, ServiceError> run_shell_command(
    const std::string& repo_path, std::string_view line,
    const std::optional<git::CancelToken>& cancel) {
  Tail out;
  process::Spec spec;
  spec.program = "sh";
  spec.args = {"-c", std::string(line)};
  spec.cwd = repo_path;
  spec.env = {{"PATH", git::enriched_path()}};
  if (cancel) spec.cancel = cancel->flag();
  // The callback holds a reference to `out`, which is declared before `spec` and so outlives it.
  // Standard output is cut while it streams in; standard error comes with the result and is cut
  // afterwards.
  spec.on_output = [&out](std::string_view piece) {
    out.append(piece);
    return true;
  };
  auto ran = process::run(spec);
  if (!ran) {
    if (ran.error().stage == process::Stage::Cancelled) {
      return unexpected(ServiceError(std::string(kCancelled)));
    }
    if (ran.error().stage == process::Stage::Spawn) {
      return unexpected(ServiceError("Failed to run command: " + ran.error().os_text));
    }
    return unexpected(ServiceError("Command failed: " + ran.error().os_text));
  }
  // Standard error is dropped on success, so warnings of a passing command do not show up in the
  // answer.
  if (ran->success()) return out.text();
  Tail err;
  err.assign(std::move(ran->err));
  std::string failure = err.text();
  // Some tools print their errors to standard output. If both streams are empty the failure text
  // is empty too, so callers must judge by the error itself and not by its text.
  if (failure.empty()) failure = out.text();
  return unexpected(ServiceError(std::move(failure)));
}

CommandReport run_preflight_command(const std::string& repo_path, std::string_view line,
                                    bool approved, const std::optional<git::CancelToken>& cancel) {
  const ProjectBuildConfig project = detect_project(repo_path);
  // The line must match a detected command exactly, so "npm test " with a trailing space is
  // refused. This comes before the approval test: `approved` never widens the set of lines that
  // can run.
  if (!is_project_command(project, line)) return {false, std::string(kNotOwnCommand)};
  if (!approved) {
    if (auto file = repository_command_file(project, line)) {
      return {false, not_approved_text(*file)};
    }
  }
  auto outcome = run_shell_command(repo_path, line, cancel);
  if (outcome) return {true, std::move(*outcome)};
  return {false, std::move(outcome).error().message};
}

}  // namespace korvane::release
