#pragma once
// The fixed configuration the desktop shell is built from: the application's identity, the
// one window the shell creates by itself, the content security policy of the pages, the
// settings of the URL-opening and self-update facilities, the icons, and which shell
// facilities each window may call. Nothing here is read at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::shell {

class AssetTable;

namespace app_config {

struct Identity {
  std::string_view product_name = "Korvane";
  std::string_view version = "0.38.0";
  int version_major = 0;
  int version_minor = 38;
  int version_patch = 0;
  std::string_view identifier = "com.orvell-guild.korvane";
  std::string_view authors = "Orvell Guild";
  std::string_view description = "Korvane Git GUI";
  std::string_view package_name = "korvane-app";
};

enum class TitleBarStyle { Visible, Overlay };

struct WindowDefinition {
  std::string_view label;
  std::string_view url;  // page path inside the embedded assets
  std::string_view title;
  int width = 0, height = 0;          // initial inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool visible = true;                // false: shown by the window-state restore
  bool center = false;
  TitleBarStyle title_bar = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool drag_drop_handled_by_shell = true;  // false: the page gets drag and drop itself
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, all_workspaces = false;
  bool content_protected = false;
  bool zoom_hotkeys = false, private_browsing = false;
};

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMergeEditorLabel = "merge-editor";
// Where the page comes from while the UI is developed on its own (`npm run dev`).
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

const Identity& identity() noexcept;
const WindowDefinition& main_window() noexcept;

enum class PolicyMode { Production, Development };

// The base content security policy: directives joined by "; ", sources by single blanks.
// `extra_script_sources` (hash sources, nonces) are appended to `script-src`.
std::string content_security_policy(PolicyMode mode,
                                    std::span<const std::string> extra_script_sources = {});

struct FacilitySettings {
  std::string_view url_open_pattern = "https?://.+";
  std::string_view updater_endpoint;
  std::string_view updater_public_key;  // Base64 of the minisign public-key file, one line
};
const FacilitySettings& facility_settings() noexcept;

// Whether the URL-opening facility may hand `url` to the default browser: the whole URL
// must match the pattern.
bool url_may_be_opened(std::string_view url);

// Bundle icons, in their order, and the default window icon (32 x 32, 8-bit RGBA, rows
// top to bottom).
std::span<const std::string_view> bundle_icons() noexcept;
inline constexpr int kWindowIconSize = 32;
const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon_rgba();

// ---- window permissions --------------------------------------------------------------
// A page calls a shell facility with a command named "<facility>:<operation>" (for
// example "window:start_dragging"); the shell answers those itself, after checking them
// here. The program's own commands (no colon) are not subject to these grants.

enum class Grant { BothWindows, MainOnly };

struct Permission {
  std::string_view facility;
  std::string_view operation;
  Grant grant;
};

std::span<const Permission> permissions() noexcept;

// True for a name of the "<facility>:<operation>" form.
bool is_facility_call(std::string_view command) noexcept;

// Whether the window labelled `window_label` may make the facility call `command`. Only
// local pages (served from the embedded assets) get anything; an unknown window, facility
// or operation gets nothing.
bool is_granted(std::string_view window_label, std::string_view command, bool local_page) noexcept;

// ---- the application context -----------------------------------------------------------

struct AppContext {
  const Identity* identity;
  const WindowDefinition* main_window;
  std::string page_policy;  // production policy with the script hashes of `assets`
  const FacilitySettings* facilities;
  std::span<const std::string_view> bundle_icons;
  const std::array<std::uint8_t, 32 * 32 * 4>* window_icon;
  std::span<const Permission> permissions;
  const AssetTable* assets;
};

// Assembles the context the shell is built from, over the given asset table.
AppContext build_app_context(const AssetTable& assets);

}  // namespace app_config
}  // namespace korvane::shell
