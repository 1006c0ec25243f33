// The web views set from a permitted page, against what GTK and WebKit report.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "core_page.h"

namespace coretest {
namespace {

// Measures where the web view really sits: its own point (0, 0) is translated into window
// coordinates, so whatever GTK packs above it shows up as y. Both coordinates start at -1, a value
// no check below expects.
Json webview_geometry(GtkWindow* window) {
  GtkWidget* webview = find_widget(GTK_WIDGET(window), WEBKIT_TYPE_WEB_VIEW);
  GtkWidget* bar = find_widget(GTK_WIDGET(window), GTK_TYPE_MENU_BAR);
  int x = -1, y = -1;
  gtk_widget_translate_coordinates(webview, GTK_WIDGET(window), 0, 0, &x, &y);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Without a menu bar the height is 0, which the await_bar step takes as "not there yet".
  return {{"x", x}, {"y", y},
          {"width", gtk_widget_get_allocated_width(webview)},
          {"height", gtk_widget_get_allocated_height(webview)},
          {"window", {width, height}},
          {"bar_height", bar ? gtk_widget_get_allocated_height(bar) : 0}};
}

WebKitWebView* webview_of(App& app, std::string_view label) {
  return WEBKIT_WEB_VIEW(find_widget(GTK_WIDGET(gtk_window_of(app, label)), WEBKIT_TYPE_WEB_VIEW));
}

// Both values are made real booleans, because the checks compare them with JSON true and false,
// and a JSON number 1 is not equal to true.
Json inspector_state(WebKitWebView* webview) {
  return {{"extras", webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webview)) != FALSE},
          {"open", webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(webview)) != nullptr}};
}

// This test runs at scale factor 1, so the logical and physical halves of the expected answer hold
// the same numbers.
Json xy(int x, int y) {
  return {{"logical", {{"x", x}, {"y", y}}}, {"physical", {{"x", x}, {"y", y}}}, {"scale_factor", 1}};
}
Json wh(int w, int h) {
  return {{"logical", {{"width", w}, {"height", h}}}, {"physical", {{"width", w}, {"height", h}}},
          {"scale_factor", 1}};
}

// A menu bar moves the web view down inside its window; position and size follow it.
TEST(CoreWebviews, PositionSizeAndListFollowGtkAndTheToggleOpensWebKitsInspector) {
  PageRun run;
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-wv", "blank.html", 600, 420));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["geometry"] = [](App& app, Invocation inv) {
    inv.resolve(webview_geometry(gtk_window_of(app, "second-wv")));
  };
  run.steps["await_bar"] = [](App& app, Invocation inv) {
    GtkWindow* w = gtk_window_of(app, "second-wv");
    // The menu call can answer before GTK has laid the window out again. The bar having a height
    // is not enough: the web view must also have moved down by just that height, or position1 and
    // size1 could be read halfway through the layout.
    settle_when(std::move(inv), "menu bar", [w] {
      Json g = webview_geometry(w);
      return g["bar_height"].get<int>() > 0 && g["y"] == g["bar_height"];
    }, [w] { return webview_geometry(w); });
  };
  run.steps["inspector"] = [](App& app, Invocation inv) {
    inv.resolve(inspector_state(webview_of(app, "test")));
  };
  run.steps["await_inspector"] = [](App& app, Invocation inv) {
    WebKitWebView* webview = webview_of(app, "test");
    bool open = inv.json_body()->value("open", false);
    // The toggle only starts WebKit's work, so the step waits until the inspector's state matches
    // the argument; a missing argument counts as waiting for it to be closed.
    settle_when(std::move(inv), "inspector", [webview, open] {
      return inspector_state(webview)["open"] == open;
    }, [webview] { return inspector_state(webview); });
  };
  // The order matters: each native reading is taken next to the commands it is compared with, and
  // the menu is set only after the first position and size are in.
  run.script = R"js(
    var target = {label: 'second-wv'};
    r.list = await ok('webview|list');
    r.native0 = await native('geometry');
    r.position0 = await ok('webview|position', target);
    r.size0 = await ok('webview|size', target);
    var menu = await ok('menu|new_menu');
    await ok('menu|append', {rid: menu, item: await ok('menu|new_item', {text: 'Only'})});
    await ok('menu|set_as_window_menu', {rid: menu, label: 'second-wv'});
    r.native1 = await native('await_bar');
    r.position1 = await ok('webview|position', target);
    r.size1 = await ok('webview|size', target);

    r.dev0 = await native('inspector');
    r.toggle = await ok('webview|toggle_devtools');
    r.dev1 = await native('await_inspector', {open: true});
    await ok('webview|toggle_devtools');
    r.dev2 = await native('await_inspector', {open: false});
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  // dev2 is the last value the script stores, so its presence shows that every await before it
  // came through.
  ASSERT_TRUE(r.contains("dev2")) << r.dump();
  EXPECT_EQ(r["list"], Json::parse(R"(["second-wv","test"])"));

  const Json& n0 = r["native0"];
  // Position and size are checked twice, against fixed numbers and against GTK, so that a mistake
  // shared by the command and the native reading still shows.
  EXPECT_EQ(r["position0"], xy(0, 0));
  EXPECT_EQ(r["position0"], xy(n0["x"], n0["y"]));
  EXPECT_EQ(r["size0"], wh(600, 420));
  EXPECT_EQ(r["size0"], wh(n0["width"], n0["height"]));

  const Json& n1 = r["native1"];
  int bar = n1["bar_height"];
  EXPECT_GT(bar, 0);
  EXPECT_EQ(r["position1"], xy(0, bar));
  EXPECT_EQ(r["size1"], wh(n1["width"], n1["height"]));
  // Bar and web view fill the window's height with nothing left over: in a window 420 high, a bar
  // of 25 leaves 395 for the web view.
  EXPECT_EQ(n1["height"].get<int>() + bar, n1["window"][1].get<int>());

  EXPECT_EQ(r["dev0"], Json::parse(R"({"extras":false,"open":false})"));
  EXPECT_EQ(r["toggle"], nullptr);
  EXPECT_EQ(r["dev1"], Json::parse(R"({"extras":true,"open":true})"));
  // Closing the inspector leaves developer extras switched on; only "open" goes back.
  EXPECT_EQ(r["dev2"], Json::parse(R"({"extras":true,"open":false})"));
}

} // namespace
} // namespace coretest
