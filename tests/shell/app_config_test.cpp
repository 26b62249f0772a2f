// The fixed application configuration: which window may call which shell facility, the
// content security policy, the URL-opening pattern, and the values the shell is built from.

#include "shell/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/assets.hpp"

namespace korvane::shell::app_config {
namespace {
namespace app_config_test {

// Strict ordering is checked between neighbours only, which is enough because it carries over to
// the whole table. Two equal rows fail too, since neither comparison holds for them, and a table
// of one row or none passes without a comparison.
TEST(WindowPermissions, TableIsSortedAndHasNoDuplicates) {
  // The lookup is a binary search over (facility, operation).
  const auto table = permissions();
  for (std::size_t i = 1; i < table.size(); ++i) {
    const auto& a = table[i - 1];
    const auto& b = table[i];
    EXPECT_TRUE(a.facility < b.facility || (a.facility == b.facility && a.operation < b.operation))
        << a.facility << ":" << a.operation << " before " << b.facility << ":" << b.operation;
  }
}

TEST(WindowPermissions, GrantsFollowTheSplitBetweenTheTwoWindows) {
  // `local` tells whether the calling page is one of the app's own; with it false, even a call
  // that the window otherwise holds is refused.
  struct Case {
    std::string_view window, call;
    bool local, granted;
  };
  const Case cases[] = {
      // What the main window relies on.
      {"main", "window:maximize", true, true},
      {"main", "window:unmaximize", true, true},
      {"main", "window:set_focus", true, true},
      {"main", "webview:create_window", true, true},
      {"main", "webview:set_zoom", true, true},
      {"main", "dialog:open", true, true},
      {"main", "url:open", true, true},
      {"main", "updater:download_and_install", true, true},
      {"main", "process:restart", true, true},
      {"main", "os:locale", true, true},
      {"main", "window_state:save", true, true},
      {"main", "app:launch_paths", true, true},
      // The merge editor closes itself and talks over events; nothing more.
      {"merge-editor", "window:close", true, true},
      {"merge-editor", "event:emit", true, true},
      {"merge-editor", "event:emit_to", true, true},
      {"merge-editor", "event:listen", true, true},
      {"merge-editor", "window:start_dragging", true, true},
      {"merge-editor", "window:toggle_maximize", true, true},
      {"merge-editor", "window:maximize", true, false},
      {"merge-editor", "window:create", true, false},
      {"merge-editor", "webview:create_window", true, false},
      {"merge-editor", "dialog:open", true, false},
      {"merge-editor", "url:open", true, false},
      {"merge-editor", "updater:check", true, false},
      {"merge-editor", "process:exit", true, false},
      {"merge-editor", "app:launch_paths", true, false},  // tabs open in the main window
      {"merge-editor", "os:arch", true, false},
      // Remote pages, unknown windows and unknown calls get nothing.
      {"main", "window:close", false, false},
      {"merge-editor", "event:emit", false, false},
      {"settings", "window:close", true, false},
      {"", "window:close", true, false},
      {"main", "window:explode", true, false},
      {"main", "windows:close", true, false},
      {"main", "window:close:now", true, false},
      {"main", "window:", true, false},
      {"main", ":close", true, false},
      // The program's own commands are not facility calls at all.
      {"main", "webview_ping", true, false},
  };
  // The expectations above are written out by hand, so a row that gets the wrong grant in the
  // table fails here even though the lookup itself works.
  for (const Case& c : cases) {
    EXPECT_EQ(is_granted(c.window, c.call, c.local), c.granted)
        << c.window << " " << c.call << (c.local ? "" : " (remote page)");
  }
}

// The expected answers come from the table itself, so this finds errors in the lookup, such as a
// row the search cannot reach, but not a row with the wrong grant. The hand-written cases in the
// test before it cover that side.
TEST(WindowPermissions, MergeEditorHoldsExactlyTheGrantsOfBothWindows) {
  for (const Permission& p : permissions()) {
    const std::string call = std::string(p.facility) + ":" + std::string(p.operation);
    EXPECT_TRUE(is_granted("main", call, true)) << call;
    EXPECT_EQ(is_granted("merge-editor", call, true), p.grant == Grant::BothWindows) << call;
  }
}

// A facility call needs text on both sides of the colon. Names without a colon, such as
// "get_commit_log", belong to the program's own commands.
TEST(WindowPermissions, OnlyColonNamesAreFacilityCalls) {
  EXPECT_TRUE(is_facility_call("window:close"));
  EXPECT_FALSE(is_facility_call("get_commit_log"));
  EXPECT_FALSE(is_facility_call(":close"));
  EXPECT_FALSE(is_facility_call("window:"));
}

TEST(ContentSecurityPolicy, ProductionPolicyListsEveryDirectiveInOrder) {
  // The comparison covers the whole string, so a changed source, order or separator fails. The
  // literals are joined without anything between them, which is why each piece but the last ends
  // in its own blank.
  EXPECT_EQ(content_security_policy(PolicyMode::Production),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost blob: data:; font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost http://localhost:1420 "
            "ws://localhost:1420 https://github.com https://api.github.com "
            "https://www.orvell-guild.com https://ping.orvell-guild.com");
}

TEST(ContentSecurityPolicy, DevelopmentDiffersOnlyByInlineScripts) {
  std::string dev = content_security_policy(PolicyMode::Development);
  const std::string prod = content_security_policy(PolicyMode::Production);
  EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline';"), std::string::npos) << dev;
  // The first match is the one in script-src, because style-src comes later. The erased length
  // leaves out the semicolon, so "script-src 'self' 'unsafe-inline';" becomes "script-src
  // 'self';". If script-src lacked the source, the one in style-src would be cut instead and the
  // comparison below would fail.
  dev.erase(dev.find(" 'unsafe-inline';"), std::string(" 'unsafe-inline'").size());
  EXPECT_EQ(dev, prod);
  // Searching without the quotes also matches longer names that contain this one. The development
  // policy was just shown to equal this one apart from the erased source, so the result holds for
  // both modes.
  EXPECT_EQ(prod.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(prod.find("wasm-unsafe-eval"), std::string::npos);
}

TEST(ContentSecurityPolicy, ExtraScriptSourcesJoinScriptSrcOnly) {
  const std::string extras[] = {"'sha256-abc='", "'nonce-xyz'"};
  const std::string policy = content_security_policy(PolicyMode::Production, extras);
  // Both neighbouring directives are part of the searched text, which pins the extras to the end
  // of script-src, in the order they were passed.
  EXPECT_NE(policy.find("; script-src 'self' 'sha256-abc=' 'nonce-xyz'; style-src"),
            std::string::npos)
      << policy;
  std::string without = policy;
  // Cutting both extras out in one piece must give back the plain production policy, which proves
  // that no other directive picked them up.
  without.erase(without.find(" 'sha256-abc='"), std::string(" 'sha256-abc=' 'nonce-xyz'").size());
  EXPECT_EQ(without, content_security_policy(PolicyMode::Production));
}

TEST(UrlOpening, OpensOnlyWholeHttpAndHttpsAddresses) {
  struct Case {
    std::string_view url;
    bool opened;
  };
  const Case cases[] = {
      {"https://github.com/orvell-guild/korvane", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", false},
      {"tel:+123", false},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)//https://x", false},
      {" https://example.org", false},
      {"HTTPS://EXAMPLE.ORG", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_may_be_opened(c.url), c.opened) << c.url;
}

// Collects six bits per character and emits a byte whenever eight are there. For "RWQ=", R (17)
// and W (22) give 12 bits, of which the upper eight are 69, 'E'; Q (16) brings the four left over
// to ten, giving 100, 'd'. The padding ends the loop and the last two bits are dropped. A
// character outside the alphabet, line breaks included, returns a marker text that fails the
// checks of the callers.
std::string decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=') break;
    else return "<not base64>";
    // Old bits run off the top of the unsigned value, which is harmless: at most 13 of the lowest
    // bits are still needed at this point.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

TEST(FacilitySettings, UpdaterKeyIsOneLineOfBase64OverAMinisignPublicKey) {
  const std::string_view key = facility_settings().updater_public_key;
  EXPECT_EQ(key.size(), 152u);
  const std::string file = decode_base64(key);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  const auto newline = file.find('\n');
  // The line below cuts from this position, so the test must stop here when there is none. A
  // missing second newline is fine, because substr then takes the rest of the text.
  ASSERT_NE(newline, std::string::npos);
  // The key line: Base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key.
  const std::string key_line = file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1);
  // The second decoding works on the inner line alone. The size check also catches the decoder's
  // marker text, which is much shorter than 42 bytes.
  const std::string raw = decode_base64(key_line);
  EXPECT_EQ(raw.size(), 42u);
  EXPECT_TRUE(raw.starts_with("Ed"));
  EXPECT_TRUE(facility_settings().updater_endpoint.ends_with("/api/download/korvane?action=updater"));
}

TEST(MainWindow, StartsHiddenAtItsSizeWithAnOverlayTitleBar) {
  const WindowDefinition& w = main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.title_bar, TitleBarStyle::Overlay);
  EXPECT_FALSE(w.drag_drop_handled_by_shell);
}

TEST(WindowIcon, IsTheLogoTileWithTransparentCorners) {
  const auto& icon = default_window_icon_rgba();
  // Pixels are stored row by row with four bytes each, in the order red, green, blue, alpha, so
  // offset 3 is the alpha value.
  auto alpha = [&](int x, int y) { return icon[(y * kWindowIconSize + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 3), 255);
  EXPECT_EQ(alpha(3, 16), 255);
  // The stem of the glyph is white, the tile beside it orange.
  const std::size_t stem = (20 * kWindowIconSize + 10) * 4;
  // Blue tells the two colours apart: it is high in white and low in orange.
  EXPECT_GT(icon[stem + 2], 240);
  const std::size_t tile = (28 * kWindowIconSize + 4) * 4;
  EXPECT_GT(icon[tile], icon[tile + 2] + 100);
}

// The hash is made up and the table has no entries, so the policy is shown to depend on the hashes
// handed over and not on any script being present.
TEST(AppContext, CarriesThePolicyOfItsAssetTable) {
  const std::string_view hashes[] = {"'sha256-Zm9v'"};
  const AssetTable assets({}, hashes);
  const AppContext context = build_app_context(assets);
  EXPECT_EQ(context.page_policy, assets.page_policy());
  EXPECT_NE(context.page_policy.find("script-src 'self' 'sha256-Zm9v';"), std::string::npos);
  EXPECT_EQ(context.identity->version, "0.38.0");
  // Addresses are compared, not contents: the context points at the shared window definition and
  // at the caller's asset table, so that table has to outlive the context.
  EXPECT_EQ(context.main_window, &main_window());
  EXPECT_EQ(context.assets, &assets);
}

}  // namespace app_config_test
}  // namespace
}  // namespace korvane::shell::app_config
