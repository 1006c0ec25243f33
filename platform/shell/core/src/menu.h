#pragma once
// Menus as the page builds them: a tree of nodes (menus, submenus, items) and the GTK widgets
// that show it. A node may be on screen several times at once (a pop-up, the menu bars of
// several windows), so each node keeps weak references to all of its widgets and every
// change reaches each of them. Widgets keep their node alive, so a menu on screen works after
// the page closed its resource. GUI thread only.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"

namespace shell::detail {

enum class MenuKind { Menu, Submenu, Item, Check, Separator, Icon };

// "a menu", "a check menu item", ... for rejections.
std::string_view kind_name(MenuKind kind);

struct Accelerator {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// A widget that may go at any time; get() gives a new reference, or null once it went.
class WeakWidget {
 public:
  explicit WeakWidget(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
  ~WeakWidget() { g_weak_ref_clear(&ref_); }
  WeakWidget(const WeakWidget&) = delete;
  WeakWidget& operator=(const WeakWidget&) = delete;
  GtkWidget* get() { return static_cast<GtkWidget*>(g_weak_ref_get(&ref_)); }

 private:
  GWeakRef ref_;  // registered by address: never moved
};

// Menus deeper than this (submenus within submenus), or menus with more items, are refused:
// GTK's cost of showing a menu grows faster than its size.
inline constexpr std::size_t kMaxMenuDepth = 8;
inline constexpr std::size_t kMaxMenuItems = 256;

// The event a page hears when one of its menu items is activated; payload {"id"}.
inline constexpr std::string_view kMenuEvent = "shell://menu";

struct MenuNode {
  MenuKind kind = MenuKind::Item;
  std::string id;  // the page's name for the item; its resource id when it gave none
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<Image> icon;
  // Of a menu or a submenu, in order. Trees are bounded by kMaxMenuDepth, so the walks that
  // build widgets and the freeing of a node recurse only that deep.
  std::vector<std::shared_ptr<MenuNode>> items;
  std::weak_ptr<MenuNode> parent;                // an item is in at most one menu
  std::weak_ptr<Window::State> owner;            // the web view that made it hears it
  // The widgets that show it: its menu items, or for a menu its menus and menu bars.
  std::vector<std::unique_ptr<WeakWidget>> views;
  bool syncing = false;  // our own change of a check item's widgets is under way
  Charge charge;         // one of the page's menu nodes

  bool holds_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
  bool has_text() const {
    return kind == MenuKind::Submenu || kind == MenuKind::Item || kind == MenuKind::Check ||
           kind == MenuKind::Icon;
  }
  bool has_accelerator() const {
    return kind == MenuKind::Item || kind == MenuKind::Check || kind == MenuKind::Icon;
  }
};

// The menu bar of one window: the web view moves into a box below it when the first one comes.
struct WindowMenuBar {
  std::shared_ptr<MenuNode> own;  // set for the window itself; wins over the application's
  GObjectPtr<GtkWidget> box;
  GObjectPtr<GtkWidget> bar;
  GObjectPtr<GtkAccelGroup> accel_group;  // the accelerators of the bar's items
};

// Puts `item` into `menu` at `position` (at most the number of items, counted without `item`
// when it already is in `menu`), taking it out of any menu it was in. Refused when the tree
// would get deeper than kMaxMenuDepth or `menu` wider than kMaxMenuItems.
Status insert_item(const std::shared_ptr<MenuNode>& menu, const std::shared_ptr<MenuNode>& item,
                   std::size_t position);
// Takes `item` out of `menu`; false when it is not in it.
bool remove_item(MenuNode& menu, const std::shared_ptr<MenuNode>& item);

void set_text(MenuNode& node, std::string text);
void set_enabled(MenuNode& node, bool enabled);
void set_checked(MenuNode& node, bool checked);
void set_accelerator(MenuNode& node, std::optional<Accelerator> accelerator);
void set_icon(MenuNode& node, std::shared_ptr<Image> icon);
// The first item below `menu` with `id`, depth first; null when none has it.
std::shared_ptr<MenuNode> find_by_id(const MenuNode& menu, std::string_view id);

// Shows `menu` as a pop-up at the pointer in `window`, which must be active and not
// iconified; a pop-up already shown goes first.
Status popup(const std::shared_ptr<MenuNode>& menu, Window::State& window);
void set_window_menu(Window::State& window, const std::shared_ptr<MenuNode>& menu);
// The menu bar of every window without one of its own, now and later.
void set_app_menu(App::Impl& app, const std::shared_ptr<MenuNode>& menu);
// Gives windows made later the application's menu bar.
void watch_new_windows(App::Impl& app);

} // namespace shell::detail
