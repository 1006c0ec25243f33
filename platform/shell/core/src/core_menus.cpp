// The menus set: the page makes menus, submenus and items as resources of its web view, puts
// them together, changes them, and shows a menu as a pop-up or as the menu bar of the
// application or of one window. Activating an item emits kMenuEvent ("shell://menu") with
// {"id"} to the page that made it.
//
// Arguments and answers ("core:menu|<name>"); every new_* answers the new rid:
//   new_menu {id?}; new_separator {}; new_submenu {text, id?, enabled?};
//   new_item {text, id?, enabled?, accelerator?}; new_check_item {..., checked?};
//   new_icon_item {..., icon?: image rid}. An item without `id` has its rid as id.
//   append, prepend {rid: menu or submenu, item}; insert {rid, item, position} -> null
//     (an item is in one menu at a time: putting it elsewhere moves it)
//   find {rid, id} -> rid of the first item with that id, depth first, or null
//   remove {rid, item} -> null
//   text, is_enabled, is_checked {rid} -> text, boolean
//   set_text {rid, text}; set_enabled {rid, enabled}; set_checked {rid, checked};
//   set_accelerator {rid, accelerator: "Ctrl+Shift+S", "<Control>s" or null};
//   set_icon {rid, icon: image rid or null} -> null
//   popup {rid: menu, label?} (at the pointer); set_as_app_menu {rid};
//   set_as_window_menu {rid, label?} -> null
#include <algorithm>
#include <array>
#include <cctype>

#include "core_common.h"
#include "menu.h"

namespace shell::detail {

namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// ---- Accelerators --------------------------------------------------------------------------

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "Ctrl+Shift+S", "CmdOrCtrl+Q", "Alt+F4", or GTK's own form "<Control>s".
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  std::string gtk_form;
  if (text.starts_with("<")) {
    gtk_form = std::string(text);
  } else {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kModifiers{{
        {"ctrl", "<Control>"}, {"control", "<Control>"}, {"cmdorctrl", "<Control>"},
        {"commandorcontrol", "<Control>"}, {"shift", "<Shift>"}, {"alt", "<Alt>"},
        {"option", "<Alt>"}, {"super", "<Super>"}, {"meta", "<Super>"}, {"cmd", "<Super>"},
        {"command", "<Super>"},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kKeys{{
        {"enter", "Return"}, {"esc", "Escape"}, {"space", "space"}, {"plus", "plus"},
        {"minus", "minus"}, {"backspace", "BackSpace"}, {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"del", "Delete"}, {"ins", "Insert"}, {"comma", "comma"},
        {"period", "period"},
    }};
    std::string_view rest = text;
    // A trailing "+" after a separator is the plus key itself: "Ctrl++".
    std::string key;
    if (rest.ends_with("++")) {
      key = "plus";
      rest.remove_suffix(2);
    } else {
      std::size_t last = rest.rfind('+');
      key = std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
      rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
    }
    while (!rest.empty()) {
      std::size_t plus = rest.find('+');
      std::string token = lower(rest.substr(0, plus));
      rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
      auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(),
                                   [&](const auto& m) { return m.first == token; });
      if (modifier == kModifiers.end()) return std::nullopt;
      gtk_form.append(modifier->second);
    }
    if (key.empty()) return std::nullopt;
    std::string named = lower(key);
    auto known = std::find_if(kKeys.begin(), kKeys.end(), [&](const auto& k) { return k.first == named; });
    if (known != kKeys.end()) {
      gtk_form.append(known->second);
    } else if (key.size() == 1) {
      // A character names its key: "S", "1", "=", ",".
      const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<unsigned char>(named[0])));
      if (!name) return std::nullopt;
      gtk_form.append(name);
    } else {
      gtk_form.append(key);  // a GDK key name: F5, Delete, Home, Up...
    }
  }
  Accelerator accelerator;
  gtk_accelerator_parse(gtk_form.c_str(), &accelerator.key, &accelerator.mods);
  if (accelerator.key == 0) return std::nullopt;
  return accelerator;
}

// ---- Arguments -----------------------------------------------------------------------------

// The node under `name`, of one of `kinds`; `what` names them for the rejection.
Result<NodePtr> node_arg(const Invocation& inv, std::string_view name,
                         std::initializer_list<MenuKind> kinds, std::string_view what) {
  NodePtr node = TRY(resource_arg<MenuNode>(inv, name));
  if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end()) {
    auto id = unsigned_integer(inv, name);
    return base::fail(arg_error(inv, name, "resource " + std::to_string(*id) + " is " +
                                               std::string(kind_name(node->kind)) +
                                               "; expected " + std::string(what)));
  }
  return node;
}

constexpr std::initializer_list<MenuKind> kContainers{MenuKind::Menu, MenuKind::Submenu};
constexpr std::initializer_list<MenuKind> kWithText{MenuKind::Submenu, MenuKind::Item,
                                                    MenuKind::Check, MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kWithAccelerator{MenuKind::Item, MenuKind::Check,
                                                           MenuKind::Icon};

Result<std::optional<Accelerator>> accelerator_arg(const Invocation& inv) {
  std::optional<std::string> text = TRY(inv.optional_text("accelerator"));
  if (!text) return std::optional<Accelerator>();
  auto accelerator = parse_accelerator(*text);
  if (!accelerator) return base::fail(arg_error(inv, "accelerator", "not an accelerator: `" + *text + "`"));
  return std::optional<Accelerator>(*accelerator);
}

// The icon under `icon`, or none when it is missing or null.
Result<std::shared_ptr<Image>> icon_arg(const Invocation& inv) {
  const Json* given = TRY(optional_arg(inv, "icon"));
  if (!given) return std::shared_ptr<Image>();
  return resource_arg<Image>(inv, "icon");
}

// ---- Making --------------------------------------------------------------------------------

// The arguments that items take when they are made: `text` (required where a kind has text),
// `id`, `enabled`, `checked`, `accelerator` and `icon`, each where its kind has it.
Status read_item_args(const Invocation& inv, MenuNode& node) {
  if (node.has_text()) {
    node.text = TRY(inv.text("text"));
    node.enabled = TRY(optional_flag(inv, "enabled")).value_or(true);
  }
  if (node.kind != MenuKind::Separator) {
    std::optional<std::string> id = TRY(inv.optional_text("id"));
    if (id) node.id = std::move(*id);
  }
  if (node.kind == MenuKind::Check) {
    node.checked = TRY(optional_flag(inv, "checked")).value_or(false);
  }
  if (node.has_accelerator()) node.accelerator = TRY(accelerator_arg(inv));
  if (node.kind == MenuKind::Icon) node.icon = TRY(icon_arg(inv));
  return base::Ok{};
}

CoreHandler make(MenuKind kind) {
  return [kind](Invocation inv) {
    auto state = calling_state(inv);
    if (!state) return inv.reject(std::move(state).error());
    auto& table = (*state)->resources;
    if (table.budget()->menu_nodes >= kMaxMenuNodes) {
      return inv.reject("the page has " + std::to_string(kMaxMenuNodes) +
                        " menus and menu items; close some first");
    }
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->owner = *state;
    node->charge = Charge(table.budget(), &ResourceBudget::menu_nodes, 1);
    if (Status ok = read_item_args(inv, *node); !ok) return inv.reject(ok.error());
    bool named = !node->id.empty();
    auto rid = table.add(node);
    if (!rid) return inv.reject(std::move(rid).error());
    if (!named) node->id = std::to_string(*rid);
    inv.resolve(*rid);
  };
}

// ---- Structure -----------------------------------------------------------------------------

enum class Where { End, Start, At };

CoreHandler put(Where where) {
  return [where](Invocation inv) {
    auto menu = node_arg(inv, "rid", kContainers, "a menu or a submenu");
    if (!menu) return inv.reject(std::move(menu).error());
    auto item = resource_arg<MenuNode>(inv, "item");
    if (!item) return inv.reject(std::move(item).error());
    // Counted without the item when it moves within this menu.
    std::size_t count = (*menu)->items.size() - ((*item)->parent.lock() == *menu ? 1 : 0);
    std::size_t position = where == Where::End ? count : 0;
    if (where == Where::At) {
      auto at = unsigned_integer(inv, "position");
      if (!at) return inv.reject(std::move(at).error());
      if (*at > count) {
        return inv.reject(arg_error(inv, "position", "expected at most " + std::to_string(count)));
      }
      position = static_cast<std::size_t>(*at);
    }
    Status ok = insert_item(*menu, *item, position);
    if (!ok) return inv.reject(arg_error(inv, "item", ok.error()));
    inv.resolve(nullptr);
  };
}

// The id of the item found, depth first; null when none has it. An item whose resource the
// page closed gets a new one.
void find_item(Invocation inv) {
  auto state = calling_state(inv);
  if (!state) return inv.reject(std::move(state).error());
  auto menu = node_arg(inv, "rid", kContainers, "a menu or a submenu");
  if (!menu) return inv.reject(std::move(menu).error());
  auto id = inv.text("id");
  if (!id) return inv.reject(std::move(id).error());
  NodePtr found = find_by_id(**menu, *id);
  if (!found) return inv.resolve(nullptr);
  auto& table = (*state)->resources;
  if (auto rid = table.id_of(found.get())) return inv.resolve(*rid);
  auto rid = table.add(found);
  if (!rid) return inv.reject(std::move(rid).error());
  inv.resolve(*rid);
}

void remove_from_menu(Invocation inv) {
  auto menu = node_arg(inv, "rid", kContainers, "a menu or a submenu");
  if (!menu) return inv.reject(std::move(menu).error());
  auto item = resource_arg<MenuNode>(inv, "item");
  if (!item) return inv.reject(std::move(item).error());
  if (!remove_item(**menu, *item)) return inv.reject(arg_error(inv, "item", "the item is not in this menu"));
  inv.resolve(nullptr);
}

// ---- Properties ----------------------------------------------------------------------------

void text(Invocation inv) {
  auto node = node_arg(inv, "rid", kWithText, "an item with text");
  if (!node) return inv.reject(std::move(node).error());
  inv.resolve((*node)->text);
}

void change_text(Invocation inv) {
  auto node = node_arg(inv, "rid", kWithText, "an item with text");
  if (!node) return inv.reject(std::move(node).error());
  auto text = inv.text("text");
  if (!text) return inv.reject(std::move(text).error());
  set_text(**node, std::move(*text));
  inv.resolve(nullptr);
}

void is_enabled(Invocation inv) {
  auto node = node_arg(inv, "rid", kWithText, "an item with text");
  if (!node) return inv.reject(std::move(node).error());
  inv.resolve((*node)->enabled);
}

void change_enabled(Invocation inv) {
  auto node = node_arg(inv, "rid", kWithText, "an item with text");
  if (!node) return inv.reject(std::move(node).error());
  auto enabled = flag(inv, "enabled");
  if (!enabled) return inv.reject(std::move(enabled).error());
  set_enabled(**node, *enabled);
  inv.resolve(nullptr);
}

void is_checked(Invocation inv) {
  auto node = node_arg(inv, "rid", {MenuKind::Check}, "a check menu item");
  if (!node) return inv.reject(std::move(node).error());
  inv.resolve((*node)->checked);
}

void change_checked(Invocation inv) {
  auto node = node_arg(inv, "rid", {MenuKind::Check}, "a check menu item");
  if (!node) return inv.reject(std::move(node).error());
  auto checked = flag(inv, "checked");
  if (!checked) return inv.reject(std::move(checked).error());
  set_checked(**node, *checked);
  inv.resolve(nullptr);
}

// `accelerator` null or missing takes it away.
void change_accelerator(Invocation inv) {
  auto node = node_arg(inv, "rid", kWithAccelerator, "a menu item");
  if (!node) return inv.reject(std::move(node).error());
  auto accelerator = accelerator_arg(inv);
  if (!accelerator) return inv.reject(std::move(accelerator).error());
  set_accelerator(**node, *accelerator);
  inv.resolve(nullptr);
}

// `icon` null or missing takes it away.
void change_icon(Invocation inv) {
  auto node = node_arg(inv, "rid", {MenuKind::Icon}, "an icon menu item");
  if (!node) return inv.reject(std::move(node).error());
  auto icon = icon_arg(inv);
  if (!icon) return inv.reject(std::move(icon).error());
  set_icon(**node, std::move(*icon));
  inv.resolve(nullptr);
}

// ---- Showing -------------------------------------------------------------------------------

void show_popup(Invocation inv) {
  auto menu = node_arg(inv, "rid", {MenuKind::Menu}, "a menu");
  if (!menu) return inv.reject(std::move(menu).error());
  auto window = target_window(inv);
  if (!window) return inv.reject(std::move(window).error());
  Status ok = popup(*menu, **window);
  if (!ok) return inv.reject(ok.error());
  inv.resolve(nullptr);
}

void as_window_menu(Invocation inv) {
  auto menu = node_arg(inv, "rid", {MenuKind::Menu}, "a menu");
  if (!menu) return inv.reject(std::move(menu).error());
  auto window = target_window(inv);
  if (!window) return inv.reject(std::move(window).error());
  set_window_menu(**window, *menu);
  inv.resolve(nullptr);
}

} // namespace

void register_menu_commands(CoreRegistry& r, App::Impl& app) {
  add_core(r, "menu", "new_menu", make(MenuKind::Menu));
  add_core(r, "menu", "new_submenu", make(MenuKind::Submenu));
  add_core(r, "menu", "new_item", make(MenuKind::Item));
  add_core(r, "menu", "new_check_item", make(MenuKind::Check));
  add_core(r, "menu", "new_separator", make(MenuKind::Separator));
  add_core(r, "menu", "new_icon_item", make(MenuKind::Icon));
  add_core(r, "menu", "append", put(Where::End));
  add_core(r, "menu", "prepend", put(Where::Start));
  add_core(r, "menu", "insert", put(Where::At));
  add_core(r, "menu", "find", find_item);
  add_core(r, "menu", "remove", remove_from_menu);
  add_core(r, "menu", "text", text);
  add_core(r, "menu", "set_text", change_text);
  add_core(r, "menu", "is_enabled", is_enabled);
  add_core(r, "menu", "set_enabled", change_enabled);
  add_core(r, "menu", "is_checked", is_checked);
  add_core(r, "menu", "set_checked", change_checked);
  add_core(r, "menu", "set_accelerator", change_accelerator);
  add_core(r, "menu", "set_icon", change_icon);
  add_core(r, "menu", "popup", show_popup);
  add_core(r, "menu", "set_as_app_menu", [](Invocation inv) {
    auto menu = node_arg(inv, "rid", {MenuKind::Menu}, "a menu");
    if (!menu) return inv.reject(std::move(menu).error());
    set_app_menu(*inv.app().impl(), *menu);
    inv.resolve(nullptr);
  });
  add_core(r, "menu", "set_as_window_menu", as_window_menu);
  watch_new_windows(app);
}

} // namespace shell::detail
