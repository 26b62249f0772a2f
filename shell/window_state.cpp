#include "shell/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/json_input.hpp"

namespace korvane::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How much of a restored window's top strip must lie on one monitor, across and down, so
// that it can still be grabbed with the pointer.
constexpr int kMinVisible = 64;

std::optional<int> int_field(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < -1'000'000 || v > 1'000'000) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_field(const json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<WindowState> from_json(const json& o) {
  if (!o.is_object()) return std::nullopt;
  WindowState s;
  const auto w = int_field(o, "width");
  const auto h = int_field(o, "height");
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  s.width = *w;
  s.height = *h;
  s.x = int_field(o, "x");
  s.y = int_field(o, "y");
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = bool_field(o, "maximized", false);
  s.fullscreen = bool_field(o, "fullscreen", false);
  s.visible = bool_field(o, "visible", true);
  s.decorated = bool_field(o, "decorated", true);
  return s;
}

json to_json(const WindowState& s) {
  json o = {{"width", s.width},           {"height", s.height},   {"maximized", s.maximized},
            {"fullscreen", s.fullscreen}, {"visible", s.visible}, {"decorated", s.decorated}};
  if (s.x && s.y) {
    o["x"] = *s.x;
    o["y"] = *s.y;
  }
  return o;
}

json read_object(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::object();
  std::stringstream buf;
  buf << in.rdbuf();
  json doc = json_input::parse_or_discarded(buf.str());
  return doc.is_object() ? doc : json::object();
}

std::string os_failure(const char* what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(err) + " (os error " +
         std::to_string(err) + ")";
}

int overlap(int a_start, int a_len, int b_start, int b_len) {
  const long long lo = std::max<long long>(a_start, b_start);
  const long long hi = std::min<long long>(static_cast<long long>(a_start) + a_len,
                                           static_cast<long long>(b_start) + b_len);
  return hi > lo ? static_cast<int>(hi - lo) : 0;
}

}  // namespace

fs::path window_state_path() { return home_dir_or_tmp() / ".korvane" / ".window-state.json"; }

WindowStates load_window_states(const fs::path& file) {
  WindowStates out;
  const json doc = read_object(file);
  for (const auto& [label, value] : doc.items()) {
    if (auto s = from_json(value)) out.emplace(label, *s);
  }
  return out;
}

Expected<void, std::string> save_window_states(const fs::path& file, const WindowStates& states) {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return unexpected(os_failure("Failed to create", dir, ec.value()));
  }
  // Another window's process may save its own states at the same moment.
  const std::lock_guard lock(fs_atomic::StateFileLock::of(file));
  json doc = read_object(file);
  for (const auto& [label, state] : states) doc[label] = to_json(state);
  const std::string text = doc.dump(2);

  if (auto written = fs_atomic::replace_file(file, text, 0600); !written) {
    return unexpected(os_failure("Failed to write", file, written.error()));
  }
  return {};
}

RestorePlan plan_restore(const std::optional<WindowState>& saved, const WindowGeometry& geometry,
                         const std::vector<MonitorArea>& monitors,
                         const std::optional<MonitorArea>& work_area) {
  const auto fit = [&](int size, int room, int least) {
    if (room > 0) size = std::min(size, room);
    return std::max(size, least);
  };
  const int room_w = work_area ? work_area->width : 0;
  const int room_h = work_area ? work_area->height : 0;
  RestorePlan plan;
  plan.width = fit(geometry.width, room_w, geometry.min_width);
  plan.height = fit(geometry.height, room_h, geometry.min_height);
  if (!saved) return plan;

  plan.width = fit(saved->width, room_w, geometry.min_width);
  plan.height = fit(saved->height, room_h, geometry.min_height);
  plan.maximized = saved->maximized;
  plan.fullscreen = saved->fullscreen;
  plan.decorated = saved->decorated;
  plan.show = saved->visible;
  if (saved->x && saved->y) {
    const bool reachable = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorArea& m) {
      const int strip = std::min(kMinVisible, plan.height);
      return overlap(*saved->x, plan.width, m.x, m.width) >= std::min(kMinVisible, plan.width) &&
             *saved->y >= m.y &&
             static_cast<long long>(*saved->y) + strip <= static_cast<long long>(m.y) + m.height;
    });
    if (reachable) {
      plan.x = saved->x;
      plan.y = saved->y;
    }
  }
  return plan;
}

}  // namespace korvane::shell
