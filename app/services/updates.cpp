/*
 * Answers the updater's check and install calls by running the self-update library on the network
 * pool and turning its results into JSON replies. A check that finds something stores the update
 * in a process-wide table and gives the page an id with a few descriptive fields. An install call
 * must bring such an id back, so a check has to come first. The same mutex-guarded object holds
 * the flag that admits one installation at a time.
 */
#include "app/services/updates.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/runtime.hpp"
#include "core/base/json_input.hpp"

namespace korvane::app::updates {

namespace {

using nlohmann::json;

// The updates that checks of this process found, by id; the page names the one it installs.
class Found {
 public:
  // Ids count up from 1 and the map is ordered by them, so begin() is the oldest entry: adding id
  // 9 drops id 1, and a later install naming 1 is refused.
  std::int64_t add(self_update::Update update) {
    std::lock_guard lock(mutex_);
    const std::int64_t id = ++last_id_;
    updates_.emplace(id, std::move(update));
    while (updates_.size() > kKept) updates_.erase(updates_.begin());
    return id;
  }
  // Hands out a copy, so an entry may be dropped from the table while its installation is still
  // running.
  std::optional<self_update::Update> get(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = updates_.find(id);
    if (it == updates_.end()) return std::nullopt;
    return it->second;
  }
  // One installation at a time: two renames over the same file would race.
  bool begin_install() {
    std::lock_guard lock(mutex_);
    if (installing_) return false;
    installing_ = true;
    return true;
  }
  // Only for a caller whose begin_install() returned true; a refused one would clear the flag of
  // the installation in progress.
  void end_install() {
    std::lock_guard lock(mutex_);
    installing_ = false;
  }

 private:
  static constexpr std::size_t kKept = 8;
  mutable std::mutex mutex_;
  std::int64_t last_id_ = 0;
  std::map<std::int64_t, self_update::Update> updates_;
  bool installing_ = false;
};

Found& found() {
  static auto* f = new Found;  // outlives every pool task
  return *f;
}

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

void refuse(const ReplyFn& reply, const std::string& text) {
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw and leave
  // the call unanswered.
  reply(false, json(text).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

void check(self_update::Settings settings, ReplyFn reply) {
  Runtime::instance().spawn_network([settings = std::move(settings), reply = std::move(reply)] {
    auto found_update = self_update::check(settings);
    // Two layers: the outer result tells failure, the inner one whether there is an update.
    // Finding none is a success and answers null.
    if (!found_update) return refuse(reply, found_update.error().message);
    if (!*found_update) return reply(true, "null");
    const self_update::Update& u = **found_update;
    const json value = {{"id", found().add(u)},
                        {"version", u.version},
                        {"currentVersion", settings.current_version},
                        {"notes", optional_text(u.notes)},
                        {"date", optional_text(u.date)}};
    reply(true, value.dump(-1, ' ', false, json::error_handler_t::replace));
  });
}

void download_and_install(self_update::Settings settings, const std::string& args_json,
                          EmitFn emit, ReplyFn reply) {
  const json args = json_input::parse_or_discarded(args_json);
  const auto it = args.is_object() ? args.find("id") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_number_integer()) {
    return refuse(reply, "updater:download_and_install needs the id of a found update");
  }
  const std::int64_t id = it->get<std::int64_t>();
  // Looked up before the task is queued, so an unknown id is refused at once and checks finishing
  // meanwhile cannot evict this one.
  auto update = found().get(id);
  if (!update) return refuse(reply, "No such update; check for updates again");
  Runtime::instance().spawn_network([settings = std::move(settings), update = std::move(*update),
                                     id, emit = std::move(emit), reply = std::move(reply)] {
    if (!found().begin_install()) return refuse(reply, "An update is already being installed");
    const auto on_progress = [&](const self_update::ProgressEvent& e) {
      json payload = {{"id", id}};
      switch (e.kind) {
        case self_update::ProgressEvent::Kind::Started:
          payload["event"] = "Started";
          payload["contentLength"] = e.length > 0 ? json(e.length) : json(nullptr);
          break;
        case self_update::ProgressEvent::Kind::Progress:
          payload["event"] = "Progress";
          payload["chunkLength"] = e.length;
          break;
        case self_update::ProgressEvent::Kind::Finished:
          payload["event"] = "Finished";
          break;
      }
      if (emit) emit(kProgressEvent, payload.dump());
    };
    auto installed = self_update::download_and_install(settings, update, on_progress);
    // Released before the result is examined, so a failed installation does not block another try.
    found().end_install();
    if (!installed) return refuse(reply, installed.error().message);
    reply(true, "null");
  });
}

}  // namespace korvane::app::updates
