#pragma once
// The saved geometry of each window, keyed by window label, in ~/.korvane/.window-state.json.
// The desktop shell reads it when it creates a window (which starts hidden and is shown by the
// restore step) and writes it when a window closes and when the application exits. Nothing in
// here knows GTK: the shell measures its windows and monitors and hands plain numbers over.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace korvane::shell {

struct WindowState {
  int width = 0;  // the size the window has when neither maximized nor full screen
  int height = 0;
  // Top-left corner of that normal size; absent where the display server hides positions.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;

  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// ~/.korvane/.window-state.json (HOME as core::home_dir_or_tmp gives it).
std::filesystem::path window_state_path();

// Reads the file; a missing, unreadable or unparsable file reads as no state, and an entry
// with a missing or non-positive size is skipped.
WindowStates load_window_states(const std::filesystem::path& file);

// Writes `states` over the entries of the same labels, keeping the other labels' entries
// (a window that is closed at exit keeps what it saved when it closed). The file is written
// to a temporary file in the same directory and renamed over the old one, so a crash never
// leaves half a file. Error: a message naming the path and the system's reason.
Expected<void, std::string> save_window_states(const std::filesystem::path& file,
                                               const WindowStates& states);

// What the window is when nothing was saved, and the least it may be.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the restore step does to a freshly created (hidden) window.
struct RestorePlan {
  int width = 0;
  int height = 0;
  std::optional<int> x;  // both present or both absent
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool show = true;
};

// A saved position is used only when enough of the window would lie on one of `monitors`
// to be grabbed again (a monitor that was unplugged since must not swallow the window);
// without any monitor information the position is left to the system. Nothing saved: the
// default size, shown. `work_area` is the part of the screen the window opens on that panels
// leave free: the size (default or saved) is made to fit it, so a small screen never gets a
// window whose edges it cannot reach. Sizes never go below the minimum.
RestorePlan plan_restore(const std::optional<WindowState>& saved, const WindowGeometry& geometry,
                         const std::vector<MonitorArea>& monitors,
                         const std::optional<MonitorArea>& work_area = std::nullopt);

}  // namespace korvane::shell
