// The parts of the desktop shell that decide without a display: which addresses count as the
// app's own pages, what the page receives as replies and events, where the window buttons go.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "shell/desktop.hpp"
#include "shell/facilities.hpp"
#include "shell/ipc_bridge.hpp"
#include "shell/scheme.hpp"

namespace korvane::shell {
namespace {
namespace desktop_bridge_test {
using nlohmann::json;

TEST(AppScheme, OnlyPagesOfTheAppOriginCountAsOurs) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"korvane://app/index.html", true},
      {"korvane://app/index.html?window=merge", true},
      {"korvane://app/", true},
      {"korvane://app/assets/index-1a2b.js#x", true},
      {"korvane://app", false},  // no path: WebKit always sends one
      {"korvane://application/index.html", false},
      {"korvane://app.example.com/index.html", false},
      {"korvane://app@evil/index.html", false},
      {"korvane://app:80/index.html", false},
      {"KORVANE://app/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
      {"file:///korvane://app/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

TEST(AppScheme, ReadsTheOneDecodedPathOfALocalFileAddress) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  // The path "/local-file" must match exactly, and there must be one `path` parameter; two are
  // refused because it would be unclear which one counts. Other parameters and the fragment are
  // ignored, and a broken escape such as "%ZZ" rejects the whole address.
  const Case cases[] = {
      {"korvane://app/local-file?path=%2Fr%2Fimg%2Flogo.png", "/r/img/logo.png"},
      // encodeURIComponent's forms: a blank, a plus, an ampersand, an equals sign, non-ASCII.
      {"korvane://app/local-file?path=%2Fr%2Fa%20b%2Bc%26d%3De%C3%A9.png", "/r/a b+c&d=e\xC3\xA9.png"},
      {"korvane://app/local-file?path=/r/plain.png", "/r/plain.png"},
      {"korvane://app/local-file?x=1&path=%2Fr%2Fa.png#frag", "/r/a.png"},
      {"korvane://app/local-file?path=%2Fa.png&path=%2Fb.png", std::nullopt},
      {"korvane://app/local-file?file=%2Fr%2Fa.png", std::nullopt},
      {"korvane://app/local-file", std::nullopt},
      {"korvane://app/local-file/x?path=%2Fr%2Fa.png", std::nullopt},
      {"korvane://app/index.html?path=%2Fr%2Fa.png", std::nullopt},
      {"korvane://other/local-file?path=%2Fr%2Fa.png", std::nullopt},
      {"https://app/local-file?path=%2Fr%2Fa.png", std::nullopt},
      {"korvane://app/local-file?path=%2Fr%2Fbad%ZZ.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(local_file_path(c.uri), c.path) << c.uri;
}

TEST(PageBridge, RepliesCarryTheIdAndEitherTheValueOrTheError) {
  // Replies are compared after parsing, so key order and spacing are free. The id comes back with
  // the type it had, here a number and below a string or null.
  EXPECT_EQ(json::parse(reply_json(7, true, R"({"a":[1,2]})")),
            json({{"id", 7}, {"ok", true}, {"value", {{"a", {1, 2}}}}}));
  // The third argument is finished JSON text, which is why an error message arrives with its own
  // quotes. An empty text becomes null.
  EXPECT_EQ(json::parse(reply_json("call-1", false, R"("Command x not found")")),
            json({{"id", "call-1"}, {"ok", false}, {"error", "Command x not found"}}));
  // A command without a result, and a page that sent no id.
  EXPECT_EQ(json::parse(reply_json(nullptr, true, "")),
            json({{"id", nullptr}, {"ok", true}, {"value", nullptr}}));
}

// The typeof test comes first, so an event sent before the page has set up its handler does
// nothing instead of raising an error.
TEST(PageBridge, EventScriptsCallTheDispatchFunctionOnlyWhenThePageDefinedIt) {
  EXPECT_EQ(event_script("menu:fetch", "null"),
            "typeof window.__korvane_dispatch===\"function\"&&"
            "window.__korvane_dispatch({\"event\":\"menu:fetch\",\"payload\":null});");
  EXPECT_NE(event_script("x", "").find("\"payload\":null"), std::string::npos);
}

TEST(PageBridge, AnEventNameCannotBreakOutOfTheScript) {
  // The name holds a quote, a closing parenthesis, a line break and an end tag; pasted in
  // unescaped, it would end the string and run as code.
  const std::string script = event_script("a\"});alert(1);//\n</script>", R"({"k":"v"})");
  const std::string prefix =
      "typeof window.__korvane_dispatch===\"function\"&&window.__korvane_dispatch(";
  // These two checks must stop the test on failure, since the cut below relies on the prefix
  // length and on the two closing characters.
  ASSERT_EQ(script.rfind(prefix, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // Between the parentheses stands exactly one JSON object holding the name unchanged.
  const json message = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(message, json({{"event", "a\"});alert(1);//\n</script>"}, {"payload", {{"k", "v"}}}}));
}

// The colon separates left from right, blanks are trimmed, and names other than the three buttons
// are dropped before the sides are compared. In "close:minimize,maximize" the right side wins by
// two to one, and the close button on the left is not shown at all. With no button on either side
// the answer is "none".
TEST(WindowButtons, TheDecorationLayoutDecidesTheSideAndTheButtons) {
  struct Case {
    const char* layout;
    const char* side;
    std::vector<std::string> buttons;
  } cases[] = {
      {"appmenu:minimize,maximize,close", "right", {"minimize", "maximize", "close"}},
      {"appmenu:close", "right", {"close"}},  // the GNOME default
      {"close,minimize,maximize:", "left", {"close", "minimize", "maximize"}},
      {"close,maximize", "left", {"close", "maximize"}},  // no colon: all on the left
      {"icon,menu:", "none", {}},
      {"", "none", {}},
      {" close , minimize :spacer", "left", {"close", "minimize"}},
      {"close:minimize,maximize", "right", {"minimize", "maximize"}},  // the larger group wins
      {"close:maximize", "right", {"maximize"}},                       // a tie goes right
  };
  for (const Case& c : cases) {
    const ButtonLayout layout = parse_decoration_layout(c.layout);
    EXPECT_EQ(layout.side, c.side) << c.layout;
    EXPECT_EQ(layout.buttons, c.buttons) << c.layout;
  }
}

// Everything from the first dot or at sign is cut and the underscore becomes a hyphen, so
// "pt_BR.utf8@x" gives "pt-BR". "C" and "POSIX" name no language and give an empty tag, also with
// an encoding attached, as in "C.UTF-8".
TEST(OsInformation, PosixLocalesBecomeLanguageTags) {
  struct Case {
    const char* posix;
    const char* tag;
  } cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"de_DE@euro", "de-DE"},
      {"pt_BR.utf8@x", "pt-BR"},
      {"fr", "fr"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bcp47_from_posix_locale(c.posix), c.tag) << c.posix;
}

TEST(ShellFacilities, TheMergeEditorGetsWindowAndEventCallsButNoDialogsUrlsOrProcessControl) {
  for (const char* call : {"window:close", "window:start_dragging", "window:toggle_maximize",
                           "window:controls", "event:emit", "event:emit_to"}) {
    EXPECT_TRUE(facility_granted("merge-editor", call)) << call;
    EXPECT_TRUE(facility_granted("main", call)) << call;
  }
  // Each call refused to the merge editor is also checked for the main window, so a misspelled or
  // removed name cannot pass as a correct refusal.
  for (const char* call : {"dialog:open", "url:open", "process:restart", "process:exit",
                           "window:create", "window:maximize", "webview:set_zoom", "os:locale"}) {
    EXPECT_FALSE(facility_granted("merge-editor", call)) << call;
    EXPECT_TRUE(facility_granted("main", call)) << call;
  }
  // A window label that is not known gets nothing, not even a call that both known windows hold.
  EXPECT_FALSE(facility_granted("stranger", "window:close"));
  EXPECT_TRUE(is_facility("window:close"));
  EXPECT_FALSE(is_facility("get_commit_log"));
}

}  // namespace desktop_bridge_test
}  // namespace
}  // namespace korvane::shell
