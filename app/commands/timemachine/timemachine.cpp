#include "app/commands/timemachine/timemachine.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/timemachine/quick_undo.hpp"
#include "core/timemachine/timeline.hpp"
#include "core/timemachine/timemachine_log.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

json step_json(const timeline::Step& s) {
  return json{{"afterHash", s.after_hash},
              {"beforeHash", s.before_hash},
              {"branch", ""},
              {"fromBranch", s.from_branch},
              {"id", s.id},
              {"rawAction", s.raw_action},
              {"reflogEntries", s.reflog_entries},
              {"selector", s.selector},
              {"shortAfterHash", s.short_after_hash},
              {"shortBeforeHash", s.short_before_hash},
              {"source", "reflog"},
              {"summary", s.summary},
              {"time", s.time},
              {"timestamp", s.timestamp},
              {"type", s.type}};
}

// A restore writes its own reflog entry (the reset, or the checkout of a switch back) and
// then its event: one step of the user's, shown once, as the restore. The entry is the one
// that moved HEAD from the event's `from` to its `to` at the `reflogTime` the restore read
// back; an event written before restores kept that time is matched to a reset or checkout
// shortly before it.
constexpr std::int64_t kRestoreEntrySlack = 120;  // seconds between the move and the event

bool is_restore_entry(const json& event, const timeline::Step& step) {
  if (!event.is_object() || event.value("op", json()) != "time_machine_restore") return false;
  if (step.reflog_entries != 1 || (step.type != "reset" && step.type != "checkout")) return false;
  if (event.value("from", json()) != step.before_hash || event.value("to", json()) != step.after_hash) {
    return false;
  }
  if (const auto it = event.find("reflogTime"); it != event.end() && it->is_number_integer()) {
    return it->get<std::int64_t>() == step.time;
  }
  const auto when = timemachine::event_time(event);
  return step.time != 0 && when && *when >= step.time && *when - step.time <= kRestoreEntrySlack;
}

// Drops from `steps` (newest first) the reflog entry of each restore in `log` (oldest
// first); each entry goes with at most one restore.
void fold_restore_entries(std::vector<timeline::Step>& steps, const std::vector<json>& log) {
  std::vector<bool> folded(steps.size(), false);
  for (const auto& event : log) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (!folded[i] && is_restore_entry(event, steps[i])) {
        folded[i] = true;
        break;
      }
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (folded[i]) continue;
    if (kept != i) steps[kept] = std::move(steps[i]);
    ++kept;
  }
  steps.resize(kept);
}

Answer get_timeline(const std::string& repo, std::uint32_t limit) {
  auto timeline = timeline::get_timeline(repo, limit);
  if (!timeline) return unexpected(CommandError::from_git_error(timeline.error()));
  // One list, newest first: the program's own events go in among the reflog's steps by
  // time. Each list keeps its own order; at the same second an event comes first, as its
  // operation writes it after its git steps. An event without a time goes after the steps.
  auto log = timemachine::read_recent_log_events(repo, limit);  // oldest first
  fold_restore_entries(timeline->steps, log);
  auto next_event = log.rbegin();
  auto next_step = timeline->steps.begin();
  json events = json::array();
  while (events.size() < limit &&
         (next_step != timeline->steps.end() || next_event != log.rend())) {
    bool event_first = next_step == timeline->steps.end();
    if (!event_first && next_event != log.rend()) {
      const auto when = timemachine::event_time(*next_event);
      event_first = when && *when >= next_step->time;
    }
    if (event_first) {
      events.push_back(std::move(*next_event++));
    } else {
      events.push_back(step_json(*next_step++));
    }
  }
  return json{{"currentBranch", timeline->current_branch}, {"events", std::move(events)}};
}

json event_detail_json(const std::string& event_id, const timeline::EventDetail& d) {
  json commits = json::array();
  for (const auto& c : d.commits) {
    commits.push_back(json{{"author", c.author},
                           {"date", c.date},
                           {"hash", c.hash},
                           {"message", c.message},
                           {"shortHash", c.short_hash}});
  }
  json files = json::array();
  for (const auto& f : d.files) files.push_back(json{{"path", f.path}, {"status", f.status}});
  return json{{"commitsInvolved", std::move(commits)},
              {"diffStats", {{"additions", d.additions}, {"deletions", d.deletions}}},
              {"eventId", event_id},
              {"fileCount", d.files.size()},
              {"filesChanged", std::move(files)}};
}

Answer get_quick_undo(const std::string& repo) {
  auto proposal = quick_undo::get_quick_undo(repo);
  if (!proposal) return unexpected(CommandError::from_git_error(proposal.error()));
  if (!proposal->available) return json{{"available", false}};
  // The step undone is the reset or checkout a restore wrote: the timeline shows it as the
  // restore, so the offer names it so too. The reflog is read again only when a recent
  // restore ended where HEAD is, so an ordinary offer costs no second git run.
  std::string description = proposal->description;
  std::vector<json> restores;
  for (json& event : timemachine::read_recent_log_events(repo, 8)) {
    if (event.is_object() && event.value("to", json()) == proposal->current_hash) restores.push_back(std::move(event));
  }
  if (!restores.empty()) {
    if (auto newest = timeline::get_timeline(repo, 1); newest && !newest->steps.empty()) {
      for (const json& event : restores) {
        if (is_restore_entry(event, newest->steps.front())) description = "Undo restore";
      }
    }
  }
  return json{{"available", true},
              {"currentHash", proposal->current_hash},
              {"description", std::move(description)},
              {"targetHash", proposal->target_hash},
              {"type", proposal->type}};
}

}  // namespace

void register_timemachine_commands(Registry& registry) {
  // The pool answers a folder without a repository (or one that is gone) first, naming it,
  // before any git run could answer it in git's own words.
  registry.add_async("tm_get_timeline", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(limit, std::uint32_t, "limit");
    return off_main_on_backend(repo_pool(), *repo,
                               [limit = *limit](const RepoPool::Backend&, const std::string& repo) {
                                 return get_timeline(repo, limit);
                               });
  });
  registry.add_async("tm_get_event_detail", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(event_id, std::string, "eventId");
    KORVANE_ARG(before, std::string, "beforeHash");
    KORVANE_ARG(after, std::string, "afterHash");
    return off_main_on_backend(
        repo_pool(), *repo,
        [event_id = std::move(*event_id), before = std::move(*before), after = std::move(*after)](
            const RepoPool::Backend&, const std::string& repo) -> Answer {
          return event_detail_json(event_id, timeline::get_event_detail(repo, before, after));
        });
  });
  registry.add_async("tm_get_quick_undo", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(repo_pool(), *repo,
                               [](const RepoPool::Backend&, const std::string& repo) {
                                 return get_quick_undo(repo);
                               });
  });
}

}  // namespace korvane::app::commands
