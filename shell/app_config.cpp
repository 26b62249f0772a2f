/*
 * Holds the shell's settings as compile-time constants and hands them out by reference, pointer or
 * span, so one set of data serves every caller. Three things are worked out by code instead: the
 * content security policy text, the window icon, which is sampled from geometry and kept after the
 * first request, and the answer to whether a window may make a facility call, found by binary
 * search in the permission table. build_app_context gathers the lot, taking the page policy from
 * the asset table, which calls back into content_security_policy here with its script hashes.
 */
#include "shell/app_config.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include "core/platform/service_urls.hpp"
#include "shell/assets.hpp"

namespace korvane::shell::app_config {
namespace {

// Every value comes from the member initialisers of Identity, so a new version is entered in the
// header, where the text and the three numbers are separate fields that must agree.
constexpr Identity kIdentity{};

// Fields not named here keep the defaults of WindowDefinition, such as resizable = true.
// Designated initialisers must follow the order in which the struct declares its members.
constexpr WindowDefinition kMainWindow{
    .label = kMainWindowLabel,
    .url = "index.html",
    .title = "Korvane",
    .width = 1200,
    .height = 800,
    .min_width = 900,
    .min_height = 600,
    .visible = false,
    .center = false,
    .title_bar = TitleBarStyle::Overlay,
    .hidden_title = true,
    .drag_drop_handled_by_shell = false,
};

constexpr std::string_view kMakerOrigin = "https://www.orvell-guild.com";
constexpr std::string_view kUsagePingOrigin = service_urls::kUsagePingOrigin;

constexpr FacilitySettings kFacilities{
    .url_open_pattern = "https?://.+",
    .updater_endpoint = "https://www.orvell-guild.com/api/download/korvane?action=updater",
    .updater_public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODZDOUJEQUQyN0IxNTU3QQpSV1I2VmJFbnJi"
        "M0poa0ZwVGJMeTRLampHQTdpeGFhdUozZEwwN2ErRUFUNVFtRElyNjVsRTAxRAo=",
};

constexpr std::string_view kBundleIcons[] = {
    "icons/32x32.png",  "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.icns", "icons/icon.ico",  "icons/icon.png",
};

// B lets both the main and the merge editor window make the call, M the main window alone;
// is_granted turns these into the answer.
constexpr auto B = Grant::BothWindows;
constexpr auto M = Grant::MainOnly;

// Sorted by (facility, operation) so a lookup is a binary search; a test keeps it sorted.
constexpr Permission kPermissions[] = {
    {"app", "add_listener", B},
    {"app", "bundle_type", B},
    {"app", "identifier", B},
    // The repositories named on the command line, opened in tabs by the main window only.
    {"app", "launch_paths", M},
    {"app", "name", B},
    {"app", "remove_listener", B},
    {"app", "shell_version", B},
    {"app", "version", B},
    {"dialog", "ask", M},
    {"dialog", "confirm", M},
    {"dialog", "message", M},
    {"dialog", "open", M},
    {"dialog", "save", M},
    {"event", "emit", B},
    {"event", "emit_to", B},
    {"event", "listen", B},
    {"event", "unlisten", B},
    {"image", "from_bytes", B},
    {"image", "from_path", B},
    {"image", "new", B},
    {"image", "rgba", B},
    {"image", "size", B},
    {"menu", "append", B},
    {"menu", "create_default", B},
    {"menu", "get", B},
    {"menu", "insert", B},
    {"menu", "is_checked", B},
    {"menu", "is_enabled", B},
    {"menu", "items", B},
    {"menu", "new", B},
    {"menu", "popup", B},
    {"menu", "prepend", B},
    {"menu", "remove", B},
    {"menu", "remove_at", B},
    {"menu", "set_accelerator", B},
    {"menu", "set_as_app_menu", B},
    {"menu", "set_as_help_menu", B},
    {"menu", "set_as_window_list_menu", B},
    {"menu", "set_as_window_menu", B},
    {"menu", "set_checked", B},
    {"menu", "set_enabled", B},
    {"menu", "set_icon", B},
    {"menu", "set_text", B},
    {"menu", "text", B},
    {"os", "arch", M},
    {"os", "exe_extension", M},
    {"os", "family", M},
    {"os", "locale", M},
    {"os", "platform", M},
    {"os", "type", M},
    {"os", "version", M},
    {"path", "basename", B},
    {"path", "dirname", B},
    {"path", "extname", B},
    {"path", "is_absolute", B},
    {"path", "join", B},
    {"path", "normalize", B},
    {"path", "resolve", B},
    {"path", "resolve_directory", B},
    {"process", "exit", M},
    {"process", "restart", M},
    {"resources", "close", B},
    {"tray", "get_by_id", B},
    {"tray", "new", B},
    {"tray", "remove_by_id", B},
    {"tray", "set_icon", B},
    {"tray", "set_icon_as_template", B},
    {"tray", "set_menu", B},
    {"tray", "set_show_menu_on_left_click", B},
    {"tray", "set_temp_dir_path", B},
    {"tray", "set_title", B},
    {"tray", "set_tooltip", B},
    {"tray", "set_visible", B},
    {"updater", "check", M},
    {"updater", "download", M},
    {"updater", "download_and_install", M},
    {"updater", "install", M},
    {"url", "open", M},
    {"webview", "create_window", M},
    {"webview", "list", B},
    {"webview", "position", B},
    {"webview", "set_zoom", M},
    {"webview", "size", B},
    {"webview", "toggle_devtools", B},
    {"window", "available_monitors", B},
    {"window", "close", B},
    // Where the window buttons sit over the page's top strip (the page leaves them room).
    {"window", "controls", B},
    {"window", "create", M},
    {"window", "current_monitor", B},
    {"window", "cursor_position", B},
    {"window", "inner_position", B},
    {"window", "inner_size", B},
    {"window", "is_always_on_top", B},
    {"window", "is_closable", B},
    {"window", "is_decorated", B},
    {"window", "is_enabled", B},
    {"window", "is_focused", B},
    {"window", "is_fullscreen", B},
    {"window", "is_maximizable", B},
    {"window", "is_maximized", B},
    {"window", "is_minimizable", B},
    {"window", "is_minimized", B},
    {"window", "is_resizable", B},
    {"window", "is_visible", B},
    {"window", "list", B},
    {"window", "maximize", M},
    {"window", "monitor_from_point", B},
    {"window", "outer_position", B},
    {"window", "outer_size", B},
    {"window", "primary_monitor", B},
    {"window", "scale_factor", B},
    {"window", "set_focus", M},
    {"window", "start_dragging", B},
    {"window", "theme", B},
    {"window", "title", B},
    {"window", "toggle_maximize", B},
    {"window", "unmaximize", M},
    {"window_state", "filename", M},
    {"window_state", "restore", M},
    {"window_state", "save", M},
};

// Orders by facility first and by operation only within one facility. The grant takes no part,
// which lets is_granted search with a key whose grant is a mere filler.
bool permission_less(const Permission& a, const Permission& b) {
  return a.facility != b.facility ? a.facility < b.facility : a.operation < b.operation;
}

// ---- the default window icon: the logo drawn at 32 x 32 ------------------------------------
// Geometry in the logo's 64-unit square: a rounded orange tile with a white stem, an arm
// curving up to a node and a leg down to a node.

struct Vec {
  double x, y;
};

// Projects p onto the line through a and b, then clamps t to 0..1 so that points beyond an end
// measure to that end, which gives strokes round caps. For p (21,10) and the segment
// (21,14)-(21,50), t is -144/1296, clamped to 0, and the distance is 4. The len2 test avoids
// dividing by zero when both ends coincide.
double segment_distance(Vec p, Vec a, Vec b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

bool inside_tile(Vec p) {
  constexpr double size = 64, r = 15;
  if (p.x < 0 || p.y < 0 || p.x > size || p.y > size) return false;
  // The nearest point of the inner square 15..49 serves as the centre of a circle of radius 15, so
  // only the corners are cut. (2,2) is measured from (15,15): 169 + 169 = 338 exceeds 225, so it
  // is outside, while (5,5) gives 200 and is inside.
  const double cx = std::clamp(p.x, r, size - r), cy = std::clamp(p.y, r, size - r);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
}

bool on_glyph(Vec p) {
  constexpr double half_stroke = 2.75;
  if (segment_distance(p, {21, 14}, {21, 50}) <= half_stroke) return true;
  if (segment_distance(p, {29.5, 34.5}, {41, 46}) <= half_stroke) return true;
  // The arm: a cubic curve from (21,38) through (21,27), (29,21) to (41,19), as segments.
  Vec prev{21, 38};
  // Starts at 1 because prev already holds the curve's point for t = 0. Each step tests the chord
  // from the previous point, and as neighbouring chords share an end, their round caps leave no
  // gaps at the joins.
  for (int i = 1; i <= 24; ++i) {
    const double t = i / 24.0, u = 1 - t;
    const Vec cur{u * u * u * 21 + 3 * u * u * t * 21 + 3 * u * t * t * 29 + t * t * t * 41,
                  u * u * u * 38 + 3 * u * u * t * 27 + 3 * u * t * t * 21 + t * t * t * 19};
    if (segment_distance(p, prev, cur) <= half_stroke) return true;
    prev = cur;
  }
  // The two nodes are discs of radius 6, compared as squares (36) to spare a root. The arm ends at
  // (41,19) and the leg at (41,46), both inside their discs, so strokes and nodes join up.
  for (Vec c : {Vec{43.5, 18.5}, Vec{43.5, 47.5}}) {
    if ((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= 36) return true;
  }
  return false;
}

// Takes 4 x 4 samples per pixel to smooth the edges. The array length is written out as 32 * 32 *
// 4, here and in the header, so a change of kWindowIconSize has to change those types as well, or
// the index below leaves the array.
std::array<std::uint8_t, 32 * 32 * 4> draw_window_icon() {
  std::array<std::uint8_t, 32 * 32 * 4> px{};
  constexpr int kSamples = 4;
  constexpr double kScale = 64.0 / kWindowIconSize;
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid inside the pixel, scaled by 2 into logo
          // units: the first pixel is sampled at 0.25, 0.75, 1.25 and 1.75 on both axes.
          const Vec p{(x + (sx + 0.5) / kSamples) * kScale, (y + (sy + 0.5) / kSamples) * kScale};
          if (!inside_tile(p)) continue;
          a += 1;
          if (on_glyph(p)) {
            r += 255, g += 255, b += 255;
          } else {
            // The tile's gradient from (8,4) #F7A462 to (56,60) #E06F24.
            const double t = std::clamp(((p.x - 8) * 48 + (p.y - 4) * 56) / (48.0 * 48 + 56.0 * 56),
                                        0.0, 1.0);
            // Halfway along the gradient, at (32,32), t is (24 * 48 + 28 * 56) / 5440 = 0.5, and
            // red adds 247 - 23 * 0.5 = 235.5.
            r += 0xF7 + (0xE0 - 0xF7) * t;
            g += 0xA4 + (0x6F - 0xA4) * t;
            b += 0x62 + (0x24 - 0x62) * t;
          }
        }
      }
      const std::size_t i = (static_cast<std::size_t>(y) * kWindowIconSize + x) * 4;
      // Colour is averaged over the covered samples only, so edge pixels keep the full tile colour
      // and fade through alpha alone: 8 of 16 samples give lround(127.5) = 128. A pixel without
      // any covered sample would divide by zero here; it stays transparent black from the
      // initialiser.
      if (a > 0) {
        px[i] = static_cast<std::uint8_t>(std::lround(r / a));
        px[i + 1] = static_cast<std::uint8_t>(std::lround(g / a));
        px[i + 2] = static_cast<std::uint8_t>(std::lround(b / a));
        px[i + 3] = static_cast<std::uint8_t>(std::lround(255 * a / (kSamples * kSamples)));
      }
    }
  }
  return px;
}

}  // namespace

// These accessors refer to constants with static storage, so what they return stays valid for the
// whole run and may be kept.
const Identity& identity() noexcept { return kIdentity; }
const WindowDefinition& main_window() noexcept { return kMainWindow; }
const FacilitySettings& facility_settings() noexcept { return kFacilities; }
std::span<const std::string_view> bundle_icons() noexcept { return kBundleIcons; }
std::span<const Permission> permissions() noexcept { return kPermissions; }

std::string content_security_policy(PolicyMode mode,
                                    std::span<const std::string> extra_script_sources) {
  std::string script_src = "'self'";
  // Browsers ignore 'unsafe-inline' once the same directive carries a hash or a nonce, so extra
  // sources passed in this mode switch inline scripts off again unless they match.
  if (mode == PolicyMode::Development) script_src += " 'unsafe-inline'";
  // Sources go in exactly as given, so hashes and nonces must arrive with their single quotes.
  for (const std::string& source : extra_script_sources) script_src += " " + source;

  // connect-src: 'self' is browser mode's IPC channel (same-origin POST /ipc and the event
  // stream); the desktop shell's channel is its message handler, which the policy does not
  // govern. Then the development server, GitHub, and the maker's site and usage ping.
  std::string policy;
  policy += "default-src 'self'";
  policy += "; script-src " + script_src;
  policy += "; style-src 'self' 'unsafe-inline'";
  policy += "; img-src 'self' asset: http://asset.localhost blob: data:";
  policy += "; font-src 'self' data:";
  policy += "; connect-src 'self' ipc: http://ipc.localhost http://localhost:1420 ws://localhost:1420";
  // Continues connect-src, hence the leading blank instead of "; ". The trailing blank and the one
  // added below keep the two appended origins from running together.
  policy += " https://github.com https://api.github.com ";
  policy += kMakerOrigin;
  policy += " ";
  policy += kUsagePingOrigin;
  return policy;
}

bool url_may_be_opened(std::string_view url) {
  static const std::regex pattern(std::string(kFacilities.url_open_pattern));
  return std::regex_match(url.begin(), url.end(), pattern);
}

const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon_rgba() {
  static const std::array<std::uint8_t, 32 * 32 * 4> icon = draw_window_icon();
  return icon;
}

bool is_facility_call(std::string_view command) noexcept {
  const auto colon = command.find(':');
  // Wants text on both sides of the first colon: "app:name" passes, ":name" and "app:" do not.
  // Later colons count as part of the operation.
  return colon != std::string_view::npos && colon > 0 && colon + 1 < command.size();
}

bool is_granted(std::string_view window_label, std::string_view command, bool local_page) noexcept {
  if (!local_page || !is_facility_call(command)) return false;
  const bool main = window_label == kMainWindowLabel;
  // Labels are checked before the table, so a window that is neither of the two gets nothing, even
  // for operations granted to both.
  if (!main && window_label != kMergeEditorLabel) return false;
  const auto colon = command.find(':');
  const Permission key{command.substr(0, colon), command.substr(colon + 1), Grant::BothWindows};
  const auto it = std::lower_bound(std::begin(kPermissions), std::end(kPermissions), key,
                                   permission_less);
  // lower_bound yields the first entry not less than the key, which for an unknown name is merely
  // its neighbour or the end, so both parts are compared before the grant is read.
  if (it == std::end(kPermissions) || it->facility != key.facility ||
      it->operation != key.operation) {
    return false;
  }
  return it->grant == Grant::BothWindows || main;
}

// The context owns only its policy string; the rest points at constants, the cached icon and
// `assets`, which therefore has to outlive it.
AppContext build_app_context(const AssetTable& assets) {
  return AppContext{
      .identity = &kIdentity,
      .main_window = &kMainWindow,
      .page_policy = assets.page_policy(),
      .facilities = &kFacilities,
      .bundle_icons = kBundleIcons,
      .window_icon = &default_window_icon_rgba(),
      .permissions = kPermissions,
      .assets = &assets,
  };
}

}  // namespace korvane::shell::app_config
