#pragma once
// An event sink that keeps what the commands emitted, for a test to read back in order.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/ipc.hpp"

namespace korvane::testing {

class EventRecorder : public app::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, nlohmann::json::parse(payload_json));
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace korvane::testing
