/*
 * Checks the menu table, the events sent when an item is chosen, and the two commands that change
 * check marks and enabled flags. A command goes from Registry::dispatch to its handler, which
 * updates the remembered state and tells the installed ShellControl; recording doubles stand in
 * for the native shell and the event sink. That state and the installed pointers are shared by the
 * whole process, so tests reset the state and take the pointers out again before the objects
 * behind them die.
 */
#include "app/services/menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"

namespace korvane::app {
namespace {
namespace menu_test {

using nlohmann::json;

// Keeps event names and payloads in the order they were sent. The lock covers emit alone; the
// tests read the list without it, after the activating calls have returned.
class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload_json);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

class RecordingShell : public ShellControl {
 public:
  void set_menu_item_checked(const std::string& id, bool checked) override {
    checked_calls.emplace_back(id, checked);
  }
  void set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled) override {
    enabled_calls.emplace_back(ids, enabled);
  }
  // Runs the function at once, so whatever a command hands to the main thread is recorded before
  // dispatch returns and can be checked right after it.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void reload_webview(const std::string&) override {}
  std::vector<std::pair<std::string, bool>> checked_calls;
  std::vector<std::pair<std::vector<std::string>, bool>> enabled_calls;
};

// Each test gets a fresh Registry and RecordingShell, but the menu state behind the commands
// outlives them and has to be reset by hand.
class MenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_menu_state();
    register_menu_commands(commands);
  }
  void TearDown() override {
    // The shell is a member of this fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    install_shell(nullptr, nullptr);
    reset_menu_state();
  }
  // Sync commands answer before dispatch returns; the answer is read right away.
  std::pair<bool, std::string> call(const std::string& command, const std::string& payload) {
    std::optional<std::pair<bool, std::string>> answer;
    Invocation inv;
    inv.command = command;
    inv.payload_json = payload;
    // The lambda holds a reference to a local variable, so a reply that came after this method had
    // returned would write to a dead object. That is why the answer must be there when dispatch
    // comes back.
    inv.reply = [&](bool ok, std::string value) { answer.emplace(ok, std::move(value)); };
    EXPECT_TRUE(commands.dispatch(std::move(inv)));
    EXPECT_TRUE(answer.has_value()) << "not answered before dispatch returned";
    // A missing answer turns into a failed result with a text of its own, so the caller's
    // comparison fails too and no empty optional is read.
    return answer.value_or(std::pair<bool, std::string>{false, "<none>"});
  }
  Registry commands;
  RecordingShell shell_control;
};

// Lists the direct entries only, without going into nested ones. Entries with an empty id, such as
// separators and predefined entries, are left out.
std::vector<std::string> ids_of(const MenuEntry& submenu) {
  std::vector<std::string> ids;
  for (const auto& e : submenu.entries) {
    if (!e.id.empty()) ids.push_back(e.id);
  }
  return ids;
}

// Walks depth first and puts a parent before its children. The pointers refer to the entries
// passed in, so those must outlive the list and must not be moved.
void collect(const std::vector<MenuEntry>& entries, std::vector<const MenuEntry*>& out) {
  for (const auto& e : entries) {
    out.push_back(&e);
    collect(e.entries, out);
  }
}

std::vector<const MenuEntry*> all_entries() {
  std::vector<const MenuEntry*> out;
  collect(menu_model().submenus, out);
  return out;
}

TEST(MenuModel, HoldsTheEightSubmenusWithTheirItemsInOrder) {
  // Separators and predefined entries are not in these lists, because ids_of drops entries without
  // an id. A new item must be added here at its exact place.
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"Korvane", {"about", "check-updates", "settings"}},
      {"File",
       {"open-repo", "quick-switcher", "clone-repo", "clone-url", "create-remote-repo",
        "create-local-repo", "new-workspace", "close-tab", "open-terminal", "open-finder"}},
      {"Edit", {"quick-undo", "find-in-files"}},
      {"View",
       {"command-palette", "view-dashboard", "view-log", "view-stack", "view-radar",
        "view-time-machine", "toggle-commit-bar", "toggle-bottom-panel", "theme-toggle",
        "zoom-in", "zoom-out", "zoom-reset", "refresh", "refresh-all"}},
      {"Repository",
       {"fetch", "pull", "quick-push", "push-dialog", "commit", "commit-push", "amend-commit",
        "ai-commit-message", "stage-all", "unstage-all", "discard-all", "new-branch",
        "merge-branch", "rebase-branch", "branch-cleanup", "stash", "stash-apply", "stash-drop",
        "create-tag", "cherry-pick", "revert-commit", "reset-to-commit", "release"}},
      {"GitHub",
       {"github-area", "github-overview", "github-issues", "github-prs", "github-actions",
        "github-releases", "github-billing", "github-settings", "view-on-github"}},
      {"Window", {"prev-tab", "next-tab"}},
      {"Help", {"keyboard-shortcuts", "report-issue"}},
  };
  const auto& bar = menu_model();
  // Stops the test on a different count, since the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(bar.submenus.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(bar.submenus[i].kind, MenuEntryKind::Submenu);
    EXPECT_EQ(bar.submenus[i].label, want[i].first);
    EXPECT_EQ(ids_of(bar.submenus[i]), want[i].second);
  }
}

TEST(MenuModel, GivesEveryIdOnceAndEveryAcceleratorToOneEntryOnly) {
  std::set<std::string> ids;
  std::map<std::string, std::string> gtk_keys;
  for (const MenuEntry* e : all_entries()) {
    if (!e->id.empty()) {
      // Commands and activation find an entry by its id alone, so a second entry with the same id
      // could not be told apart from the first.
      EXPECT_TRUE(ids.insert(e->id).second) << "duplicate id " << e->id;
    }
    // Items and check items need an id because the page addresses them by it. Submenus, separators
    // and predefined entries must have none, or ids_of would list them as items.
    if (e->kind == MenuEntryKind::Item || e->kind == MenuEntryKind::Check) {
      EXPECT_FALSE(e->id.empty()) << e->label;
    } else {
      EXPECT_TRUE(e->id.empty()) << e->label;
    }
    // Entries without a shortcut are skipped, as they would all clash on the empty string. On a
    // real clash emplace keeps the first entry, so the message names both holders.
    if (!e->gtk_accelerator.empty()) {
      const auto [at, fresh] = gtk_keys.emplace(e->gtk_accelerator, e->display_label());
      EXPECT_TRUE(fresh) << e->gtk_accelerator << " on both " << at->second << " and "
                         << e->display_label();
    }
    // The ellipsis is one character everywhere.
    EXPECT_EQ(e->label.find("..."), std::string::npos) << e->label;
    EXPECT_TRUE(e->enabled) << e->label;
  }
  // The sum of the lists in the order test: 3 + 10 + 2 + 14 + 23 + 9 + 2 + 2 = 65. Adding an item
  // changes both places.
  EXPECT_EQ(ids.size(), 65u);
}

// Compares single entries field by field. The shortcut is held in two spellings that must agree:
// "CmdOrCtrl+Shift+[" goes with "<Control><Shift>bracketleft", so modifiers stand in angle
// brackets, letters are lower case and punctuation goes by its key name.
TEST(MenuModel, CarriesLabelsAcceleratorsAndInitialCheckMarks) {
  struct Row {
    const char* id;
    const char* label;
    // What display_label() returns. It differs from the label where an ampersand is escaped:
    // "Commit && Push" is shown as "Commit & Push".
    const char* shown;
    const char* accelerator;
    const char* gtk;
  };
  const Row rows[] = {
      {"about", "About Korvane", "About Korvane", "", ""},
      {"check-updates", "Check for Updates\u2026", "Check for Updates\u2026", "", ""},
      {"settings", "Settings\u2026", "Settings\u2026", "CmdOrCtrl+,", "<Control>comma"},
      {"open-repo", "Add Existing Repository\u2026", "Add Existing Repository\u2026",
       "CmdOrCtrl+T", "<Control>t"},
      {"clone-repo", "Clone from GitHub\u2026", "Clone from GitHub\u2026", "CmdOrCtrl+Shift+O",
       "<Control><Shift>o"},
      {"find-in-files", "Find in Files\u2026", "Find in Files\u2026", "Alt+Shift+F",
       "<Alt><Shift>f"},
      {"quick-undo", "Undo Last Step\u2026", "Undo Last Step\u2026", "CmdOrCtrl+Alt+Z",
       "<Control><Alt>z"},
      {"fetch", "Fetch", "Fetch", "CmdOrCtrl+Shift+F", "<Control><Shift>f"},
      {"push-dialog", "Push\u2026", "Push\u2026", "CmdOrCtrl+Shift+P", "<Control><Shift>p"},
      {"commit-push", "Commit && Push", "Commit & Push", "", ""},
      {"amend-commit", "Amend Last Commit", "Amend Last Commit", "Alt+Shift+A", "<Alt><Shift>a"},
      {"zoom-in", "Zoom In", "Zoom In", "CmdOrCtrl+=", "<Control>equal"},
      {"zoom-out", "Zoom Out", "Zoom Out", "CmdOrCtrl+-", "<Control>minus"},
      {"zoom-reset", "Actual Size", "Actual Size", "CmdOrCtrl+0", "<Control>0"},
      {"prev-tab", "Previous Tab", "Previous Tab", "CmdOrCtrl+Shift+[",
       "<Control><Shift>bracketleft"},
      {"next-tab", "Next Tab", "Next Tab", "CmdOrCtrl+Shift+]", "<Control><Shift>bracketright"},
      {"keyboard-shortcuts", "Keyboard Shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/",
       "<Control>slash"},
      {"toggle-commit-bar", "Commit Bar", "Commit Bar", "CmdOrCtrl+Shift+C", "<Control><Shift>c"},
      {"github-settings", "Settings", "Settings", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    const MenuEntry* e = menu_model().find(row.id);
    // Ends the test at an unknown id, because the lines below read through the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->label, row.label);
    EXPECT_EQ(e->display_label(), row.shown);
    EXPECT_EQ(e->accelerator, row.accelerator);
    EXPECT_EQ(e->gtk_accelerator, row.gtk);
  }
  // The two check items start out differently, the commit bar unchecked and the bottom panel
  // checked, so a reset cannot simply clear every mark. An id that is not in the menu gives a null
  // pointer.
  EXPECT_EQ(menu_model().find("toggle-commit-bar")->kind, MenuEntryKind::Check);
  EXPECT_FALSE(menu_model().find("toggle-commit-bar")->checked);
  EXPECT_EQ(menu_model().find("toggle-bottom-panel")->kind, MenuEntryKind::Check);
  EXPECT_TRUE(menu_model().find("toggle-bottom-panel")->checked);
  EXPECT_EQ(menu_model().find("nowhere"), nullptr);
}

TEST(MenuModel, PutsThePlatformEntriesWhereTheyBelong) {
  // Picks out the predefined entries with their role and shown label, in menu order. They have no
  // id, so the id lists of the order test say nothing about them.
  const auto roles = [](const MenuEntry& submenu) {
    std::vector<std::pair<MenuRole, std::string>> out;
    for (const auto& e : submenu.entries) {
      if (e.kind == MenuEntryKind::Predefined) out.emplace_back(e.role, e.display_label());
    }
    return out;
  };
  // The submenus are reached by position: 0 is the application menu, 2 is Edit, 4 is Repository
  // and 6 is Window. Inserting a submenu before one of them shifts these numbers.
  const auto& bar = menu_model().submenus;
  using R = std::vector<std::pair<MenuRole, std::string>>;
  EXPECT_EQ(roles(bar[0]), (R{{MenuRole::Hide, "Hide Korvane"},
                              {MenuRole::HideOthers, "Hide Others"},
                              {MenuRole::ShowAll, "Show All"},
                              {MenuRole::Quit, "Quit Korvane"}}));
  EXPECT_EQ(roles(bar[2]), (R{{MenuRole::Undo, "Undo"},
                              {MenuRole::Redo, "Redo"},
                              {MenuRole::Cut, "Cut"},
                              {MenuRole::Copy, "Copy"},
                              {MenuRole::Paste, "Paste"},
                              {MenuRole::SelectAll, "Select All"}}));
  EXPECT_EQ(roles(bar[6]), (R{{MenuRole::Minimize, "Minimize"},
                              {MenuRole::Maximize, "Maximize"},
                              {MenuRole::FullScreen, "Full Screen"},
                              {MenuRole::CloseWindow, "Close Window"}}));
  // Separators as the tables give them: the application menu has three, Edit two.
  const auto separators = [](const MenuEntry& submenu) {
    return std::count_if(submenu.entries.begin(), submenu.entries.end(),
                         [](const MenuEntry& e) { return e.kind == MenuEntryKind::Separator; });
  };
  EXPECT_EQ(separators(bar[0]), 3);
  EXPECT_EQ(separators(bar[2]), 2);
  EXPECT_EQ(separators(bar[4]), 7);
  // Three items, four predefined entries and three separators make ten, so the application menu
  // holds no entry of another kind.
  EXPECT_EQ(bar[0].entries.size(), 10u);
}

TEST(MenuEvents, SendsOneEventPerChosenItemWithANullPayload) {
  RecordingSink sink;
  install_shell(nullptr, &sink);
  // The first two items have event names of their own. The other rows send "menu:" followed by the
  // id, as "fetch" gives "menu:fetch".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"about", "show-about"},
      {"check-updates", "check-for-updates"},
      {"settings", "menu:settings"},
      {"open-repo", "menu:open-repo"},
      {"toggle-commit-bar", "menu:toggle-commit-bar"},
      {"fetch", "menu:fetch"},
      {"find-in-files", "menu:find-in-files"},
  };
  for (const auto& [id, event] : rows) on_menu_activated(id);
  // The sink is a local variable, so it is taken out before the first ASSERT, which could leave
  // the test early with a dangling pointer installed.
  install_shell(nullptr, nullptr);
  ASSERT_EQ(sink.events.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(sink.events[i].first, rows[i].second);
    // The payload is the JSON text null, not an empty string, so the receiver can parse it.
    EXPECT_EQ(sink.events[i].second, "null");
  }
  on_menu_activated("about");  // no sink: nothing happens, nothing fails
  EXPECT_EQ(sink.events.size(), rows.size());
}

TEST_F(MenuCommands, SetsTheCheckMarkOfCheckItemsOnly) {
  install_shell(&shell_control, nullptr);
  EXPECT_EQ(call("set_menu_item_checked", R"({"id":"toggle-bottom-panel","checked":false})"),
            (std::pair<bool, std::string>{true, "null"}));
  EXPECT_FALSE(menu_item_checked("toggle-bottom-panel"));
  // "refresh" is a plain item and "nowhere" is unknown. Both requests still succeed with null, but
  // neither reaches the shell, so one call is recorded in the end.
  EXPECT_EQ(call("set_menu_item_checked", R"({"id":"refresh","checked":true})").second, "null");
  EXPECT_EQ(call("set_menu_item_checked", R"({"id":"nowhere","checked":true})").second, "null");
  EXPECT_EQ(shell_control.checked_calls,
            (std::vector<std::pair<std::string, bool>>{{"toggle-bottom-panel", false}}));
  EXPECT_FALSE(menu_item_checked("refresh"));
}

TEST_F(MenuCommands, EnablesAndDisablesTheKnownItemsAndSkipsTheRest) {
  install_shell(&shell_control, nullptr);
  // The unknown id is dropped and the two known ones reach the shell together, in one call and in
  // the order given.
  EXPECT_EQ(call("set_menu_items_enabled", R"({"ids":["commit","commit-push","nowhere"],"enabled":false})"),
            (std::pair<bool, std::string>{true, "null"}));
  EXPECT_FALSE(menu_item_enabled("commit"));
  EXPECT_FALSE(menu_item_enabled("commit-push"));
  EXPECT_TRUE(menu_item_enabled("amend-commit"));
  // An empty list succeeds without a call to the shell, which is why the check below still finds a
  // single entry. It runs before the next command adds another.
  EXPECT_EQ(call("set_menu_items_enabled", R"({"ids":[],"enabled":false})").second, "null");
  using Calls = std::vector<std::pair<std::vector<std::string>, bool>>;
  EXPECT_EQ(shell_control.enabled_calls, (Calls{{{"commit", "commit-push"}, false}}));
  call("set_menu_items_enabled", R"({"ids":["commit"],"enabled":true})");
  EXPECT_TRUE(menu_item_enabled("commit"));
}

TEST_F(MenuCommands, RefusesIncompleteRequestsWithoutTouchingTheMenu) {
  install_shell(&shell_control, nullptr);
  struct Row {
    const char* command;
    const char* payload;
    const char* answer;
  };
  // Covers a missing key and a value of the wrong type for both commands. A single string in place
  // of ids is refused and not taken as a list of one, and "yes" is not turned into a boolean.
  const Row rows[] = {
      {"set_menu_items_enabled", R"({"ids":["commit"]})",
       "invalid args `enabled` for command `set_menu_items_enabled`: command "
       "set_menu_items_enabled missing required key enabled"},
      {"set_menu_items_enabled", R"({"ids":"commit","enabled":false})",
       "invalid args `ids` for command `set_menu_items_enabled`: invalid type: string "
       "\"commit\", expected a sequence"},
      {"set_menu_item_checked", R"({"id":"toggle-commit-bar","checked":"yes"})",
       "invalid args `checked` for command `set_menu_item_checked`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"set_menu_item_checked", R"({"checked":true})",
       "invalid args `id` for command `set_menu_item_checked`: command set_menu_item_checked "
       "missing required key id"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    // The expected text is built with dump() because the message itself contains quotes that need
    // escaping. The json object sorts its keys, which puts code before message.
    EXPECT_EQ(call(row.command, row.payload),
              (std::pair<bool, std::string>{false, json{{"code", "INTERNAL"}, {"message", row.answer}}.dump()}));
  }
  // The second row names a real item and the third a real check item, so a handler that acted
  // before it had checked all its arguments would show up here.
  EXPECT_TRUE(shell_control.checked_calls.empty());
  EXPECT_TRUE(shell_control.enabled_calls.empty());
  EXPECT_TRUE(menu_item_enabled("commit"));
  EXPECT_FALSE(menu_item_checked("toggle-commit-bar"));
}

TEST_F(MenuCommands, KeepTheStateWithoutANativeMenuAndResetToTheInitialFlags) {
  // Browser mode: no shell installed, the commands still answer and remember.
  EXPECT_EQ(call("set_menu_item_checked", R"({"id":"toggle-commit-bar","checked":true})").second,
            "null");
  EXPECT_EQ(call("set_menu_items_enabled", R"({"ids":["fetch"],"enabled":false})").second, "null");
  // The queries read the remembered state, which changes even though there is no shell to tell.
  EXPECT_TRUE(menu_item_checked("toggle-commit-bar"));
  EXPECT_FALSE(menu_item_enabled("fetch"));
  // A reset brings back each item's own initial flag: the commit bar loses its mark, the bottom
  // panel keeps its own and "fetch" is enabled again.
  reset_menu_state();
  EXPECT_FALSE(menu_item_checked("toggle-commit-bar"));
  EXPECT_TRUE(menu_item_checked("toggle-bottom-panel"));
  EXPECT_TRUE(menu_item_enabled("fetch"));
}

}  // namespace menu_test
}  // namespace
}  // namespace korvane::app
