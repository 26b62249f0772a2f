/*
 * Turns the menu model into GTK widgets once, at construction, and keeps enough state to route
 * activations and find entries by id. build_entry recurses through submenus and leaves an Item for
 * each entry that can be activated; items_ owns those records, while by_id_ and the signal
 * handlers hold plain pointers to them. An activation runs from GTK's "activate" signal through
 * the Item to the role handler or the command layer. Later calls look the Item up and act on its
 * widget, which itself holds the checked and enabled state.
 */
#include "shell/menubar_gtk.hpp"

#include <gtk/gtk.h>

namespace korvane::shell {

// Handed to GTK as the handler's data, so its address must stay put while the handler is
// connected.
struct MenuBarGtk::Item {
  MenuBarGtk* owner = nullptr;
  std::string id;
  app::MenuEntryKind kind = app::MenuEntryKind::Item;
  app::MenuRole role = app::MenuRole::None;
  GtkWidget* widget = nullptr;
  // 0 means not connected; GLib's handler ids are above 0.
  gulong activate_handler = 0;
};

namespace {

bool is_editing_role(app::MenuRole role) {
  switch (role) {
    case app::MenuRole::Undo:
    case app::MenuRole::Redo:
    case app::MenuRole::Cut:
    case app::MenuRole::Copy:
    case app::MenuRole::Paste:
    case app::MenuRole::SelectAll:
      return true;
    default:
      return false;
  }
}

// Roles that mean nothing on a Linux desktop; their entries are left out.
bool has_no_linux_meaning(app::MenuRole role) {
  return role == app::MenuRole::HideOthers || role == app::MenuRole::ShowAll;
}

}  // namespace

MenuBarGtk::MenuBarGtk(const app::MenuBar& model, GtkWindow* window, RoleHandler on_role)
    : on_role_(std::move(on_role)) {
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel_);
  bar_ = gtk_menu_bar_new();
  // A new widget's reference is floating; sinking it gives this object its own, which the
  // destructor drops.
  g_object_ref_sink(bar_);
  for (const app::MenuEntry& submenu : model.submenus) {
    if (GtkWidget* w = build_entry(submenu)) gtk_menu_shell_append(GTK_MENU_SHELL(bar_), w);
  }
  gtk_widget_show_all(bar_);
}

// Handlers go first: they point at Items that die with this object, while a container may still
// hold the bar.
MenuBarGtk::~MenuBarGtk() {
  for (const auto& item : items_) {
    if (item->activate_handler) g_signal_handler_disconnect(item->widget, item->activate_handler);
  }
  g_object_unref(bar_);
  g_object_unref(accel_);
}

GtkWidget* MenuBarGtk::build_entry(const app::MenuEntry& entry) {
  using app::MenuEntryKind;
  if (entry.kind == MenuEntryKind::Separator) return gtk_separator_menu_item_new();
  if (entry.kind == MenuEntryKind::Predefined && has_no_linux_meaning(entry.role)) return nullptr;

  const std::string label = entry.display_label();
  if (entry.kind == MenuEntryKind::Submenu) {
    GtkWidget* head = gtk_menu_item_new_with_label(label.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_);
    for (const app::MenuEntry& child : entry.entries) {
      if (GtkWidget* w = build_entry(child)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(head), menu);
    gtk_widget_set_sensitive(head, entry.enabled);
    return head;
  }

  auto item = std::make_unique<Item>();
  item->owner = this;
  item->id = entry.id;
  item->kind = entry.kind;
  item->role = entry.role;
  if (entry.kind == MenuEntryKind::Check) {
    item->widget = gtk_check_menu_item_new_with_label(label.c_str());
    // Set before the handler below is connected, so an initial check mark sends no menu event.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), entry.checked);
  } else {
    item->widget = gtk_menu_item_new_with_label(label.c_str());
  }
  gtk_widget_set_sensitive(item->widget, entry.enabled);

  guint key = 0;
  GdkModifierType mods{};
  if (!entry.gtk_accelerator.empty())
    gtk_accelerator_parse(entry.gtk_accelerator.c_str(), &key, &mods);
  // key stays 0 without an accelerator and becomes 0 when the text does not parse; the item then
  // has no shortcut.
  if (key != 0) {
    if (entry.kind == MenuEntryKind::Predefined && is_editing_role(entry.role)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item->widget))), key,
                                mods);
    } else {
      gtk_widget_add_accelerator(item->widget, "activate", accel_, key, mods, GTK_ACCEL_VISIBLE);
    }
  }

  item->activate_handler =
      g_signal_connect(item->widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* it = static_cast<Item*>(data);
                         if (it->kind == app::MenuEntryKind::Predefined) {
                           if (it->owner->on_role_) it->owner->on_role_(it->role);
                         } else {
                           app::on_menu_activated(it->id);
                         }
                       }),
                       item.get());

  GtkWidget* widget = item->widget;
  // Indexed before the move below, which leaves `item` null; the Item itself does not move, so the
  // pointer stays good.
  if (!item->id.empty()) by_id_.try_emplace(item->id, item.get());
  items_.push_back(std::move(item));
  return widget;
}

// Separators and submenu heads have no Item, so they are not found here.
MenuBarGtk::Item* MenuBarGtk::find(std::string_view id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void MenuBarGtk::set_checked(std::string_view id, bool checked) {
  Item* item = find(id);
  if (!item || item->kind != app::MenuEntryKind::Check) return;
  // GTK activates a check item whose state changes; that must not look like a user's choice.
  g_signal_handler_block(item->widget, item->activate_handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked);
  g_signal_handler_unblock(item->widget, item->activate_handler);
}

void MenuBarGtk::set_enabled(std::string_view id, bool enabled) {
  Item* item = find(id);
  // Predefined items keep the sensitivity the model gave them.
  if (!item || item->kind == app::MenuEntryKind::Predefined) return;
  gtk_widget_set_sensitive(item->widget, enabled);
}

bool MenuBarGtk::is_checked(std::string_view id) const {
  const Item* item = find(id);
  return item && item->kind == app::MenuEntryKind::Check &&
         gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item->widget));
}

bool MenuBarGtk::is_enabled(std::string_view id) const {
  const Item* item = find(id);
  // Reads the item's own flag: an enabled item inside a disabled submenu still gives true.
  return item && gtk_widget_get_sensitive(item->widget);
}

}  // namespace korvane::shell
