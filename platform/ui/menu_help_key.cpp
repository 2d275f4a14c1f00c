// F1 in a menu over the toolkit's own menu widget: the menu has the keyboard
// grab while it is up, so the key is taken where GTK hands it to the menu.
#include "platform/ui/menu_help_key.h"

#include <wx/menu.h>

#include <memory>

#include "platform/ui/resources.h"

// Last: the toolkit's headers define short macro names.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

namespace ostrell::ui {

namespace {

constexpr const char* kWatchKey = "ostrell-help-key-watch";

struct Watch {
  wxMenu* menu;  // the menu whose GtkMenu holds this watch
  std::shared_ptr<std::function<void(int)>> onHelpKey;
};

wxMenuItem* itemOf(wxMenu* menu, GtkWidget* widget) {
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->GetMenuItem() == widget) return item;
  return nullptr;
}

gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_F1 ||
      (event->state & gtk_accelerator_get_default_mod_mask()) != 0)
    return FALSE;
  auto* watch = static_cast<Watch*>(data);
  GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(widget));
  wxMenuItem* item = selected != nullptr ? itemOf(watch->menu, selected) : nullptr;
  if (item == nullptr || item->IsSubMenu() || item->IsSeparator() || !item->IsEnabled()) return TRUE;
  // The callback may replace the watch: keep the function alive for the call.
  const auto onHelpKey = watch->onHelpKey;
  (*onHelpKey)(programId(item->GetId()));
  // Choosing takes the menu down and delivers the command to the window.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(widget), selected, TRUE);
  return TRUE;
}

void freeWatch(gpointer data, GClosure*) { delete static_cast<Watch*>(data); }

void watch(wxMenu* menu, const std::shared_ptr<std::function<void(int)>>& onHelpKey) {
  GtkWidget* widget = menu->m_menu;
  if (widget == nullptr) return;
  if (const gpointer id = g_object_get_data(G_OBJECT(widget), kWatchKey); id != nullptr)
    g_signal_handler_disconnect(widget, GPOINTER_TO_SIZE(id));
  const gulong id = g_signal_connect_data(widget, "key-press-event", G_CALLBACK(onKeyPress),
                                          new Watch{menu, onHelpKey}, freeWatch, GConnectFlags(0));
  g_object_set_data(G_OBJECT(widget), kWatchKey, GSIZE_TO_POINTER(id));
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->IsSubMenu()) watch(item->GetSubMenu(), onHelpKey);
}

}  // namespace

void chooseWithHelpKey(wxMenu* menu, std::function<void(int command)> onHelpKey) {
  if (menu == nullptr || !onHelpKey) return;
  watch(menu, std::make_shared<std::function<void(int)>>(std::move(onHelpKey)));
}

}  // namespace ostrell::ui
