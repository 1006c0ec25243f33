// The menus set from a permitted page, against the GTK menus on screen: their items, labels,
// states, accelerators and icons, native activation reaching the page, menu bars of windows
// and of the application, and pop-ups.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core_page.h"
#include "menu.h"

namespace coretest {
namespace {

// Copies GTK's list into a vector. The list itself has to be freed, while the widgets stay owned
// by the container, so the pointers are valid as long as the widgets are.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  std::vector<GtkWidget*> out;
  for (GList* c = list; c; c = c->next) out.push_back(GTK_WIDGET(c->data));
  g_list_free(list);
  return out;
}

// What GTK shows in a menu shell: each item's label, state, accelerator, icon and submenu.
Json describe(GtkWidget* shell) {
  // Starts as an array, so that an empty submenu is reported as [] and not null.
  Json items = Json::array();
  for (GtkWidget* item : children_of(shell)) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      items.push_back({{"separator", true}});
      continue;
    }
    Json d;
    GtkWidget* label = find_widget(item, GTK_TYPE_ACCEL_LABEL);
    d["label"] = label ? gtk_label_get_text(GTK_LABEL(label)) : "";
    d["sensitive"] = gtk_widget_get_sensitive(item) != FALSE;
    // Written for check items alone, so a check item that is shown as a plain one, or the reverse,
    // changes the JSON.
    if (GTK_IS_CHECK_MENU_ITEM(item)) d["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
    guint key = 0;
    GdkModifierType mods{};
    if (label) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    if (key) {
      // GTK's own spelling: Ctrl+O comes out as <Primary>o.
      g_autofree char* name = gtk_accelerator_name(key, mods);
      d["accel"] = name;
    }
    if (GtkWidget* image = find_widget(item, GTK_TYPE_IMAGE)) {
      GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image));
      // The pixbuf's width stands for the icon: the 2 x 2 test image gives 2. An image widget
      // without a pixbuf gives null, which differs from an item that has no image widget and so
      // gets no `icon` key.
      d["icon"] = pixbuf ? Json(gdk_pixbuf_get_width(pixbuf)) : Json(nullptr);
    }
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) d["items"] = describe(submenu);
    items.push_back(d);
  }
  return items;
}

// Null while the window or its bar does not exist, which lets the `bar` step use it as its wait
// condition.
GtkWidget* menu_bar_of(App& app, std::string_view label) {
  GtkWindow* window = gtk_window_of(app, label);
  return window ? find_widget(GTK_WIDGET(window), GTK_TYPE_MENU_BAR) : nullptr;
}

// The item showing `text` below `shell`, submenus included.
GtkWidget* item_with_text(GtkWidget* shell, std::string_view text) {
  // Depth first: an item's own label is compared before its submenu is searched, so the first
  // match in menu order wins. Closed submenus are searched too, because their widgets exist
  // without being shown.
  for (GtkWidget* item : children_of(shell)) {
    GtkWidget* label = find_widget(item, GTK_TYPE_ACCEL_LABEL);
    if (label && text == gtk_label_get_text(GTK_LABEL(label))) return item;
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      if (GtkWidget* found = item_with_text(submenu, text)) return found;
    }
  }
  return nullptr;
}

// A missing key gives "". The call must have a JSON object as its body, as the result of
// json_body() is used directly.
std::string arg(const Invocation& inv, const char* name) { return inv.json_body()->value(name, ""); }

// Steps shared by the menu tests: "bar" {label} -> the menu bar's items once there is one;
// "activate" {label, text} activates an item of that bar; "press" {label, accel} gives the
// window an accelerator key.
void add_menu_bar_steps(Steps& steps) {
  steps["bar"] = [](App& app, Invocation inv) {
    // Read before `inv` is moved into settle_when. The closures copy `app` and `label` because
    // they may outlive this step, and the bar is looked up again for the answer rather than kept
    // as a pointer.
    std::string label = arg(inv, "label");
    settle_when(std::move(inv), "menu bar of " + label,
                [app, label]() mutable { return menu_bar_of(app, label) != nullptr; },
                [app, label]() mutable { return describe(menu_bar_of(app, label)); });
  };
  steps["activate"] = [](App& app, Invocation inv) {
    GtkWidget* item = item_with_text(menu_bar_of(app, arg(inv, "label")), arg(inv, "text"));
    if (!item) return inv.reject("no such item");
    // Emits the item's activation as GTK does for a user's choice; a check item also flips its
    // state.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    inv.resolve(nullptr);
  };
  steps["press"] = [](App& app, Invocation inv) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(arg(inv, "accel").c_str(), &key, &mods);
    GtkWindow* window = gtk_window_of(app, arg(inv, "label"));
    // True when an accelerator group of the window took the key, so a disabled item or a removed
    // accelerator shows up as false.
    inv.resolve(gtk_accel_groups_activate(G_OBJECT(window), key, mods) != FALSE);
  };
}

// Builds a tree, installs it as the window's bar, changes it through the page commands and reads
// the real widgets in between with `bar`: `tree0` is the tree as installed, `tree1` after the
// edits, `tree2` after the activations. The edits come after the install, so they must reach a bar
// that is already there.
TEST(CoreMenus, AWindowMenuBarShowsTheTreeFollowsEveryChangeAndActivationsReachThePage) {
  PageRun run;
  add_menu_bar_steps(run.steps);
  // The page waits for `heard` to grow after an activation, since the event may arrive later than
  // the answer of the step.
  run.script = R"js(
    var menu = await ok('menu|new_menu');
    var file = await ok('menu|new_submenu', {text: 'File', id: 'file'});
    var open = await ok('menu|new_item', {text: 'Open', id: 'open', accelerator: 'Ctrl+O'});
    var sep = await ok('menu|new_separator');
    var wrap = await ok('menu|new_check_item', {text: 'Wrap', id: 'wrap'});
    var img = await ok('image|new', {rgba: [255,0,0,255, 0,255,0,255, 0,0,255,255, 9,9,9,9],
                                     width: 2, height: 2});
    var pic = await ok('menu|new_icon_item', {text: 'Pic', id: 'pic', icon: img, enabled: false});
    var quit = await ok('menu|new_item', {text: 'Quit', id: 'quit'});
    var edit = await ok('menu|new_submenu', {text: 'Edit'});
    await ok('menu|append', {rid: file, item: open});
    await ok('menu|append', {rid: file, item: sep});
    await ok('menu|append', {rid: file, item: wrap});
    await ok('menu|insert', {rid: file, item: pic, position: 1});
    await ok('menu|prepend', {rid: file, item: quit});
    await ok('menu|append', {rid: menu, item: file});
    await ok('menu|append', {rid: menu, item: edit});
    r.set = await ok('menu|set_as_window_menu', {rid: menu});
    r.tree0 = await native('bar', {label: 'test'});

    await ok('menu|set_text', {rid: open, text: 'Open…'});
    await ok('menu|set_enabled', {rid: quit, enabled: false});
    await ok('menu|set_checked', {rid: wrap, checked: true});
    await ok('menu|set_accelerator', {rid: quit, accelerator: 'CmdOrCtrl+Shift+Q'});
    await ok('menu|set_accelerator', {rid: open, accelerator: null});
    await ok('menu|set_icon', {rid: pic, icon: null});
    await ok('menu|remove', {rid: file, item: sep});
    var paste = await ok('menu|new_item', {text: 'Paste', id: 'paste', accelerator: 'Ctrl+V'});
    await ok('menu|append', {rid: edit, item: paste});
    for (var accelerator of ['Ctrl+=', '<Alt>F3'])
      await ok('menu|append', {rid: edit, item: await ok('menu|new_item', {text: accelerator, accelerator: accelerator})});
    await ok('menu|append', {rid: file, item: open});  // moves it to the end
    r.tree1 = await native('bar', {label: 'test'});

    r.reads = [await ok('menu|text', {rid: open}), await ok('menu|text', {rid: edit}),
               await ok('menu|is_enabled', {rid: quit}), await ok('menu|is_enabled', {rid: pic}),
               await ok('menu|is_checked', {rid: wrap})];
    r.found = [await ok('menu|find', {rid: menu, id: 'wrap'}) === wrap,
               await ok('menu|find', {rid: menu, id: String(edit)}) === edit,
               await ok('menu|find', {rid: menu, id: 'nope'})];
    await ok('resources|close', {rid: paste});
    var paste_again = await ok('menu|find', {rid: edit, id: 'paste'});
    r.found_closed = [paste_again !== paste, await ok('menu|text', {rid: paste_again})];
    r.heard_before = heard.slice();

    await native('activate', {label: 'test', text: 'Wrap'});
    await waitFor(function () { return heard.length >= 1; });
    r.after_toggle = await ok('menu|is_checked', {rid: wrap});
    r.press_paste = await native('press', {label: 'test', accel: '<Control>v'});
    await waitFor(function () { return heard.length >= 2; });
    r.press_quit = await native('press', {label: 'test', accel: '<Control><Shift>q'});
    r.press_open = await native('press', {label: 'test', accel: '<Control>o'});
    r.tree2 = await native('bar', {label: 'test'});
    r.heard = heard.slice();
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("heard")) << r.dump();
  EXPECT_EQ(r["set"], nullptr);
  // File starts as Open, separator, Wrap; inserting Pic at 1 puts it after Open, and prepending
  // Quit moves the rest down one: Quit, Open, Pic, separator, Wrap.
  EXPECT_EQ(r["tree0"], Json::parse(R"([
    {"label":"File","sensitive":true,"items":[
      {"label":"Quit","sensitive":true},
      {"label":"Open","sensitive":true,"accel":"<Primary>o"},
      {"label":"Pic","sensitive":false,"icon":2},
      {"separator":true},
      {"label":"Wrap","sensitive":true,"checked":false}]},
    {"label":"Edit","sensitive":true,"items":[]}])"));
  // The separator is gone, and Open, appended a second time, moved to the end instead of appearing
  // twice. The accelerators were given as CmdOrCtrl+Shift+Q, Ctrl+= and GTK's <Alt>F3, and all
  // three are shown in GTK's form.
  EXPECT_EQ(r["tree1"], Json::parse(R"([
    {"label":"File","sensitive":true,"items":[
      {"label":"Quit","sensitive":false,"accel":"<Primary><Shift>q"},
      {"label":"Pic","sensitive":false,"icon":null},
      {"label":"Wrap","sensitive":true,"checked":true},
      {"label":"Open…","sensitive":true}]},
    {"label":"Edit","sensitive":true,"items":[{"label":"Paste","sensitive":true,"accel":"<Primary>v"},
      {"label":"Ctrl+=","sensitive":true,"accel":"<Primary>equal"},
      {"label":"<Alt>F3","sensitive":true,"accel":"<Alt>F3"}]}])"));
  EXPECT_EQ(r["reads"], Json::parse(R"(["Open…","Edit",false,false,true])"));
  // `edit` was made without an id and is found by its resource id as text; an unknown id gives
  // null, not an error.
  EXPECT_EQ(r["found"], Json::parse("[true,true,null]"));
  // Closing the resource id does not take the item out of its menu: find hands out a new id for
  // it, and the text is still there.
  EXPECT_EQ(r["found_closed"], Json::parse(R"([true,"Paste"])"));
  // Changing a check item's state is no activation.
  EXPECT_EQ(r["heard_before"], Json::array());

  // Wrap had been set to true, so one activation turns it off.
  EXPECT_EQ(r["after_toggle"], false);
  EXPECT_EQ(r["press_paste"], true);
  EXPECT_EQ(r["press_quit"], false);  // disabled
  EXPECT_EQ(r["press_open"], false);  // its accelerator was taken away
  // Index 2 is Wrap in the order of `tree1`: Quit, Pic, Wrap, Open. The widget has to agree with
  // what `is_checked` read.
  EXPECT_EQ(r["tree2"][0]["items"][2]["checked"], false);
  // Two entries for four triggers: the two refused key presses told the page nothing.
  EXPECT_EQ(r["heard"], Json::parse(R"([{"id":"wrap"},{"id":"paste"}])"));
}

// The application's menu bar goes to every window without one of its own, later ones too;
// one item shown in several windows changes in all of them.
TEST(CoreMenus, TheApplicationMenuBarReachesEveryWindowWithoutItsOwnNowAndLater) {
  // "test" gets its own bar first, "second-old" exists when the application's bar is set, and
  // "second-new" is opened afterwards, which covers the three cases.
  PageRun run;
  add_menu_bar_steps(run.steps);
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-old"));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["open_window"] = [](App& app, Invocation inv) {
    auto w = app.build_window(local_window("second-new"));
    if (!w) return inv.reject(w.error());
    inv.resolve(nullptr);
  };
  run.script = R"js(
    var own = await ok('menu|new_menu');
    await ok('menu|append', {rid: own, item: await ok('menu|new_item', {text: 'Mine'})});
    await ok('menu|set_as_window_menu', {rid: own});
    var app = await ok('menu|new_menu');
    var help = await ok('menu|new_item', {text: 'Help', id: 'help'});
    var sync = await ok('menu|new_check_item', {text: 'Sync', id: 'sync'});
    await ok('menu|append', {rid: app, item: help});
    await ok('menu|append', {rid: app, item: sync});
    await ok('menu|set_as_app_menu', {rid: app});
    await native('open_window');
    r.old = await native('bar', {label: 'second-old'});
    r.new = await native('bar', {label: 'second-new'});
    r.own = await native('bar', {label: 'test'});
    await ok('menu|set_text', {rid: help, text: 'Help!'});
    await native('activate', {label: 'second-old', text: 'Sync'});
    await native('activate', {label: 'second-new', text: 'Help!'});
    await waitFor(function () { return heard.length >= 2; });
    r.old2 = await native('bar', {label: 'second-old'});
    r.new2 = await native('bar', {label: 'second-new'});
    r.sync = await ok('menu|is_checked', {rid: sync});
    r.heard = heard.slice();
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("heard")) << r.dump();
  Json app_bar = Json::parse(R"([{"label":"Help","sensitive":true},{"label":"Sync","sensitive":true,"checked":false}])");
  EXPECT_EQ(r["old"], app_bar);
  EXPECT_EQ(r["new"], app_bar);
  EXPECT_EQ(r["own"], Json::parse(R"([{"label":"Mine","sensitive":true}])"));
  // The new label was set by the page, the check mark by activating Sync in "second-old" alone;
  // both bars have to show both changes.
  Json changed = Json::parse(R"([{"label":"Help!","sensitive":true},{"label":"Sync","sensitive":true,"checked":true}])");
  EXPECT_EQ(r["old2"], changed);
  EXPECT_EQ(r["new2"], changed);
  EXPECT_EQ(r["sync"], true);
  // The items were activated in other windows' bars, yet the page that made them hears it, in
  // order of activation.
  EXPECT_EQ(r["heard"], Json::parse(R"([{"id":"sync"},{"id":"help"}])"));
}

// Every install of a menu builds new widgets for its nodes; the nodes keep references to the
// widgets on screen only, however often the page installs the menu again.
TEST(CoreMenus, ReinstalledMenusKeepOnlyTheirLiveWidgets) {
  PageRun run;
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-bar"));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  // For each resource id in `rids`: the widget references its node holds, and how many of
  // those widgets are still there.
  run.steps["views"] = [](App& app, Invocation inv) {
    // The nodes are looked up in the resource table of "test", the window whose page made them,
    // even when some of their widgets are in another window.
    auto state = shell::detail::Access::state(*app.window("test"));
    Json out = Json::array();
    for (std::uint64_t rid : inv.json_body()->at("rids")) {
      auto node = std::get<std::shared_ptr<shell::detail::MenuNode>>(*state->resources.find(rid));
      std::size_t live = 0;
      for (const auto& view : node->views) {
        // get() yields a strong reference, or null for a widget that is gone, so the reference is
        // released after counting. A node with more views than live widgets would have kept stale
        // ones.
        if (GtkWidget* widget = view->get()) {
          ++live;
          g_object_unref(widget);
        }
      }
      out.push_back({{"held", node->views.size()}, {"live", live}});
    }
    inv.resolve(out);
  };
  // A command without a label acts on the page's own window. `views` runs after each install, so a
  // leftover shows at the install that caused it rather than at the end.
  run.script = R"js(
    var menu = await ok('menu|new_menu');
    var more = await ok('menu|new_submenu', {text: 'More'});
    var one = await ok('menu|new_item', {text: 'One'});
    var two = await ok('menu|new_check_item', {text: 'Two'});
    await ok('menu|append', {rid: more, item: two});
    await ok('menu|append', {rid: menu, item: one});
    await ok('menu|append', {rid: menu, item: more});
    var rids = [menu, more, one, two];
    r.installs = [];
    for (var [command, label] of [['set_as_window_menu'], ['set_as_window_menu'], ['set_as_window_menu'],
                                  ['set_as_app_menu'], ['set_as_app_menu'], ['set_as_app_menu'],
                                  ['set_as_window_menu', 'second-bar'], ['set_as_window_menu']]) {
      await ok('menu|' + command, label ? {rid: menu, label: label} : {rid: menu});
      r.installs.push(await native('views', {rids: rids}));
    }
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("installs")) << r.dump();
  // Each menu bar shows every node once (the submenu as its item).
  auto shown_in = [](int bars) {
    // Equal numbers mean that no node holds a stale reference; the four entries are `menu`,
    // `more`, `one` and `two`.
    Json each = {{"held", bars}, {"live", bars}};
    return Json{each, each, each, each};
  };
  // Window "test" gets its own bar three times; then the application's bar goes to window
  // "second-bar" (three times), which then gets its own; then "test" again.
  Json expected = {shown_in(1), shown_in(1), shown_in(1), shown_in(2), shown_in(2),
                   shown_in(2), shown_in(2), shown_in(2)};
  // The seventh install keeps the count at 2: a bar of its own replaces the application's bar in
  // "second-bar", and the one in "test" stays.
  EXPECT_EQ(r["installs"], expected);
}

// The visible pop-up menu, if one is on screen.
GtkWidget* shown_popup() {
  // GTK puts a pop-up menu into a toplevel window of its own, so the menu is found as a toplevel's
  // child. The list has to be freed, but the windows in it stay GTK's. With several visible menus
  // the last one listed is returned.
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

// Unlike shown_popup this counts hidden menus too: false means that no toplevel holds a menu any
// more, not just that none is in sight.
bool any_popup_left() {
  bool left = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (child && GTK_IS_MENU(child)) left = true;
  }
  g_list_free(toplevels);
  return left;
}

// `point` moves the pointer, `popup` reports where the menu opened, and `choose` picks an item and
// waits until the menu is gone. The pointer has to be placed before `menu|popup` is called,
// because the menu opens wherever it is.
TEST(CoreMenus, APopupOpensAtThePointerInItsWindowAndGoesOnceClosed) {
  PageRun run;
  run.steps["point"] = [](App& app, Invocation inv) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(app, "test")));
    int x = 0, y = 0;
    // The origin is in root window coordinates, as are the warp and the device position, so the
    // target is 50 right of and 60 below the window's corner.
    gdk_window_get_origin(window, &x, &y);
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), x + 50, y + 60);
    // The warp takes effect asynchronously; without waiting, the menu could open at the old
    // position.
    settle_when(std::move(inv), "pointer", [pointer, x, y] {
      int px, py;
      gdk_device_get_position(pointer, nullptr, &px, &py);
      return px == x + 50 && py == y + 60;
    }, [x, y] { return Json{x + 50, y + 60}; });
  };
  run.steps["popup"] = [](App&, Invocation inv) {
    // The menu must be mapped before its position on screen means anything.
    settle_when(std::move(inv), "pop-up", [] { return shown_popup() && gtk_widget_get_mapped(shown_popup()); }, [] {
      GtkWidget* menu = shown_popup();
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &x, &y);
      return Json{{"items", describe(menu)}, {"at", {x, y}}};
    });
  };
  run.steps["choose"] = [](App&, Invocation inv) {
    GtkWidget* menu = shown_popup();
    GtkWidget* item = menu ? item_with_text(menu, arg(inv, "text")) : nullptr;
    if (!item) return inv.reject("no such item");
    // As a click does: the menu closes, then the item is activated.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
    settle_when(std::move(inv), "pop-up gone", [] { return !any_popup_left(); }, [] { return Json(nullptr); });
  };
  run.script = R"js(
    var menu = await ok('menu|new_menu');
    var more = await ok('menu|new_submenu', {text: 'More'});
    await ok('menu|append', {rid: more, item: await ok('menu|new_item', {text: 'Three', id: 'three'})});
    for (var [text, id] of [['One', 'one'], ['Two', 'two']])
      await ok('menu|append', {rid: menu, item: await ok('menu|new_item', {text: text, id: id})});
    await ok('menu|append', {rid: menu, item: more});
    r.pointer = await native('point');
    r.opened = await ok('menu|popup', {rid: menu});
    r.popup = await native('popup');
    r.gone = await native('choose', {text: 'Two'});
    await waitFor(function () { return heard.length >= 1; });
    r.heard = heard.slice();
    r.bad = [await call('menu|popup', {rid: more}), await call('menu|popup', {rid: menu, label: 'second-nope'}),
             await call('menu|popup', {rid: menu, label: 3})];
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("bad")) << r.dump();
  EXPECT_EQ(r["opened"], nullptr);
  EXPECT_EQ(r["popup"]["items"], Json::parse(R"([{"label":"One","sensitive":true},{"label":"Two","sensitive":true},
    {"label":"More","sensitive":true,"items":[{"label":"Three","sensitive":true}]}])"));
  // The menu's top left corner must be exactly at the pointer. GTK shifts a menu that would leave
  // the screen, so this also needs room to the right of and below the point.
  EXPECT_EQ(r["popup"]["at"], r["pointer"]);
  EXPECT_EQ(r["gone"], nullptr);
  EXPECT_EQ(r["heard"], Json::parse(R"([{"id":"two"}])"));
  // `more` is resource 2, the second one made. The three calls fail on the kind of resource, on an
  // unknown window and on a label of the wrong type.
  EXPECT_EQ(r["bad"], Json::parse(R"([
    {"err":"invalid args `rid` for command `core:menu|popup`: resource 2 is a submenu; expected a menu"},
    {"err":"invalid args `label` for command `core:menu|popup`: no window labelled `second-nope`"},
    {"err":"invalid args `label` for command `core:menu|popup`: expected a string"}])"));
}

} // namespace
} // namespace coretest
