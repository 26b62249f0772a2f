#include "app/commands/worktree/diff.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/wire/diff_parser.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/dispatch/runtime.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/worktree/diff_spool.hpp"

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

// Spools left idle go when they expire, not only when the next page is asked for: one
// timer at a time, set for the earliest expiry, sets the next when it fires.
void sweep_spools_in_time() {
  struct Sweeper {
    std::mutex mutex;
    bool armed = false;
    std::shared_ptr<Runtime::Timer> timer;  // dropping the handle would cancel it
  };
  static Sweeper* sweeper = new Sweeper();  // never destroyed, like the runtime its timer is on
  const auto due = file_diff::spools().sweep();
  std::lock_guard lock(sweeper->mutex);
  if (!due || sweeper->armed) return;
  sweeper->armed = true;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(*due - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  sweeper->timer = Runtime::instance().after(wait + std::chrono::milliseconds(100), [] {
    {
      std::lock_guard inner(sweeper->mutex);
      sweeper->armed = false;
    }
    sweep_spools_in_time();
  });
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
      // A commit that is not there is answered as such, when the diff is first asked for
      // (its pages come from that run's spool and run no git).
      if (req.commit && !offset) {
        if (auto id = commit_resolve::resolve_commit(*git, *req.commit); !id) {
          return unexpected(CommandError::from_git_error(id.error()));
        }
      }
      if (offset) {
        auto got = file_diff::diff_page(*git, req, *offset, file_diff::spools());
        sweep_spools_in_time();
        if (!got) return unexpected(CommandError::from_git_error(got.error()));
        std::string& raw = got->text;
        const DiffOutline outline = outline_page(raw);
        if (make_file_page_json(raw, outline, got->next)) return raw_json(std::move(raw));
        json out = file_diff_value(raw, outline);
        out["nextOffset"] = size_or_null(got->next);
        return out;
      }
      auto diff = file_diff::diff(*git, req, file_diff::spools());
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
