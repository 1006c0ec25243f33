// Bad input to the windows, web views, paths and menus sets: each gets the shell's rejection
// text and changes nothing. (Images and resources: images_page_test.cpp.)
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core_page.h"
#include "shell/testing.h"

namespace coretest {
namespace {

// One call and the rejection it must get; `args` is page script, evaluated in the page where
// `item`, `check`, `sep`, `menu`, `sub`, `sub2` and `img` are resource ids.
struct BadCall {
  // The command as the page names it; the expected messages carry the same name with `core:` in
  // front.
  const char* command;
  // Spliced into the script unquoted, so a row can pass page variables such as `menu`, or values
  // that JSON cannot hold, such as a Uint8Array.
  const char* args;
  std::string rejection;  // after "invalid args " unless it starts with '!'
};

// The table becomes one page script: after the setup it makes the calls in table order and stores
// the answers in `r.calls`, so answer i belongs to row i. The rows share the resources made by the
// setup, which works because refused calls leave them as they were.
TEST(CoreBadInput, WrongArgumentsUnknownWindowsAndImpossibleMenusAreRejected) {
  // Messages quote resource ids from the setup's creation order: 3 is `menu`, 4 `item`, 5 `check`,
  // 6 `sep`, 7 `sub`, 8 `sub2`. `menu` holds just `item`, so inserting `check` allows positions 0
  // and 1, and position 2 is refused. `sub2` already sits in `sub`, so putting `sub` into `sub2`
  // would close a loop. `second-nope` is not a window at any time, while `second-gone` was one and
  // has been closed.
  const std::vector<BadCall> calls = {
      {"window|inner_size", "{label: 'second-nope'}", "`label` for command `core:window|inner_size`: no window labelled `second-nope`"},
      {"window|inner_size", "{label: 5}", "`label` for command `core:window|inner_size`: expected a string"},
      {"window|inner_size", "new Uint8Array([1])", "`label` for command `core:window|inner_size`: the arguments are raw bytes"},
      {"window|title", "[1]", "`label` for command `core:window|title`: the arguments are not a JSON object"},
      {"window|toggle_maximize", "{label: 'second-gone'}", "`label` for command `core:window|toggle_maximize`: no window labelled `second-gone`"},
      {"window|monitor_from_point", "{x: '1', y: 0}", "`x` for command `core:window|monitor_from_point`: expected a number"},
      {"window|monitor_from_point", "{x: 1}", "`y` for command `core:window|monitor_from_point`: missing required key"},
      {"webview|size", "{label: 'second-gone'}", "`label` for command `core:webview|size`: no window labelled `second-gone`"},
      {"webview|toggle_devtools", "{label: null, x: 1}", "!"},  // null is absent: the caller's
      {"path|join", "{paths: 'a'}", "`paths` for command `core:path|join`: expected an array of strings"},
      {"path|resolve", "{paths: ['a', 1]}", "`paths` for command `core:path|resolve`: expected an array of strings"},
      {"path|normalize", "{}", "`path` for command `core:path|normalize`: missing required key"},
      {"path|basename", "{path: 'a', suffix: 1}", "`suffix` for command `core:path|basename`: expected a string"},
      {"path|resolve_directory", "{directory: 'nope'}",
       "`directory` for command `core:path|resolve_directory`: unknown directory `nope`; expected one of "
       "home, temp, data, config, cache, app_data, app_config, app_cache"},
      {"menu|new_item", "{}", "`text` for command `core:menu|new_item`: missing required key"},
      {"menu|new_item", "{text: 'x', enabled: 'yes'}", "`enabled` for command `core:menu|new_item`: expected a boolean"},
      {"menu|new_item", "{text: 'x', accelerator: 'Ctrl+Nope'}", "`accelerator` for command `core:menu|new_item`: not an accelerator: `Ctrl+Nope`"},
      {"menu|new_item", "{text: 'x', accelerator: 'Hyper+X'}", "`accelerator` for command `core:menu|new_item`: not an accelerator: `Hyper+X`"},
      {"menu|new_icon_item", "{text: 'x', icon: 999}", "`icon` for command `core:menu|new_icon_item`: unknown resource id 999"},
      {"menu|new_icon_item", "{text: 'x', icon: menu}", "`icon` for command `core:menu|new_icon_item`: resource 3 is not an image"},
      {"menu|append", "{rid: item, item: check}", "`rid` for command `core:menu|append`: resource 4 is a menu item; expected a menu or a submenu"},
      {"menu|append", "{rid: menu, item: menu}", "`item` for command `core:menu|append`: a menu cannot go into a menu; a submenu can"},
      {"menu|append", "{rid: sub, item: sub}", "`item` for command `core:menu|append`: a submenu cannot go into itself"},
      {"menu|append", "{rid: sub2, item: sub}", "`item` for command `core:menu|append`: a submenu cannot go into itself"},
      {"menu|insert", "{rid: menu, item: check, position: 2}", "`position` for command `core:menu|insert`: expected at most 1"},
      // Counted without the item itself when it moves within its menu.
      {"menu|insert", "{rid: menu, item: item, position: 1}", "`position` for command `core:menu|insert`: expected at most 0"},
      {"menu|insert", "{rid: menu, item: item, position: -1}", "`position` for command `core:menu|insert`: expected a non-negative integer"},
      {"menu|remove", "{rid: menu, item: check}", "`item` for command `core:menu|remove`: the item is not in this menu"},
      {"menu|is_checked", "{rid: item}", "`rid` for command `core:menu|is_checked`: resource 4 is a menu item; expected a check menu item"},
      {"menu|set_checked", "{rid: check, checked: 1}", "`checked` for command `core:menu|set_checked`: expected a boolean"},
      {"menu|text", "{rid: sep}", "`rid` for command `core:menu|text`: resource 6 is a separator; expected an item with text"},
      {"menu|set_text", "{rid: menu, text: 'x'}", "`rid` for command `core:menu|set_text`: resource 3 is a menu; expected an item with text"},
      {"menu|set_icon", "{rid: item, icon: img}", "`rid` for command `core:menu|set_icon`: resource 4 is a menu item; expected an icon menu item"},
      {"menu|set_accelerator", "{rid: sub, accelerator: 'Ctrl+S'}", "`rid` for command `core:menu|set_accelerator`: resource 7 is a submenu; expected a menu item"},
      {"menu|find", "{rid: menu, id: 3}", "`id` for command `core:menu|find`: expected a string"},
      {"menu|set_as_app_menu", "{rid: sub}", "`rid` for command `core:menu|set_as_app_menu`: resource 7 is a submenu; expected a menu"},
      {"menu|set_as_window_menu", "{rid: menu, label: 'second-gone'}", "`label` for command `core:menu|set_as_window_menu`: no window labelled `second-gone`"},
      {"menu|popup", "{rid: 4.5}", "`rid` for command `core:menu|popup`: expected a non-negative integer"},
  };
  // Closing the window comes first, so that rows naming `second-gone` meet a window that is gone.
  // The order of the creating calls matters: one more resource before `menu` would shift the ids
  // in the expected messages.
  std::string script = R"js(
    await native('close_second');
    var img = await ok('image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
    var other = await ok('image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
    var menu = await ok('menu|new_menu');
    var item = await ok('menu|new_item', {text: 'Item'});
    var check = await ok('menu|new_check_item', {text: 'Check'});
    var sep = await ok('menu|new_separator');
    var sub = await ok('menu|new_submenu', {text: 'Sub'});
    var sub2 = await ok('menu|new_submenu', {text: 'Sub2'});
    await ok('menu|append', {rid: menu, item: item});
    await ok('menu|append', {rid: sub, item: sub2});
    r.ids = [img, other, menu, item, check, sep, sub, sub2];
    r.calls = [];
  )js";
  for (const auto& c : calls) {
    // A row turns into a line such as r.calls.push(await call('window|inner_size', {label: 5}));
    // and the await keeps the answers in table order.
    script += "r.calls.push(await call('" + std::string(c.command) + "', " + c.args + "));\n";
  }
  // `item` was made without an id of its own and is found by its resource id as text, here "4".
  // Running last, this looks at the menu after the refused moves.
  script += "r.menu_items = await ok('menu|find', {rid: menu, id: String(item)});";
  PageRun run;
  run.script = script;
  // The window must exist at first, or `close_second` would have nothing to close.
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-gone"));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["close_second"] = [](App& app, Invocation inv) {
    auto window = app.window("second-gone");
    (void)window->close();
    // The answer goes back once the window is no longer alive, not right after close(), so the
    // page's next calls cannot still find it. The condition holds its own copy of `window`, since
    // it may run after this step has returned.
    settle_when(
        std::move(inv), "window closed", [window] { return !shell::testing::alive(*window); },
        [] { return Json(nullptr); });
  };
  auto reports = run_page(run);
  const Json& r = reports["test"];
  // `menu_items` is the script's last entry, so its presence shows that the script ran to its end;
  // otherwise the dump tells how far it came.
  ASSERT_TRUE(r.contains("menu_items")) << r.dump();
  // Ids count from 1 in creation order; a mismatch here explains wrong ids in the messages below.
  EXPECT_EQ(r["ids"], Json::parse("[1,2,3,4,5,6,7,8]"));
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(r["calls"].size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& c = calls[i];
    // "!" marks a call that must succeed; its value is left open and just the `ok` key is checked.
    if (c.rejection == "!") {
      EXPECT_TRUE(r["calls"][i].contains("ok")) << c.command << " " << c.args << ": " << r["calls"][i];
      continue;
    }
    // Compares the whole answer, so a differing word or an additional key fails the row.
    EXPECT_EQ(r["calls"][i], Json({{"err", "invalid args " + c.rejection}})) << c.command << " " << c.args;
  }
  // The item stayed where it was through the refused moves.
  EXPECT_EQ(r["menu_items"], 4);
}

} // namespace
} // namespace coretest
