#pragma once
// The native menu bar of the main window, built from the command layer's menu model
// (app/services/menu.hpp). An item or check item calls app::on_menu_activated with its id; a
// predefined item hands its role to the desktop, which acts on it (quit, clipboard, window
// items). The widgets are touched on the main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/menu.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace korvane::shell {

class MenuBarGtk {
 public:
  using RoleHandler = std::function<void(app::MenuRole)>;

  // Builds the bar and attaches its keyboard accelerators to `window`. The clipboard and
  // undo items only show their keys: the webview already handles those keys itself, and an
  // accelerator would take them from it (and from the page's own editors).
  MenuBarGtk(const app::MenuBar& model, GtkWindow* window, RoleHandler on_role);
  ~MenuBarGtk();
  MenuBarGtk(const MenuBarGtk&) = delete;
  MenuBarGtk& operator=(const MenuBarGtk&) = delete;

  GtkWidget* widget() const { return bar_; }

  // Sets the check mark without sending a menu event; other kinds and unknown ids: nothing.
  void set_checked(std::string_view id, bool checked);
  // Enables or disables items and check items (a disabled item's accelerator does nothing).
  void set_enabled(std::string_view id, bool enabled);

  // Test and diagnostic access.
  bool is_checked(std::string_view id) const;
  bool is_enabled(std::string_view id) const;

 private:
  struct Item;
  GtkWidget* build_entry(const app::MenuEntry& entry);
  Item* find(std::string_view id) const;

  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  RoleHandler on_role_;
  std::vector<std::unique_ptr<Item>> items_;
  std::map<std::string, Item*, std::less<>> by_id_;  // first entry of each id
};

}  // namespace korvane::shell
