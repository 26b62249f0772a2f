/*
 * Collects what the current branch adds to a base through a series of git runs, puts it into one
 * user prompt, and splits the AI's reply into a title and a body. generate_pr drives that path and
 * returns at the first error: key, model, collect_pr_context, build_pr_user_prompt, the request,
 * split_pr_answer. In collect_pr_context a failed branch query, a detached HEAD, a refused base or
 * an empty commit list ends the work, while a failure in the later log and diff runs only leaves
 * its field empty. The wording of the built-in prompt and the parser in split_pr_answer depend on
 * each other, because the parser looks for the literal markers that the prompt asks for.
 */
#include "core/ai/pr_text.hpp"

#include <optional>
#include <utility>

#include "core/ai/ai_client.hpp"
#include "core/ai/commit_message.hpp"
#include "core/base/text.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_parsers.hpp"
#include "core/settings/config.hpp"

namespace korvane::operations {

namespace {

constexpr std::uint32_t kPrMaxTokens = 2048;

// Standard output of a run whose failure only leaves its field empty.
std::string output_or_empty(const std::string& repo, const git::Command& command) {
  // The caller cannot tell a failed run from one that printed nothing; both arrive as an empty
  // string.
  auto out = git::output(repo, command);
  return out ? std::move(*out) : std::string();
}

// A range run: the base is a revision the page chose, so it comes after --end-of-options.
git::Command range_command(std::initializer_list<std::string_view> words,
                           std::initializer_list<std::string_view> flags,
                           const std::string& range) {
  // The flags have to come before --end-of-options, because git no longer reads options after it.
  // For base "main" the id query becomes: log --format=%H --end-of-options main..HEAD.
  git::Command c(words);
  c.flags(flags).end_of_options().arg(range);
  return c;
}

}  // namespace

const std::string& default_pr_system_prompt() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers.
  static const std::string prompt =
      "You are generating a GitHub pull request title and body.\n"
      "\n"
      "Generate the PR title and body following this exact format:\n"
      "\n"
      "TITLE: <concise title here>\n"
      "\n"
      "BODY:\n"
      "## Summary\n"
      "<1-3 bullet points describing the changes>\n"
      "\n"
      "## Changes\n"
      "<per-file or per-area descriptions of what changed>\n"
      "\n"
      "## Test plan\n"
      "<checklist of items to verify>\n"
      "\n"
      "Rules:\n"
      "- Title: concise, imperative mood, under 70 characters, no ticket prefix\n"
      "- Summary bullets: specific, no filler words\n"
      "- Changes: describe what changed and why, grouped by file or logical area\n"
      "- Test plan: practical checklist items (use markdown checkboxes - [ ])\n"
      "- Tone: professional, specific, direct\n"
      "- Do not include markdown code fences or any decoration around the output\n"
      "- Output ONLY the TITLE: and BODY: sections as specified above";
  return prompt;
}

std::vector<DiffFileStat> parse_pr_numstat(std::string_view text) {
  std::vector<DiffFileStat> rows;
  for (auto& f : cli_parse::parse_numstat(text)) {
    DiffFileStat row;
    // A file renamed from a.c to b.c is shown as "a.c → b.c", which is a label and not a path that
    // can be opened. Without an old path the parsed string is moved, which the non-const loop
    // variable allows.
    row.path = f.old_path ? *f.old_path + " \u2192 " + f.path : std::move(f.path);
    row.added = f.additions;
    row.removed = f.deletions;
    row.binary = f.binary;
    rows.push_back(std::move(row));
  }
  return rows;
}

Expected<PrContextData, ServiceError> collect_pr_context(const std::string& repo_path,
                                                         const std::string& base) {
  // On a detached HEAD this query succeeds and prints nothing, so the detached state shows up as
  // empty text below and not as an error here.
  auto current = git::output(repo_path, git::Command{"branch"}.flag("--show-current"));
  if (!current) return unexpected(ServiceError::git(current.error().kind(), current.error().message()));
  const std::string head(text::trim(*current));
  if (head.empty() || head == "HEAD") {
    return unexpected(ServiceError::git("Cannot create a PR from a detached HEAD."));
  }
  // An empty base is git's own "..HEAD" (nothing between HEAD and HEAD), answered below.
  if (!base.empty()) {
    // Has to happen before the range is built: the range starts with the base's own text, so a
    // leading dash would become the start of the whole argument.
    if (auto bad = git::check_revision(base)) return unexpected(ServiceError(std::move(*bad)));
  }

  PrContextData ctx;
  ctx.head_branch = head;
  ctx.base_branch = base;
  const std::string range = base + "..HEAD";

  // Held in a named string because the loop below works on views, which need the text to stay
  // alive.
  const std::string ids =
      output_or_empty(repo_path, range_command({"log"}, {"--format=%H"}, range));
  for (std::string_view line : text::lines(ids)) {
    if (!text::trim(line).empty()) ctx.commits.emplace_back(line);
  }
  // A failed log run also ends here, since it yields no ids. Past this point the range is known to
  // hold at least one commit.
  if (ctx.commits.empty()) {
    return unexpected(ServiceError("No commits found between " + base + " and " + head + "."));
  }

  // Commit subjects can hold bytes that are not valid UTF-8, so the text is converted before it
  // becomes part of the prompt.
  ctx.commit_log = std::string(text::trim(text::utf8_lossy(
      output_or_empty(repo_path, range_command({"log"}, {"--format=%h %s"}, range)))));
  ctx.diff_stat = std::string(text::trim(text::utf8_lossy(
      output_or_empty(repo_path, range_command({"diff"}, {"--stat"}, range)))));
  // With -z the records are separated by NUL bytes and paths are raw, so this output goes to the
  // parser without trimming or conversion.
  ctx.files = parse_pr_numstat(
      output_or_empty(repo_path, range_command({"diff"}, {"--numstat", "-z"}, range)));
  for (const auto& f : ctx.files) {
    ctx.total_added += f.added;
    ctx.total_removed += f.removed;
  }

  const auto report = branch_safety::assess_branch_safety(
      repo_path, head, config::protected_branches(repo_path), config::default_remote(repo_path));
  // With an upstream the count is measured against it; without one there is nothing to compare
  // with, so the report's unpushed commits are used.
  ctx.ahead_count = report.has_upstream ? report.ahead_of_upstream : report.unpushed_commits;
  // Existing on the remote is not enough by itself. If the tips differ and there is no upstream,
  // this is false; with an upstream it is true, while up_to_date stays false.
  ctx.on_remote = report.exists_on_remote && (report.remote_tip_matches || report.has_upstream);
  ctx.up_to_date = report.remote_tip_matches;
  return ctx;
}

std::string build_pr_user_prompt(std::string_view head, std::string_view base,
                                 std::string_view commit_log, std::string_view diff_stat,
                                 const std::vector<DiffFileStat>& files) {
  std::string p;
  p.append("Source branch (what the PR is from): ").append(head);
  p.append("\nBase branch (what the PR is being merged into): ").append(base);
  p.append("\n\nThe commit log below contains commits that exist on ").append(head);
  p.append(" but not on ").append(base);
  p.append(" \u2014 i.e. the changes this PR will introduce into ").append(base);
  p.append(". Some of those commits may themselves be earlier merge commits; do NOT simply "
           "repeat their subjects. Describe the substantive change this PR brings to ")
      .append(base);
  p.append(".\n\nCommits being introduced:\n").append(commit_log);
  p.append("\n\nDiff stats:\n").append(diff_stat);
  p.append("\n\nChanged files:\n");
  bool first = true;
  for (const auto& f : files) {
    // The line feed goes before each row except the first, so the prompt ends right after the last
    // file. A text file gives a row such as "  a.c (+3 -1)".
    if (!first) p.push_back('\n');
    first = false;
    p.append("  ").append(f.path);
    // Binary files carry zero counts, and "(+0 -0)" would read as if nothing had changed.
    if (f.binary) {
      p.append(" (binary)");
    } else {
      p.append(" (+").append(std::to_string(f.added));
      p.append(" -").append(std::to_string(f.removed)).append(")");
    }
  }
  return p;
}

Expected<PrText, ServiceError> split_pr_answer(std::string_view answer) {
  // Fences go first, so a reply wrapped in them still has its "TITLE:" at the start of a line.
  const std::string cleaned = clean_commit_message(answer);
  if (cleaned.empty()) return unexpected(ServiceError::parse(std::string(kNoPrTitle)));

  // Only the form the prompt asks for is read. Anything else (a question back, an apology, a
  // refusal) is no title and body: taking its first line as the title would put that text
  // over what the user typed.
  std::optional<std::string> candidate;
  for (std::string_view line : text::lines(cleaned)) {
    if (line.size() < 6) continue;
    // The match is case-sensitive and must be at the start of the line. "TITLE: Fix crash" skips
    // the six marker bytes and trims to "Fix crash"; stopping here keeps a later "TITLE:" line
    // from replacing it.
    if (line.starts_with("TITLE:")) {
      candidate = std::string(text::trim(line.substr(6)));
      break;
    }
  }
  const auto body_at = cleaned.find("BODY:");
  if (!candidate || body_at == std::string::npos) {
    return unexpected(ServiceError::parse(std::string(kPrAnswerNotInForm)));
  }
  // Checked after the form, so an empty "TITLE:" without any "BODY:" is reported as
  // kPrAnswerNotInForm and not as a missing title.
  if (candidate->empty()) return unexpected(ServiceError::parse(std::string(kNoPrTitle)));
  // The offset of 5 skips "BODY:". When the marker ends the text, the offset equals the length,
  // and substr then gives an empty view and does not throw.
  return PrText{std::move(*candidate),
                std::string(text::trim(std::string_view(cleaned).substr(body_at + 5)))};
}

Expected<PrText, ServiceError> generate_pr(const std::string& repo_path,
                                           const std::string& base) {
  // Looked up before collect_pr_context, so a missing key ends the call before its git runs start.
  const auto api_key = config::anthropic_api_key(repo_path);
  if (!api_key) {
    return unexpected(ServiceError::auth(
        "No Anthropic API key configured. Run `korvane config anthropicApiKey <key>`."));
  }
  const std::string model = config::anthropic_model(repo_path);
  auto ctx = collect_pr_context(repo_path, base);
  if (!ctx) return unexpected(std::move(ctx).error());
  const std::string system = config::config_value_unmasked(repo_path, "prSystemPrompt")
                                 .value_or(default_pr_system_prompt());
  const std::string prompt = build_pr_user_prompt(ctx->head_branch, ctx->base_branch,
                                                  ctx->commit_log, ctx->diff_stat, ctx->files);
  auto answer = call_anthropic_text_cached(*api_key, model, system, prompt, kPrMaxTokens, "pr");
  if (!answer) return unexpected(std::move(answer).error());
  return split_pr_answer(*answer);
}

}  // namespace korvane::operations
