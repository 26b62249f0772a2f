#pragma once
// The application's menu bar as data, the events its items send, and the two synchronous
// commands that keep it in step with the page. The native shell builds its menus from
// menu_model() (labels, accelerators, initial flags) and calls on_menu_activated() with the
// item's id; it performs no action of its own except for the predefined items. In browser
// mode there is no native menu: the commands then only update the state kept here.

#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/registry.hpp"

namespace korvane::app {

enum class MenuEntryKind { Item, Check, Predefined, Separator, Submenu };

// Platform roles of predefined entries; they have no id of the program's own.
enum class MenuRole {
  None,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  FullScreen,
  CloseWindow,
};

struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;     // items and check items only
  // As handed to a menu layer that removes a single "&" and shows "&&" as "&" (e.g.
  // "Commit && Push"); empty for a predefined entry without its own label.
  std::string label;
  // "CmdOrCtrl+Shift+P" style; empty: none (for predefined entries: the platform default).
  std::string accelerator;
  // The same for gtk_accelerator_parse on Linux, CmdOrCtrl as Control: "<Control><Shift>p".
  // For predefined entries the Linux default chosen here (may be empty).
  std::string gtk_accelerator;
  MenuRole role = MenuRole::None;  // predefined entries only
  bool enabled = true;             // initial value
  bool checked = false;            // check items: initial value
  std::vector<MenuEntry> entries;  // submenus only, in order

  // The text to show: "&&" becomes "&", a single "&" is dropped; a predefined entry
  // without a label gets its Linux default ("Undo", "Select All", ...).
  std::string display_label() const;
};

struct MenuBar {
  // "Korvane", "File", "Edit", "View", "Repository", "GitHub", "Window", "Help".
  std::vector<MenuEntry> submenus;
  // The first entry with this id, in menu order at any depth, or nullptr.
  const MenuEntry* find(std::string_view id) const noexcept;
};

// The bar as built at start (every item enabled, "toggle-commit-bar" unchecked,
// "toggle-bottom-panel" checked). Immutable.
const MenuBar& menu_model();

// "CmdOrCtrl+Shift+[" -> "<Control><Shift>bracketleft"; empty for empty.
std::string gtk_accelerator_for(std::string_view accelerator);
// Default text of a predefined entry on Linux.
const char* default_label(MenuRole role);

// The menu-event handler: "about" -> "show-about", "check-updates" -> "check-for-updates",
// any other id -> "menu:{id}", each with a null payload. Main thread.
void on_menu_activated(const std::string& id);

// The current state of the bar (what the two commands have set since start).
bool menu_item_checked(std::string_view id);
bool menu_item_enabled(std::string_view id);

// The commands (main thread). Only a check item takes a check mark and only an item or a
// check item is enabled or disabled; other and unknown ids are skipped. The state kept here
// is updated and, when a shell is installed, only the ids that qualify are forwarded to
// shell()->set_menu_item_checked / set_menu_items_enabled.
void set_menu_item_checked(const std::string& id, bool checked);
void set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled);
// Back to the initial state (tests).
void reset_menu_state();

// Registers `set_menu_item_checked` and `set_menu_items_enabled` (sync).
void register_menu_commands(Registry& registry);

}  // namespace korvane::app
