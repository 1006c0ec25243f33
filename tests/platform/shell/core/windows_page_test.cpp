// The windows set from a permitted page, against what GTK and GDK report for the same windows.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core_page.h"
#include "fake_wm.h"

namespace coretest {
namespace {

// Collects GDK's own numbers, all in logical pixels, with the scale beside them so that the test
// can work out the physical ones. The window must be realized, since origin and frame come from
// its GdkWindow.
Json native_geometry(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gdk_window_get_origin(gdk_window, &x, &y);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return {{"size", {width, height}}, {"origin", {x, y}},
          {"frame", {frame.x, frame.y, frame.width, frame.height}},
          {"scale", gtk_widget_get_scale_factor(GTK_WIDGET(window))}};
}

// Builds the answer a geometry command should give: every member of the logical part is multiplied
// by the scale, so 640 x 360 at scale 2 has the physical part 1280 x 720. The members must be
// integers.
Json logical_physical(Json logical, int scale) {
  Json physical = logical;
  // The loop writes through references into the copy; the logical part keeps its numbers.
  for (auto& [key, value] : physical.items()) value = value.get<int>() * scale;
  return {{"logical", logical}, {"physical", physical}, {"scale_factor", scale}};
}

Json xy(int x, int y, int scale) { return logical_physical({{"x", x}, {"y", y}}, scale); }
Json wh(int w, int h, int scale) { return logical_physical({{"width", w}, {"height", h}}, scale); }

// With GDK_SCALE=2 every logical pixel is two physical ones, so the two kinds differ.
// GTK_THEME picks the dark variant over the settings, which ask for none.
TEST(CoreWindows, GeometryMonitorsAndCursorMatchGdkInLogicalAndPhysicalPixels) {
  ::setenv("GDK_SCALE", "2", 1);
  ::setenv("GTK_THEME", "Adwaita:dark", 1);
  // Both variables are set before the run starts GTK, because GDK and GTK take them from the
  // environment as they start up; set later, they would leave the scale at 1 and the theme light.
  PageRun run;
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-geo", "blank.html", 500, 300));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["resize_and_move"] = [](App& app, Invocation inv) {
    GtkWindow* w = gtk_window_of(app, "second-geo");
    gtk_window_resize(w, 640, 360);
    gtk_window_move(w, 100, 80);
    // Resize and move are requests to the X server and take effect some main loop turns later. The
    // step answers once all four numbers have arrived, so the commands that follow read a settled
    // window.
    settle_when(std::move(inv), "resize and move", [w] {
      int width, height, x, y;
      gtk_window_get_size(w, &width, &height);
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &x, &y);
      return width == 640 && height == 360 && x == 100 && y == 80;
    }, [w] { return native_geometry(w); });
  };
  run.steps["warp"] = [](App&, Invocation inv) {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), 123, 77);
    // The pointer's new position also comes back through the X server, so the cursor command must
    // wait for it. The script uses no value from this step, hence the null.
    settle_when(std::move(inv), "pointer warp", [pointer] {
      int x, y;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return x == 123 && y == 77;
    }, [] { return Json(nullptr); });
  };
  run.steps["monitors"] = [](App& app, Invocation inv) {
    GdkDisplay* display = gdk_display_get_default();
    Json all = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      all.push_back({{"geometry", {g.x, g.y, g.width, g.height}},
                     {"scale", gdk_monitor_get_scale_factor(m)}});
    }
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(app, "second-geo")));
    GdkMonitor* current = gdk_display_get_monitor_at_window(display, gdk_window);
    // Stays -1 if no monitor in the list is the one GDK names for the window; the check for 0 then
    // fails instead of passing by chance.
    int current_index = -1;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      if (gdk_display_get_monitor(display, i) == current) current_index = i;
    }
    // GDK may know no primary monitor, so the step reports just whether there is one, and the test
    // asks the command to agree either way.
    inv.resolve({{"all", all}, {"current", current_index},
                 {"primary", gdk_display_get_primary_monitor(display) != nullptr}});
  };
  // Commands with a target ask about second-geo; those without one ask about the calling window,
  // test. The geometry is read after resize_and_move has settled and the cursor after warp has.
  run.script = R"js(
    r.list = await ok('window|list');
    r.native = await native('resize_and_move');
    var target = {label: 'second-geo'};
    for (var c of ['inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor'])
      r[c] = await ok('window|' + c, target);
    r.own_size = await ok('window|inner_size');
    await native('warp');
    r.cursor = await ok('window|cursor_position');
    r.monitors = await native('monitors');
    r.available = await ok('window|available_monitors');
    r.current = await ok('window|current_monitor', target);
    r.primary = await ok('window|primary_monitor');
    r.at_point = await ok('window|monitor_from_point', {x: 10.5, y: 20});
    r.off_screen = await ok('window|monitor_from_point', {x: -5000, y: 0});
    r.theme = await ok('window|theme');
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("native")) << r.dump();
  EXPECT_EQ(r["list"], Json::parse(R"(["second-geo","test"])"));

  const Json& n = r["native"];
  // If the scale did not reach GTK, logical and physical pixels would be equal and the checks
  // below could not tell them apart, so the test stops here.
  ASSERT_EQ(n["scale"], 2);
  EXPECT_EQ(r["inner_size"], wh(640, 360, 2));
  // Ties the answer to GTK's own size as well as to the requested one.
  EXPECT_EQ(r["inner_size"]["logical"]["width"], n["size"][0]);
  EXPECT_EQ(r["outer_size"], wh(n["frame"][2], n["frame"][3], 2));
  EXPECT_EQ(r["inner_position"], xy(100, 80, 2));
  EXPECT_EQ(r["outer_position"], xy(n["frame"][0], n["frame"][1], 2));
  EXPECT_EQ(r["scale_factor"], 2);
  // Asked without a label, the command answers for the page's own window, whose 640 x 400 differs
  // from the 640 x 360 of second-geo, so a mix-up of the two shows.
  EXPECT_EQ(r["own_size"], wh(640, 400, 2));
  // The pointer was warped in logical pixels, so 123, 77 must come back as 246, 154 physical.
  EXPECT_EQ(r["cursor"], xy(123, 77, 2));

  // Xvfb's one screen is 1600 x 1200 physical pixels.
  ASSERT_EQ(r["monitors"]["all"].size(), 1u);
  // GDK reports monitors in logical pixels: 1600 / 2 = 800 and 1200 / 2 = 600.
  EXPECT_EQ(r["monitors"]["all"][0]["geometry"], Json::parse("[0,0,800,600]"));
  ASSERT_EQ(r["available"].size(), 1u);
  const Json& monitor = r["available"][0];
  EXPECT_EQ(monitor["scale_factor"], 2);
  EXPECT_EQ(monitor["logical"], Json::parse(R"({"x":0,"y":0,"width":800,"height":600})"));
  EXPECT_EQ(monitor["physical"], Json::parse(R"({"x":0,"y":0,"width":1600,"height":1200})"));
  EXPECT_EQ(monitor["work_area"]["physical"]["width"], 1600);
  EXPECT_EQ(r["monitors"]["current"], 0);
  // The three ways to find a monitor must give the very same description as the list does, not
  // just the same size.
  EXPECT_EQ(r["current"], monitor);
  EXPECT_EQ(r["at_point"], monitor);
  // A point outside every monitor gives null, not the nearest monitor.
  EXPECT_EQ(r["off_screen"], nullptr);
  EXPECT_EQ(r["primary"].is_null(), !r["monitors"]["primary"].get<bool>());
  EXPECT_EQ(r["theme"], "dark");
}

// One list serves three uses: the script's command names, the keys of native_flags and the loop of
// checks. A name added here needs an entry in native_flags too, or the comparison of the two sides
// fails.
constexpr const char* kFlags[] = {
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "is_always_on_top", "is_modal", "is_skip_taskbar"};

// What GTK and GDK say of the same window, under the command names.
Json native_flags(GtkWindow* w) {
  // The window must be realized: fullscreen, minimized and above are read from its GdkWindow's
  // state bits, the others from GTK's own properties.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
  GdkWindowState state = gdk_window_get_state(gdk_window);
  // One property answers for two commands: a window that cannot be resized cannot be maximized
  // either. Minimizable has no GTK property to read and is a fixed true.
  bool resizable = gtk_window_get_resizable(w);
  return {{"is_fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
          {"is_minimized", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
          {"is_maximized", gtk_window_is_maximized(w) != FALSE},
          {"is_focused", gtk_window_is_active(w) != FALSE},
          {"is_decorated", gtk_window_get_decorated(w) != FALSE},
          {"is_resizable", resizable},
          {"is_maximizable", resizable},
          {"is_minimizable", true},
          {"is_closable", gtk_window_get_deletable(w) != FALSE},
          {"is_visible", gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE},
          {"is_enabled", gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE},
          {"is_always_on_top", (state & GDK_WINDOW_STATE_ABOVE) != 0},
          {"is_modal", gtk_window_get_modal(w) != FALSE},
          {"is_skip_taskbar", gtk_window_get_skip_taskbar_hint(w) != FALSE}};
}

// Drops the title and theme that the script adds to its reports, leaving just the keys
// native_flags has, so the two can be compared whole. Every name in kFlags must be present in the
// report.
Json flags_of(const Json& report) {
  Json flags;
  for (const char* name : kFlags) flags[name] = report[name];
  return flags;
}

// Every flag is read once as GTK sets it up and once after each of them was turned the
// other way natively (the window-manager states as a window manager writes them).
TEST(CoreWindows, StateFlagsTitleThemeAndTheMaximiseToggleFollowGtk) {
  // Declared before the run so that it already answers when the windows ask for states, and
  // outlives the application, being destroyed last.
  FakeWindowManager wm;
  ASSERT_TRUE(wm.running());
  PageRun run;
  run.more_windows = [](App& app) -> shell::Status {
    auto options = local_window("second-flags");
    options.title = "Erster";
    // The second window must not take the focus, since focus_test wants it on test and the later
    // checks count on second-flags being unfocused throughout.
    options.focused = false;
    auto w = app.build_window(options);
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  // Makes the same step for two windows. The lambda keeps just the pointer, so the label must be a
  // string literal or live as long as the run.
  auto flags_step = [](const char* label) {
    return [label](App& app, Invocation inv) { inv.resolve(native_flags(gtk_window_of(app, label))); };
  };
  run.steps["flags"] = flags_step("second-flags");
  run.steps["test_flags"] = flags_step("test");
  run.steps["focus_test"] = [](App& app, Invocation inv) {
    GtkWindow* w = gtk_window_of(app, "test");
    gtk_window_present(w);
    // Activation comes from the X server after the request, so the step waits for it; the flags
    // read next then include a true is_focused.
    settle_when(std::move(inv), "focus", [w] { return gtk_window_is_active(w) != FALSE; },
                [w] { return native_flags(w); });
  };
  // Turns each flag that can be turned away from its starting value. The GTK properties change at
  // once, while fullscreen and iconify must make a round trip through the window manager.
  run.steps["turn_over"] = [](App& app, Invocation inv) {
    GtkWindow* w = gtk_window_of(app, "second-flags");
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_deletable(w, FALSE);
    gtk_window_set_modal(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_widget_set_sensitive(GTK_WIDGET(w), FALSE);
    gtk_window_set_title(w, "Zweiter — ü");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // Asked of the window manager, which answers through the window's properties.
    gtk_window_fullscreen(w);
    gtk_window_iconify(w);
    // The condition has side effects: in the call that finds both states it also hides the window
    // and asks for "above". Doing that earlier would disturb the states still being waited for.
    settle_when(std::move(inv), "window-manager states", [w] {
      auto state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(w)));
      auto wanted = GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED;
      // Both bits must be set in the same reading; one state alone keeps the step waiting.
      if ((state & wanted) != wanted) return false;
      // GDK takes "above" from the window manager only when it announces the hint; for a
      // window off screen it keeps the request itself.
      gtk_widget_hide(GTK_WIDGET(w));
      gtk_window_set_keep_above(w, TRUE);
      return true;
    }, [w] { return native_flags(w); });
  };
  run.steps["await_maximized"] = [](App& app, Invocation inv) {
    GtkWindow* w = gtk_window_of(app, "second-flags");
    bool wanted = inv.json_body()->value("wanted", false);
    // Waits for either direction, as the script toggles on and then off again. Answering without
    // waiting could let the second toggle see the old state and ask for the same one again.
    settle_when(std::move(inv), "maximize", [w, wanted] { return (gtk_window_is_maximized(w) != FALSE) == wanted; },
                [w] { return native_flags(w); });
  };
  // The flag names are put into the script as a JSON array, which is also a JavaScript array
  // literal. turn_over comes last because it leaves the window hidden, insensitive and not
  // resizable, so the maximize toggle has to be tried before it.
  run.script = R"js(
    var names = )js" + Json(std::vector<std::string>(std::begin(kFlags), std::end(kFlags))).dump() + R"js(;
    var target = {label: 'second-flags'};
    async function all(args) {
      var out = {};
      for (var n of names) out[n] = await ok('window|' + n, args);
      out.title = await ok('window|title', args);
      out.theme = await ok('window|theme', args);
      return out;
    }
    r.native_focus = await native('focus_test');
    r.focus = await all({});
    r.native_before = await native('flags');
    r.before = await all(target);
    r.toggle_on = await ok('window|toggle_maximize', target);
    r.native_on = await native('await_maximized', {wanted: true});
    r.maximized_on = await ok('window|is_maximized', target);
    await ok('window|toggle_maximize', target);
    r.native_off = await native('await_maximized', {wanted: false});
    r.maximized_off = await ok('window|is_maximized', target);
    r.native_after = await native('turn_over');
    r.after = await all(target);
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  // "after" is the last value stored, so a script that broke off earlier stops the test here with
  // its whole report.
  ASSERT_TRUE(r.contains("after")) << r.dump();

  // Commands without a label are answered for the calling window, so this pair compares test with
  // itself, while it has the focus.
  EXPECT_EQ(flags_of(r["focus"]), r["native_focus"]);
  EXPECT_EQ(r["focus"]["is_focused"], true);
  EXPECT_EQ(flags_of(r["before"]), r["native_before"]);
  EXPECT_EQ(flags_of(r["after"]), r["native_after"]);
  // The flags turned natively: the two sides agree on something that changed.
  for (const char* name : kFlags) {
    std::string_view flag = name;
    // Three flags cannot differ: minimizable is fixed, maximized was toggled back off before
    // turn_over, and second-flags has the focus at neither reading.
    if (flag == "is_minimizable" || flag == "is_maximized" || flag == "is_focused") continue;
    EXPECT_NE(r["before"][name], r["after"][name]) << name;
  }
  EXPECT_EQ(r["before"]["title"], "Erster");
  EXPECT_EQ(r["after"]["title"], "Zweiter — ü");
  // The theme follows GTK's dark preference, which turn_over switches on for the whole process.
  EXPECT_EQ(r["before"]["theme"], "light");
  EXPECT_EQ(r["after"]["theme"], "dark");

  // The toggle itself answers null; its effect is read through GTK and through the command, once
  // in each direction.
  EXPECT_EQ(r["toggle_on"], nullptr);
  EXPECT_EQ(r["native_on"]["is_maximized"], true);
  EXPECT_EQ(r["maximized_on"], true);
  EXPECT_EQ(r["native_off"]["is_maximized"], false);
  EXPECT_EQ(r["maximized_off"], false);
}

} // namespace
} // namespace coretest
