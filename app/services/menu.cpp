/*
 * Holds the menu bar as a tree of entries that is built once and then only read, and keeps the
 * changeable ticked and enabled flags apart from it, in maps keyed by entry id. The maps are
 * filled from the tree on the first flag access, and a mutex guards them. The setters change a
 * flag in the maps first, then release the mutex and pass the change to the shell if there is one.
 * Activating an entry changes no flag; it is turned into an event. Accelerators are written in a
 * portable notation and translated to GTK's while the tree is built.
 */
#include "app/services/menu.hpp"

#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
  MenuEntry e;
  e.kind = MenuEntryKind::Item;
  e.id = std::move(id);
  e.label = std::move(label);
  // Must come before the next line, which moves the accelerator string away and would leave
  // nothing reliable to translate. Without an accelerator both forms are empty.
  e.gtk_accelerator = gtk_accelerator_for(accelerator);
  e.accelerator = std::move(accelerator);
  return e;
}

// Goes through item so that both accelerator forms are filled in the same way. The tick given here
// is only the starting value: fill_initial copies it into the state, and later changes happen
// there.
MenuEntry check(std::string id, std::string label, std::string accelerator, bool checked) {
  MenuEntry e = item(std::move(id), std::move(label), std::move(accelerator));
  e.kind = MenuEntryKind::Check;
  e.checked = checked;
  return e;
}

// Linux defaults for the predefined entries. Ctrl+W stays with "Close Tab", and hiding an
// application has no common Linux key, so those roles get none.
const char* default_gtk_accelerator(MenuRole role) {
  // These strings are already in GTK notation and do not pass through gtk_accelerator_for.
  // Maximize and CloseWindow also reach the default branch and get no key.
  switch (role) {
    case MenuRole::Quit: return "<Control>q";
    case MenuRole::Undo: return "<Control>z";
    case MenuRole::Redo: return "<Control><Shift>z";
    case MenuRole::Cut: return "<Control>x";
    case MenuRole::Copy: return "<Control>c";
    case MenuRole::Paste: return "<Control>v";
    case MenuRole::SelectAll: return "<Control>a";
    case MenuRole::Minimize: return "<Control>m";
    case MenuRole::FullScreen: return "F11";
    default: return "";
  }
}

// Sets a role instead of an id, and fill_initial keeps no flags for this kind, so the flag
// functions do not reach such an entry. With the label left out, display_label takes the text from
// default_label.
MenuEntry predefined(MenuRole role, std::string label = {}) {
  MenuEntry e;
  e.kind = MenuEntryKind::Predefined;
  e.role = role;
  e.label = std::move(label);
  e.gtk_accelerator = default_gtk_accelerator(role);
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntryKind::Separator;
  return e;
}

// Sets no id, so a submenu has no flags of its own. Entries can nest to any depth, which is why
// find_in and fill_initial call themselves on the children.
MenuEntry submenu(std::string label, std::vector<MenuEntry> entries) {
  MenuEntry e;
  e.kind = MenuEntryKind::Submenu;
  e.label = std::move(label);
  e.entries = std::move(entries);
  return e;
}

// An id must be unique in the whole tree: the flag maps are keyed by it alone, and find_in stops
// at the first match. It also becomes part of the event name in on_menu_activated, so renaming one
// here renames its event. In labels a doubled ampersand stands for a single visible one.
MenuBar build_model() {
  MenuBar bar;
  bar.submenus = {
      submenu("Korvane",
              {
                  item("about", "About Korvane"),
                  item("check-updates", "Check for Updates\u2026"),
                  separator(),
                  item("settings", "Settings\u2026", "CmdOrCtrl+,"),
                  separator(),
                  predefined(MenuRole::Hide, "Hide Korvane"),
                  predefined(MenuRole::HideOthers, "Hide Others"),
                  predefined(MenuRole::ShowAll, "Show All"),
                  separator(),
                  predefined(MenuRole::Quit, "Quit Korvane"),
              }),
      submenu("File",
              {
                  item("open-repo", "Add Existing Repository\u2026", "CmdOrCtrl+T"),
                  item("quick-switcher", "Quick Switcher\u2026", "CmdOrCtrl+O"),
                  separator(),
                  item("clone-repo", "Clone from GitHub\u2026", "CmdOrCtrl+Shift+O"),
                  item("clone-url", "Clone from URL\u2026"),
                  item("create-remote-repo", "Create Remote Repository\u2026"),
                  item("create-local-repo", "Create Local Repository\u2026"),
                  separator(),
                  item("new-workspace", "New Workspace\u2026"),
                  separator(),
                  item("close-tab", "Close Tab", "CmdOrCtrl+W"),
                  separator(),
                  item("open-terminal", "Open in Terminal"),
                  item("open-finder", "Open in File Manager"),
              }),
      submenu("Edit",
              {
                  predefined(MenuRole::Undo),
                  predefined(MenuRole::Redo),
                  // The repository's last step, not the text field's: a GTK menu label is set
                  // once, so the step itself is named in the preview the item opens. Ctrl+Z
                  // and Ctrl+Shift+Z stay with the text fields.
                  item("quick-undo", "Undo Last Step\u2026", "CmdOrCtrl+Alt+Z"),
                  separator(),
                  predefined(MenuRole::Cut),
                  predefined(MenuRole::Copy),
                  predefined(MenuRole::Paste),
                  predefined(MenuRole::SelectAll),
                  separator(),
                  item("find-in-files", "Find in Files\u2026", "Alt+Shift+F"),
              }),
      submenu("View",
              {
                  item("command-palette", "Command Palette\u2026", "CmdOrCtrl+K"),
                  separator(),
                  item("view-dashboard", "Dashboard"),
                  item("view-log", "Commit Log", "CmdOrCtrl+Shift+E"),
                  item("view-stack", "Stacks", "CmdOrCtrl+Shift+S"),
                  item("view-radar", "Conflict Radar", "CmdOrCtrl+D"),
                  item("view-time-machine", "Time Machine", "CmdOrCtrl+Shift+T"),
                  separator(),
                  check("toggle-commit-bar", "Commit Bar", "CmdOrCtrl+Shift+C", false),
                  check("toggle-bottom-panel", "Bottom Panel", "CmdOrCtrl+Shift+L", true),
                  separator(),
                  item("theme-toggle", "Toggle Dark Mode"),
                  separator(),
                  item("zoom-in", "Zoom In", "CmdOrCtrl+="),
                  item("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
                  item("zoom-reset", "Actual Size", "CmdOrCtrl+0"),
                  separator(),
                  item("refresh", "Refresh", "CmdOrCtrl+R"),
                  item("refresh-all", "Refresh All Tabs", "CmdOrCtrl+Shift+R"),
              }),
      submenu("Repository",
              {
                  item("fetch", "Fetch", "CmdOrCtrl+Shift+F"),
                  item("pull", "Pull", "CmdOrCtrl+L"),
                  item("quick-push", "Push", "CmdOrCtrl+P"),
                  item("push-dialog", "Push\u2026", "CmdOrCtrl+Shift+P"),
                  separator(),
                  item("commit", "Commit"),
                  item("commit-push", "Commit && Push"),
                  item("amend-commit", "Amend Last Commit", "Alt+Shift+A"),
                  item("ai-commit-message", "Generate AI Message"),
                  separator(),
                  item("stage-all", "Stage All", "CmdOrCtrl+Shift+G"),
                  item("unstage-all", "Unstage All", "CmdOrCtrl+Shift+U"),
                  item("discard-all", "Discard All Changes"),
                  separator(),
                  item("new-branch", "New Branch\u2026", "CmdOrCtrl+Shift+N"),
                  item("merge-branch", "Merge Branch\u2026"),
                  item("rebase-branch", "Rebase Branch\u2026"),
                  item("branch-cleanup", "Branch Cleanup\u2026", "CmdOrCtrl+B"),
                  separator(),
                  item("stash", "Stash Changes", "CmdOrCtrl+Shift+H"),
                  item("stash-apply", "Apply Stash"),
                  item("stash-drop", "Drop Stash"),
                  separator(),
                  item("create-tag", "Create Tag\u2026"),
                  separator(),
                  item("cherry-pick", "Cherry-pick"),
                  item("revert-commit", "Revert Commit"),
                  item("reset-to-commit", "Reset to Commit\u2026"),
                  separator(),
                  item("release", "Release\u2026", "CmdOrCtrl+E"),
              }),
      submenu("GitHub",
              {
                  item("github-area", "GitHub Area", "CmdOrCtrl+G"),
                  separator(),
                  item("github-overview", "Overview"),
                  item("github-issues", "Issues"),
                  item("github-prs", "Pull Requests"),
                  item("github-actions", "Actions"),
                  item("github-releases", "Releases"),
                  item("github-billing", "Billing"),
                  item("github-settings", "Settings"),
                  separator(),
                  item("view-on-github", "View on GitHub"),
              }),
      submenu("Window",
              {
                  predefined(MenuRole::Minimize),
                  predefined(MenuRole::Maximize),
                  predefined(MenuRole::FullScreen),
                  separator(),
                  item("prev-tab", "Previous Tab", "CmdOrCtrl+Shift+["),
                  item("next-tab", "Next Tab", "CmdOrCtrl+Shift+]"),
                  separator(),
                  predefined(MenuRole::CloseWindow),
              }),
      submenu("Help",
              {
                  item("keyboard-shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"),
                  separator(),
                  item("report-issue", "Report Issue\u2026"),
              }),
  };
  return bar;
}

// Searches depth first in menu order, comparing an entry before its children. The result points
// into the given vector, so it is valid only while that vector is unchanged; it is null when
// nothing matches.
const MenuEntry* find_in(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    // Separators, submenus and predefined entries are built without an id; the empty test keeps a
    // search for an empty id from returning one of them.
    if (!e.id.empty() && e.id == id) return &e;
    if (const MenuEntry* inner = find_in(e.entries, id)) return inner;
  }
  return nullptr;
}

// The flags the commands change, per id; starts from the model.
struct MenuState {
  // Guards both maps. It is not recursive, so it must not be held while calling a function here
  // that locks it again.
  std::mutex mutex;
  // Has keys for check entries only, which is how the setter tells them from plain items. The
  // std::less<> comparator lets find take a string_view without building a string.
  std::map<std::string, bool, std::less<>> checked;
  // Has keys for items and check entries, so a check entry appears in both maps and its two flags
  // change independently.
  std::map<std::string, bool, std::less<>> enabled;
};

// Never deleted, so the mutex and maps stay usable while static destructors run. The maps may
// still be empty here; code that needs the flags goes through initialised_state.
MenuState& state() {
  static MenuState* s = new MenuState();
  return *s;
}

// The caller must hold the mutex of s, since nothing is locked here. Existing keys are overwritten
// with the model's values.
void fill_initial(const std::vector<MenuEntry>& entries, MenuState& s) {
  for (const auto& e : entries) {
    if (e.kind == MenuEntryKind::Check) s.checked[e.id] = e.checked;
    if (e.kind == MenuEntryKind::Item || e.kind == MenuEntryKind::Check) s.enabled[e.id] = e.enabled;
    fill_initial(e.entries, s);
  }
}

std::once_flag g_state_once;

MenuState& initialised_state() {
  // Threads that arrive during the first fill wait for it to end, so none of them finds empty maps
  // and takes a known id for an unknown one. The fill locks the mutex itself: callers must get the
  // state first and lock afterwards, or the first call would deadlock.
  std::call_once(g_state_once, [] {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    fill_initial(menu_model().submenus, s);
  });
  return state();
}

}  // namespace

// Turns a menu label into plain text: a doubled ampersand gives one, and a single ampersand is
// dropped, even at the end. So "Commit && Push" becomes "Commit & Push", and "&File" would become
// "File". Only predefined entries fall back to a default text when the label is empty.
std::string MenuEntry::display_label() const {
  if (label.empty() && kind == MenuEntryKind::Predefined) return default_label(role);
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      out += '&';
      // Consumes the second half of the pair. Four ampersands in a row thus give two; without this
      // step they would give three.
      ++i;
    }
  }
  return out;
}

const MenuEntry* MenuBar::find(std::string_view id) const noexcept { return find_in(submenus, id); }

// The static initialisation builds the tree once, even when several threads ask at the same time.
// Afterwards it is const and never deleted, so reading it needs no lock and pointers returned by
// find stay valid until the process ends.
const MenuBar& menu_model() {
  static const MenuBar* bar = new MenuBar(build_model());
  return *bar;
}

// Cuts modifiers off the front and translates what remains as the key. "CmdOrCtrl+Shift+[" yields
// the Control and Shift modifiers in that order, then "[" is looked up, giving
// "<Control><Shift>bracketleft".
std::string gtk_accelerator_for(std::string_view accelerator) {
  if (accelerator.empty()) return {};
  std::string modifiers;
  std::string_view rest = accelerator;
  // Every part but the last is a modifier; the last is the key (which may itself be "+").
  for (std::size_t plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    // A plus sign in last place ends the loop instead of being cut. For "CmdOrCtrl++" the first
    // pass leaves "+", which has nothing after it and so becomes the key "plus".
    const std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control" ||
        mod == "Cmd" || mod == "Command") {
      modifiers += "<Control>";
    } else if (mod == "Shift") {
      modifiers += "<Shift>";
    } else if (mod == "Alt" || mod == "Option") {
      modifiers += "<Alt>";
    } else if (mod == "Super" || mod == "Meta") {
      modifiers += "<Super>";
    }
    // Done for unrecognised modifiers too, which add nothing to the result. Each pass therefore
    // shortens the rest, and the loop must end.
    rest = rest.substr(plus + 1);
  }
  // GTK accelerator strings name punctuation keys by word, not by character. The views point at
  // string literals, so they outlive the static map.
  static const std::map<std::string_view, std::string_view> keys = {
      {",", "comma"},        {"=", "equal"},      {"-", "minus"},     {"/", "slash"},
      {"[", "bracketleft"},  {"]", "bracketright"}, {".", "period"},  {";", "semicolon"},
      {"'", "apostrophe"},   {"`", "grave"},      {"\\", "backslash"}, {"+", "plus"},
  };
  std::string key;
  if (const auto it = keys.find(rest); it != keys.end()) {
    key = it->second;
  } else if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
    // Shift is expressed only by its modifier, so the letter itself is written in lower case:
    // "Alt+Shift+F" gives "<Alt><Shift>f".
    key = static_cast<char>(rest[0] - 'A' + 'a');
  } else {
    // Digits and key names pass unchanged, so "CmdOrCtrl+0" gives "<Control>0".
    key = rest;
  }
  return modifiers + key;
}

// There is no default branch, so a compiler that checks switches over enums can report a role
// missing here. None yields an empty text.
const char* default_label(MenuRole role) {
  switch (role) {
    case MenuRole::Hide: return "Hide";
    case MenuRole::HideOthers: return "Hide Others";
    case MenuRole::ShowAll: return "Show All";
    case MenuRole::Quit: return "Quit";
    case MenuRole::Undo: return "Undo";
    case MenuRole::Redo: return "Redo";
    case MenuRole::Cut: return "Cut";
    case MenuRole::Copy: return "Copy";
    case MenuRole::Paste: return "Paste";
    case MenuRole::SelectAll: return "Select All";
    case MenuRole::Minimize: return "Minimize";
    case MenuRole::Maximize: return "Maximize";
    case MenuRole::FullScreen: return "Full Screen";
    case MenuRole::CloseWindow: return "Close Window";
    case MenuRole::None: break;
  }
  return "";
}

// Apart from the two ids with event names of their own, the event is the id behind a prefix:
// "fetch" emits "menu:fetch". The id is not looked up in the model, and a check entry's stored
// tick stays as it is until set_menu_item_checked is called.
void on_menu_activated(const std::string& id) {
  if (id == "about") {
    emit("show-about", nullptr);
  } else if (id == "check-updates") {
    emit("check-for-updates", nullptr);
  } else {
    emit("menu:" + id, nullptr);
  }
}

// Reads the stored flag, not MenuEntry::checked, which keeps its starting value. An id without a
// tick answers false, just like an unticked one.
bool menu_item_checked(std::string_view id) {
  auto& s = initialised_state();
  std::lock_guard lock(s.mutex);
  const auto it = s.checked.find(id);
  return it != s.checked.end() && it->second;
}

// False also for an id that has no key in the map, so false alone does not prove that the entry
// exists.
bool menu_item_enabled(std::string_view id) {
  auto& s = initialised_state();
  std::lock_guard lock(s.mutex);
  const auto it = s.enabled.find(id);
  return it != s.enabled.end() && it->second;
}

void set_menu_item_checked(const std::string& id, bool checked) {
  auto& s = initialised_state();
  {
    // The inner scope frees the mutex before the shell is called; a shell that asked for a flag
    // during that call would otherwise deadlock.
    std::lock_guard lock(s.mutex);
    const auto it = s.checked.find(id);
    if (it == s.checked.end()) return;  // not a check item, or no such id
    it->second = checked;
  }
  // Without a shell only the stored flag changes. With one, it is told even when the value is the
  // same as before.
  if (ShellControl* control = shell()) control->set_menu_item_checked(id, checked);
}

void set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled) {
  auto& s = initialised_state();
  // Collects the ids found in the map, in the order given, so that the shell gets one call without
  // unknown ids. For "fetch" and an unknown id, only "fetch" is passed on.
  std::vector<std::string> known;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& id : ids) {
      const auto it = s.enabled.find(id);
      if (it == s.enabled.end()) continue;
      it->second = enabled;
      known.push_back(id);
    }
  }
  if (known.empty()) return;
  if (ShellControl* control = shell()) control->set_menu_items_enabled(known, enabled);
}

// Clearing and refilling happen under one lock, so no reader sees the maps empty in between. This
// function does not notify the shell, unlike the setters.
void reset_menu_state() {
  auto& s = initialised_state();
  std::lock_guard lock(s.mutex);
  s.checked.clear();
  s.enabled.clear();
  fill_initial(menu_model().submenus, s);
}

// Both commands answer null even when an id was unknown, because the setters ignore such ids and
// return nothing.
void register_menu_commands(Registry& registry) {
  registry.add_sync("set_menu_item_checked", [](const Args& args) -> CommandResult {
    KORVANE_ARG(id, std::string, "id");
    KORVANE_ARG(checked, bool, "checked");
    set_menu_item_checked(*id, *checked);
    return json(nullptr);
  });
  registry.add_sync("set_menu_items_enabled", [](const Args& args) -> CommandResult {
    KORVANE_ARG(ids, std::vector<std::string>, "ids");
    KORVANE_ARG(enabled, bool, "enabled");
    set_menu_items_enabled(*ids, *enabled);
    return json(nullptr);
  });
}

}  // namespace korvane::app
