#include "app/commands/history/commit_stats.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "core/base/debug.hpp"
#include "core/history/commit_stats.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;
namespace cs = commit_stats;

constexpr std::uint32_t kDefaultDays = 90;
constexpr std::chrono::seconds kLifetime{300};
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The request itself is the key: a text key joined with "," and ":" would let the paths
// ["a,b"] and ["a", "b"] (or a ":" in a path or author) share an answer.
struct Key {
  std::vector<std::string> paths;
  std::uint32_t days = 0;
  std::string author;
  bool lines = true;
  auto operator<=>(const Key&) const = default;
};

// Answers for 300 seconds, whatever happened in the repositories meanwhile. Locked only for
// a lookup or a store, never while repositories are read: two identical requests at once
// both compute and the later store wins.
class AnswerCache {
 public:
  explicit AnswerCache(Clock now) : now_(std::move(now)) {}

  std::optional<json> lookup(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || now_() - it->second.first >= kLifetime) return std::nullopt;
    return it->second.second;
  }

  void store(Key key, const json& answer) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::move(key), std::make_pair(now_(), answer));
  }

 private:
  Clock now_;
  std::mutex mutex_;
  std::map<Key, std::pair<std::chrono::steady_clock::time_point, json>> entries_;
};

// Each repository's git runs go on a worker of their own, at most one worker per core:
// more would only make the git processes wait for each other.
std::size_t worker_limit() { return std::max(2u, std::thread::hardware_concurrency()); }

std::vector<cs::RepoStats> collect_all(const std::vector<std::string>& paths,
                                       const cs::Window& window, const std::string& author,
                                       bool lines) {
  std::vector<std::optional<cs::RepoStats>> slots(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      try {
        slots[i] = cs::collect_repo_stats(paths[i], window, author, lines);
      } catch (const std::exception& e) {
        // Left out of every figure; the other repositories still answer.
        debug::debug_log("stats", "collecting a repository failed",
                         {{"repo", paths[i]}, {"error", e.what()}});
      } catch (...) {
        debug::debug_log("stats", "collecting a repository failed", {{"repo", paths[i]}});
      }
    }
  };
  // The calling thread is one of the workers; every worker runs `work` to the end.
  const std::size_t workers = std::min(paths.size(), worker_limit());
  parallel_for(workers, workers, [&](std::size_t) { work(); });
  std::vector<cs::RepoStats> records;
  records.reserve(paths.size());
  for (auto& slot : slots) {
    if (slot) records.push_back(std::move(*slot));
  }
  return records;
}

json count_rows(const std::vector<cs::CountRow>& rows, const char* key, const char* count) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(json{{key, r.key}, {count, r.count}});
  return out;
}

std::string hour_label(std::size_t hour) {
  return std::string(1, static_cast<char>('0' + hour / 10)) +
         static_cast<char>('0' + hour % 10) + ":00";
}

json dashboard_json(const cs::Dashboard& d) {
  json weekdays = json::array();
  for (std::size_t i = 0; i < 7; ++i) {
    weekdays.push_back(json{{"commits", d.by_day_of_week[i]}, {"day", kWeekdays[i]}});
  }
  json hours = json::array();
  json grid = json::array();
  for (std::size_t h = 0; h < 24; ++h) {
    const std::string label = hour_label(h);
    hours.push_back(json{{"commits", d.by_hour[h]}, {"hour", label}});
    for (std::size_t i = 0; i < 7; ++i) {
      grid.push_back(json{{"day", kWeekdays[i]}, {"hour", label}, {"value", d.by_hour_dow[h][i]}});
    }
  }
  json lines = json::array();
  for (const auto& r : d.lines_by_author) {
    lines.push_back(json{{"added", r.added}, {"author", r.author}, {"deleted", r.deleted}});
  }
  json releases = json::array();
  for (const auto& r : d.releases) {
    releases.push_back(json{{"date", r.date}, {"repo", r.repo}, {"tag", r.tag}});
  }
  return json{{"activeDays", d.by_date.size()},
              {"avgPerDay", d.avg_per_day},
              {"byAuthor", count_rows(d.by_author, "author", "commits")},
              {"byBranch", count_rows(d.by_branch, "branch", "commits")},
              {"byDate", count_rows(d.by_date, "day", "value")},
              {"byDayOfWeek", std::move(weekdays)},
              {"byHour", std::move(hours)},
              {"byHourDow", std::move(grid)},
              {"byRepo", count_rows(d.by_repo, "repo", "commits")},
              {"currentStreak", d.current_streak},
              {"linesByAuthor", std::move(lines)},
              {"longestStreak", d.longest_streak},
              {"releases", std::move(releases)},
              {"releasesByMonth", count_rows(d.releases_by_month, "month", "releases")},
              {"total", d.total},
              {"totalDays", d.total_days},
              {"totalReleases", d.releases.size()}};
}

}  // namespace

void register_commit_stats_commands(Registry& registry) {
  register_commit_stats_commands(registry, [] { return std::chrono::steady_clock::now(); });
}

void register_commit_stats_commands(Registry& registry, Clock now, WallClock wall) {
  auto cache = std::make_shared<AnswerCache>(std::move(now));
  registry.add_async("get_commit_stats", [cache, wall = std::move(wall)](
                                             const Args& args) -> CommandResult {
    KORVANE_ARG(paths, std::vector<std::string>, "repoPaths");
    auto days = args.optional<std::uint32_t>("days");
    if (!days) return unexpected(days.error());
    auto author = args.optional<std::string>("author");
    if (!author) return unexpected(author.error());
    // false: every figure but the changed lines (`linesByAuthor` empty), for a first screen
    // that does not wait for a diff of every commit.
    auto lines = args.optional<bool>("lines");
    if (!lines) return unexpected(lines.error());
    Key key{std::move(*paths), days->value_or(kDefaultDays), author->value_or(""), lines->value_or(true)};
    return off_main_cmd([cache, wall, key = std::move(key)]() -> Expected<json, CommandError> {
      if (auto cached = cache->lookup(key)) return std::move(*cached);
      // One "now" for the window and for today, so the last day counted is today.
      const auto at = wall();
      const auto records =
          collect_all(key.paths, cs::last_days(at, key.days), key.author, key.lines);
      json answer = dashboard_json(cs::merge(records, key.days, cs::local_day(at)));
      cache->store(key, answer);
      return answer;
    });
  });
}

}  // namespace korvane::app::commands
