#include "app/commands/worktree/diff.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/diff_parser.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

using Request = file_diff::Request;

// Reads the arguments in their declared order; the first refusal wins.
Expected<Request, Failure> read_request(const Args& args) {
  Request req;
  KORVANE_ARG(repo, std::string, "repoPath");
  req.repo_path = std::move(*repo);
  KORVANE_ARG(file, std::string, "file");
  req.file = std::move(*file);
  KORVANE_ARG(staged, bool, "staged");
  req.staged = *staged;
  auto commit = args.optional<std::string>("commitHash");
  if (!commit) return unexpected(commit.error());
  req.commit = std::move(*commit);
  auto context = args.optional<std::uint32_t>("contextLines");
  if (!context) return unexpected(context.error());
  req.context_lines = context->value_or(3);
  auto ws = args.optional<bool>("ignoreWhitespace");
  if (!ws) return unexpected(ws.error());
  req.ignore_whitespace = ws->value_or(false);
  auto blank_lines = args.optional<bool>("ignoreBlankLines");
  if (!blank_lines) return unexpected(blank_lines.error());
  req.ignore_blank_lines = blank_lines->value_or(false);
  return req;
}

json size_or_null(const std::optional<std::uint64_t>& size) { return size ? json(*size) : json(nullptr); }

// A diff too large to answer at once: its header and what it holds, with no rows; the
// page asks for its text in pages.
json large_json(const file_diff::Diff& diff) {
  const file_diff::LargeDiff& l = *diff.large;
  return json{{"status", "ok"},
              {"showBothGutters", l.show_both_gutters},
              {"raw", diff.text},
              {"hunks", json::array()},
              {"large",
               {{"oldBytes", size_or_null(l.old_bytes)},
                {"newBytes", size_or_null(l.new_bytes)},
                {"diffBytes", l.diff_bytes},
                {"rows", l.rows},
                {"added", l.added},
                {"removed", l.removed},
                {"hunks", l.hunks}}}};
}

}  // namespace

void register_diff_commands(Registry& registry, RepoPool& pool) {
  registry.add_async("get_file_diff", [&pool](const Args& args) -> CommandResult {
    auto req = read_request(args);
    if (!req) return unexpected(std::move(req).error());
    auto page = args.optional<std::uint64_t>("pageOffset");
    if (!page) return unexpected(page.error());
    auto backend = pool.get(req->repo_path);
    if (!backend) return unexpected(std::move(backend).error());
    return off_main_cmd([git = std::move(*backend), req = std::move(*req),
                         offset = *page]() -> Expected<json, CommandError> {
      if (offset) {
        auto got = file_diff::diff_page(*git, req, *offset);
        if (!got) return unexpected(CommandError::from_git_error(got.error()));
        json out = file_diff_value(got->text, outline_page(got->text));
        out["nextOffset"] = size_or_null(got->next);
        return out;
      }
      auto diff = file_diff::diff(*git, req);
      if (!diff) return unexpected(CommandError::from_git_error(diff.error()));
      if (diff->large) return large_json(*diff);
      std::string& raw = diff->text;
      const DiffOutline outline = outline_diff(raw);
      if (make_file_diff_json(raw, outline)) return raw_json(std::move(raw));
      // Not UTF-8: the answer as a value, whose serialisation fails with the reason.
      return file_diff_value(raw, outline);
    });
  });
}

void register_diff_commands(Registry& registry) { register_diff_commands(registry, repo_pool()); }

}  // namespace korvane::app::commands
