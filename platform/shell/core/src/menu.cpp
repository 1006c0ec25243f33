#include "menu.h"

#include <algorithm>
#include <utility>

namespace shell::detail {

namespace {

// Set on the widgets built here.
constexpr const char* kLabelKey = "zelvo-menu-label";        // item: its GtkAccelLabel
constexpr const char* kImageKey = "zelvo-menu-image";        // icon item: its GtkImage
constexpr const char* kAccelGroupKey = "zelvo-accel-group";  // shell and item: the bar's group

using NodePtr = std::shared_ptr<MenuNode>;

// Calls `fn` with each widget of `node` that is still there, and forgets those that went.
template <class Fn>
void for_each_view(MenuNode& node, Fn fn) {
  std::vector<GtkWidget*> live;
  std::erase_if(node.views, [&](const std::unique_ptr<WeakWidget>& view) {
    GtkWidget* widget = view->get();
    if (!widget) return true;
    live.push_back(widget);
    return false;
  });
  for (GtkWidget* widget : live) {
    fn(widget);
    g_object_unref(widget);
  }
}

// Records a new widget of `node`, forgetting those that went.
void add_view(MenuNode& node, GtkWidget* widget) {
  std::erase_if(node.views, [](const std::unique_ptr<WeakWidget>& view) {
    GtkWidget* live = view->get();
    if (live) g_object_unref(live);
    return !live;
  });
  node.views.push_back(std::make_unique<WeakWidget>(widget));
}

// The menu shells that show the items of a menu or a submenu.
template <class Fn>
void for_each_shell(MenuNode& node, Fn fn) {
  for_each_view(node, [&](GtkWidget* view) {
    if (node.kind == MenuKind::Menu) {
      fn(GTK_MENU_SHELL(view));
    } else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(view))) {
      fn(GTK_MENU_SHELL(submenu));
    }
  });
}

GtkAccelGroup* accel_group_of(gpointer widget) {
  return static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(widget), kAccelGroupKey));
}

void set_accel_group(gpointer widget, GtkAccelGroup* group) {
  if (group) g_object_set_data_full(G_OBJECT(widget), kAccelGroupKey, g_object_ref(group), g_object_unref);
}

void emit_activation(const MenuNode& node) {
  auto owner = node.owner.lock();
  if (!owner) return;
  auto app = owner->app.lock();
  if (!app) return;
  Json payload = {{"id", node.id}};
  if (owner->alive) deliver_event_to(*app, owner->label, kMenuEvent, payload);
  deliver_event_to_native(*app, kMenuEvent, payload);
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  NodePtr node = *static_cast<NodePtr*>(data);
  if (node->syncing) return;
  if (node->kind == MenuKind::Check) {
    // GTK has toggled this widget already; the others follow it.
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    set_checked(*node, node->checked);
  }
  emit_activation(*node);
}

void show_accelerator(GtkWidget* view, const MenuNode& node, const std::optional<Accelerator>& old) {
  GtkAccelGroup* group = accel_group_of(view);
  if (group && old) gtk_widget_remove_accelerator(view, group, old->key, old->mods);
  auto* label = static_cast<GtkAccelLabel*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  Accelerator shown = node.accelerator.value_or(Accelerator{});
  if (label) gtk_accel_label_set_accel(label, shown.key, shown.mods);
  if (group && node.accelerator) {
    gtk_widget_add_accelerator(view, "activate", group, shown.key, shown.mods, GTK_ACCEL_VISIBLE);
  }
}

GtkWidget* build_item(const NodePtr& node, GtkAccelGroup* group);

void fill_shell(GtkMenuShell* shell, const MenuNode& menu, GtkAccelGroup* group) {
  for (const auto& item : menu.items) gtk_menu_shell_append(shell, build_item(item, group));
}

GtkWidget* labelled_item(GtkWidget* item, const MenuNode& node, GtkWidget* image) {
  GtkWidget* label = gtk_accel_label_new(node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (image) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    g_object_set_data(G_OBJECT(item), kImageKey, image);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  g_object_set_data(G_OBJECT(item), kLabelKey, label);
  return item;
}

// One widget for `node`, inside a shell whose bar has `group` (null for a pop-up).
GtkWidget* build_item(const NodePtr& node, GtkAccelGroup* group) {
  GtkWidget* item = nullptr;
  switch (node->kind) {
    case MenuKind::Separator:
      item = gtk_separator_menu_item_new();
      break;
    case MenuKind::Check:
      item = labelled_item(gtk_check_menu_item_new(), *node, nullptr);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
      break;
    case MenuKind::Icon:
      item = labelled_item(gtk_menu_item_new(), *node,
                           gtk_image_new_from_pixbuf(node->icon ? node->icon->pixbuf.get() : nullptr));
      break;
    case MenuKind::Submenu: {
      item = labelled_item(gtk_menu_item_new(), *node, nullptr);
      GtkWidget* submenu = gtk_menu_new();
      set_accel_group(submenu, group);
      fill_shell(GTK_MENU_SHELL(submenu), *node, group);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      break;
    }
    case MenuKind::Item:
    case MenuKind::Menu:  // never an item: refused before it gets here
      item = labelled_item(gtk_menu_item_new(), *node, nullptr);
      break;
  }
  gtk_widget_set_sensitive(item, node->enabled);
  set_accel_group(item, group);
  if (node->has_accelerator() && node->accelerator) show_accelerator(item, *node, std::nullopt);
  if (node->kind != MenuKind::Separator && node->kind != MenuKind::Submenu) {
    // Connected after the initial state is set: setting a check item's state activates it.
    glib_ref::connect_owned(item, "activate", G_CALLBACK(on_item_activate), node);
  }
  add_view(*node, item);
  gtk_widget_show_all(item);
  return item;
}

// A new shell that shows `menu`.
void adopt_shell(GtkWidget* shell, const NodePtr& menu, GtkAccelGroup* group) {
  set_accel_group(shell, group);
  fill_shell(GTK_MENU_SHELL(shell), *menu, group);
  add_view(*menu, shell);
}

bool contains(const MenuNode& ancestor_or_self, const MenuNode& node) {
  for (const MenuNode* n = &node; n;) {
    if (n == &ancestor_or_self) return true;
    auto parent = n->parent.lock();
    n = parent.get();  // parents outlive this walk: each is held by its parent or the table
  }
  return false;
}

// The menus around `node`, itself included when it holds items.
std::size_t levels_above(const MenuNode& node) {
  std::size_t levels = node.holds_items() ? 1 : 0;
  for (auto parent = node.parent.lock(); parent; parent = parent->parent.lock()) ++levels;
  return levels;
}

// The levels of menus in `node`'s tree, itself included when it holds items.
std::size_t levels_within(const MenuNode& node) {
  std::size_t deepest = 0;
  std::vector<std::pair<const MenuNode*, std::size_t>> todo{{&node, 0}};
  while (!todo.empty()) {
    auto [n, above] = todo.back();
    todo.pop_back();
    if (!n->holds_items()) continue;
    deepest = std::max(deepest, above + 1);
    for (const auto& item : n->items) todo.emplace_back(item.get(), above + 1);
  }
  return deepest;
}

// ---- Pop-ups -------------------------------------------------------------------------------

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// The pop-up goes once it closed. Not at once: GTK closes a menu before it activates the
// item that was chosen in it.
void on_popup_deactivate(GtkMenuShell* shell, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, g_object_ref(shell), g_object_unref);
}

// GTK ignores close requests to every window of a group that holds a grab. In a group of its
// own the pop-up leaves its window closable, and GTK still hands the pop-up the clicks and
// keys meant for the program's other windows while it holds the grab.
void in_own_window_group(GtkWidget* menu) {
  GObjectPtr<GtkWindowGroup> group = GObjectPtr<GtkWindowGroup>::take(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), GTK_WINDOW(gtk_widget_get_toplevel(menu)));
}

// ---- Menu bars -----------------------------------------------------------------------------

WindowMenuBar& menu_bar_of(Window::State& s) {
  if (s.menu_bar) return *s.menu_bar;
  auto bar = std::make_shared<WindowMenuBar>();
  GtkWidget* window = s.window.get();
  GtkWidget* webview = GTK_WIDGET(s.webview.get());
  bool focused = gtk_widget_has_focus(webview);
  bar->box = GObjectPtr<GtkWidget>::ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // The state's reference keeps the web view while it moves.
  gtk_container_remove(GTK_CONTAINER(window), webview);
  gtk_box_pack_end(GTK_BOX(bar->box.get()), webview, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), bar->box.get());
  gtk_widget_show(bar->box.get());
  if (focused) gtk_widget_grab_focus(webview);
  bar->accel_group = GObjectPtr<GtkAccelGroup>::take(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window), bar->accel_group.get());
  s.menu_bar = bar;
  return *bar;
}

void show_menu_bar(Window::State& s, const NodePtr& menu) {
  WindowMenuBar& slot = menu_bar_of(s);
  if (slot.bar) gtk_widget_destroy(slot.bar.get());
  slot.bar = GObjectPtr<GtkWidget>::ref_sink(gtk_menu_bar_new());
  adopt_shell(slot.bar.get(), menu, slot.accel_group.get());
  gtk_box_pack_start(GTK_BOX(slot.box.get()), slot.bar.get(), FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(slot.box.get()), slot.bar.get(), 0);
  gtk_widget_show_all(slot.bar.get());
}

bool has_own_menu(const Window::State& s) { return s.menu_bar && s.menu_bar->own; }

using WeakApp = std::weak_ptr<App::Impl>;

struct AddedWindow {
  WeakApp app;
  GWeakRef window;
};

// After the window-added signal: by then the shell has made the window's web view.
gboolean give_app_menu(gpointer data) {
  auto* added = static_cast<AddedWindow*>(data);
  auto app = added->app.lock();
  g_autoptr(GtkWidget) window = static_cast<GtkWidget*>(g_weak_ref_get(&added->window));
  if (!app || !window || !app->app_menu) return G_SOURCE_REMOVE;
  for (const auto& s : app->window_states()) {
    if (s->window.get() == window && s->webview && !s->menu_bar) show_menu_bar(*s, app->app_menu);
  }
  return G_SOURCE_REMOVE;
}

void on_window_added(GtkApplication*, GtkWindow* window, gpointer data) {
  auto* added = new AddedWindow{*static_cast<WeakApp*>(data), {}};
  g_weak_ref_init(&added->window, window);
  g_idle_add_full(G_PRIORITY_DEFAULT, give_app_menu, added, [](gpointer p) {
    auto* a = static_cast<AddedWindow*>(p);
    g_weak_ref_clear(&a->window);
    delete a;
  });
}

} // namespace

std::string_view kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::Menu: return "a menu";
    case MenuKind::Submenu: return "a submenu";
    case MenuKind::Item: return "a menu item";
    case MenuKind::Check: return "a check menu item";
    case MenuKind::Separator: return "a separator";
    case MenuKind::Icon: return "an icon menu item";
  }
  return "a menu item";
}

// ---- Structure -----------------------------------------------------------------------------

Status insert_item(const NodePtr& menu, const NodePtr& item, std::size_t position) {
  assert_gui_thread();
  if (item->kind == MenuKind::Menu) return base::fail("a menu cannot go into a menu; a submenu can");
  if (contains(*item, *menu)) return base::fail("a submenu cannot go into itself");
  auto old_parent = item->parent.lock();
  std::size_t count = menu->items.size() - (old_parent == menu ? 1 : 0);
  if (position > count) {
    return base::fail("position " + std::to_string(position) + " is past the end (" +
                      std::to_string(count) + " items)");
  }
  if (count >= kMaxMenuItems) {
    return base::fail("the menu holds " + std::to_string(kMaxMenuItems) + " items, as many as a menu may");
  }
  if (levels_above(*menu) + levels_within(*item) > kMaxMenuDepth) {
    return base::fail("menus may be nested at most " + std::to_string(kMaxMenuDepth) + " deep");
  }
  if (old_parent) remove_item(*old_parent, item);
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), item);
  item->parent = menu;
  for_each_shell(*menu, [&](GtkMenuShell* shell) {
    gtk_menu_shell_insert(shell, build_item(item, accel_group_of(shell)), static_cast<gint>(position));
  });
  return base::Ok{};
}

bool remove_item(MenuNode& menu, const NodePtr& item) {
  assert_gui_thread();
  auto it = std::find(menu.items.begin(), menu.items.end(), item);
  if (it == menu.items.end()) return false;
  menu.items.erase(it);
  item->parent.reset();
  // An item is in one menu only, so every widget of it sits in a shell of this menu.
  for_each_view(*item, [](GtkWidget* view) { gtk_widget_destroy(view); });
  return true;
}

// ---- Properties ----------------------------------------------------------------------------

void set_text(MenuNode& node, std::string text) {
  assert_gui_thread();
  node.text = std::move(text);
  for_each_view(node, [&](GtkWidget* view) {
    if (auto* label = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(view), kLabelKey))) {
      gtk_label_set_text(label, node.text.c_str());
    }
  });
}

void set_enabled(MenuNode& node, bool enabled) {
  assert_gui_thread();
  node.enabled = enabled;
  for_each_view(node, [&](GtkWidget* view) { gtk_widget_set_sensitive(view, enabled); });
}

void set_checked(MenuNode& node, bool checked) {
  assert_gui_thread();
  node.checked = checked;
  // Setting a check item's state activates it; that is no activation by the user.
  node.syncing = true;
  for_each_view(node, [&](GtkWidget* view) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(view), checked);
  });
  node.syncing = false;
}

void set_accelerator(MenuNode& node, std::optional<Accelerator> accelerator) {
  assert_gui_thread();
  auto old = std::exchange(node.accelerator, accelerator);
  for_each_view(node, [&](GtkWidget* view) { show_accelerator(view, node, old); });
}

void set_icon(MenuNode& node, std::shared_ptr<Image> icon) {
  assert_gui_thread();
  node.icon = std::move(icon);
  GdkPixbuf* pixbuf = node.icon ? node.icon->pixbuf.get() : nullptr;
  for_each_view(node, [&](GtkWidget* view) {
    if (auto* image = static_cast<GtkImage*>(g_object_get_data(G_OBJECT(view), kImageKey))) {
      gtk_image_set_from_pixbuf(image, pixbuf);
    }
  });
}

NodePtr find_by_id(const MenuNode& menu, std::string_view id) {
  assert_gui_thread();
  // Depth first: an item, then what it holds, then the items after it.
  std::vector<const NodePtr*> todo;
  auto push_items = [&todo](const MenuNode& m) {
    for (auto it = m.items.rbegin(); it != m.items.rend(); ++it) todo.push_back(&*it);
  };
  push_items(menu);
  while (!todo.empty()) {
    const NodePtr& item = *todo.back();
    todo.pop_back();
    if (item->id == id) return item;
    if (item->holds_items()) push_items(*item);
  }
  return nullptr;
}

// ---- Showing -------------------------------------------------------------------------------

Status popup(const NodePtr& menu, Window::State& window) {
  assert_gui_thread();
  auto app = window.app.lock();
  GdkWindow* gdk_window = gtk_widget_get_window(window.window.get());
  if (!app || !gdk_window || !gtk_widget_get_mapped(window.window.get()) ||
      (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) {
    return base::fail("window `" + window.label + "` is not on screen");
  }
  GtkWidget* shown = app->popup_menu.get();
  if (shown && !gtk_widget_get_visible(shown)) shown = nullptr;
  // A pop-up grabs pointer and keyboard: never over other applications' windows. The
  // window's own pop-up holds its focus while it is up.
  bool holds_popup = shown && gtk_menu_get_attach_widget(GTK_MENU(shown)) == window.window.get();
  if (!holds_popup && !gtk_window_is_active(GTK_WINDOW(window.window.get()))) {
    return base::fail("window `" + window.label + "` is not active");
  }
  if (shown) gtk_menu_shell_deactivate(GTK_MENU_SHELL(shown));  // its handler destroys it
  app->popup_menu.reset();
  GtkWidget* shell = gtk_menu_new();
  gtk_menu_attach_to_widget(GTK_MENU(shell), window.window.get(), nullptr);
  in_own_window_group(shell);
  adopt_shell(shell, menu, nullptr);
  g_signal_connect(shell, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  // It goes with its window, which may close while it is up.
  g_signal_connect_object(window.window.get(), "destroy", G_CALLBACK(gtk_widget_destroy), shell,
                          G_CONNECT_SWAPPED);

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  int x = 0, y = 0;
  if (pointer) gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(shell), gdk_window, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  // GTK drops a pop-up whose pointer grab failed rather than leave it stuck on screen.
  if (!gtk_widget_get_visible(shell)) {
    gtk_widget_destroy(shell);
    return base::fail("the menu could not take the pointer");
  }
  app->popup_menu = GObjectPtr<GtkWidget>::ref_sink(shell);
  return base::Ok{};
}

void set_window_menu(Window::State& window, const NodePtr& menu) {
  assert_gui_thread();
  show_menu_bar(window, menu);
  window.menu_bar->own = menu;
}

void set_app_menu(App::Impl& app, const NodePtr& menu) {
  assert_gui_thread();
  app.app_menu = menu;
  for (const auto& s : app.window_states()) {
    if (s->window && !has_own_menu(*s)) show_menu_bar(*s, menu);
  }
}

void watch_new_windows(App::Impl& app) {
  if (!app.gtk_app) return;
  assert_gui_thread();
  glib_ref::connect_owned(app.gtk_app.get(), "window-added", G_CALLBACK(on_window_added),
                          WeakApp(app.weak_from_this()));
}

} // namespace shell::detail
