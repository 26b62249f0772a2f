#pragma once
// The time machine's own event log: timemachine.jsonl in the repository's data directory
// (~/.korvane/repos/...), one compact JSON object per line, oldest first. The program's
// multi-step operations (restores, stack changes) append one event each; the timeline shows
// them beside the reflog.
//
// An event is a JSON object built by its writer, `ts` (stack::chrono_now_iso()) and `op`
// included, plus the writer's own fields; record_event adds nothing to it. Keys are stored
// in ascending order, compactly, on one line.
//
// Older versions kept the log in the work tree as .korvane/timemachine.jsonl; the first
// read or write moves it, unless git tracks it: a tracked copy is never moved or changed,
// and is not read. That copy is content of a clone and may be anything, so only a
// regular file in a real directory is moved, and the log is never opened through a
// symbolic link. Events are never dropped by the move: when both copies exist, the older
// copy's lines are appended to the data directory's log before the older file goes.
//
// Appends from threads and from other processes never tear or lose a line: each append
// holds an advisory lock on the file while it writes its whole line, and starts on a fresh
// line when an earlier writer left the file without a final line feed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::timemachine {

inline constexpr std::string_view kEventLogFileName = "timemachine.jsonl";

// The log's path in the data directory, after moving a work-tree copy there. Never fails;
// creates the data directory only when there is something to move.
std::filesystem::path supplementary_log_path(std::string_view repo_path);

// Appends `event` as one line. Fails with "Failed to create data dir: {}", "Failed to open
// event log: {}" or "Failed to write event: {}" (file failures, the system's error text in
// place of {}), or "JSON serialization error: {}" (Parse); nothing is written on a failure
// before the write. Writers ignore the failure: an event that cannot be kept never fails an
// operation.
Expected<void, ServiceError> record_event(std::string_view repo_path,
                                          const nlohmann::json& event);

// Every readable event, oldest first. Blank, whitespace-only, CRLF-ended, non-UTF-8 and
// unparsable lines are skipped one by one; a missing or unreadable file reads as no events.
// Each event gains `id` "korvane-{op}-{ts}" when it has none and `source` "korvane" when it
// has none; the file is never changed.
std::vector<nlohmann::json> read_log_events(std::string_view repo_path);

// As read_log_events, but only the newest `max` events (still oldest first), read from the
// end of the file: the cost follows `max`, not the length of the log.
std::vector<nlohmann::json> read_recent_log_events(std::string_view repo_path,
                                                   std::size_t max);

// When an event happened, in Unix seconds, from its `ts` ("2025-01-31T09:15:02Z"); none
// when `ts` is missing, "unknown" or any other text.
std::optional<std::int64_t> event_time(const nlohmann::json& event);

}  // namespace korvane::timemachine
