// The windows set: reads a window's geometry, state, title, theme and monitors as GTK and GDK
// report them; the maximise toggle is its only command that changes a window.
//
// Arguments and answers ("core:window|<name>"); `label` (optional) names the window, else the
// caller's:
//   list -> [label, ...]
//   inner_position, outer_position -> position; inner_size, outer_size -> size (inner: the
//     content area; outer: with the window manager's frame); scale_factor -> integer
//   is_fullscreen ... is_skip_taskbar -> boolean; title -> text; theme -> "light" | "dark"
//   current_monitor, primary_monitor -> monitor or null; available_monitors -> [monitor, ...]
//   monitor_from_point {x, y} (logical) -> monitor or null; cursor_position -> position
//   toggle_maximize -> null
// Shapes: see position_answer, size_answer and monitor_answer in core_common.h.
#include <cctype>

#include "core_common.h"

namespace shell::detail {

namespace {

using WindowRead = Json (*)(Window::State&);

// A command that reads one window.
CoreHandler on_window(WindowRead read) {
  return [read](Invocation inv) {
    auto state = target_window(inv);
    if (!state) return inv.reject(std::move(state).error());
    inv.resolve(read(**state));
  };
}

int scale_of(Window::State& s) { return gtk_widget_get_scale_factor(s.window.get()); }

GdkWindowState gdk_state(Window::State& s) {
  GdkWindow* gdk_window = gtk_widget_get_window(s.window.get());
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

// A flag of GDK's window state, which the window manager keeps.
template <GdkWindowState Flag>
Json has_state(Window::State& s) {
  return (gdk_state(s) & Flag) != 0;
}

// The content area: the window's child, below any decorations that GTK draws itself.
Json inner_position(Window::State& s) {
  GtkWidget* window = s.window.get();
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  int x = 0, y = 0;
  if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  int dx = 0, dy = 0;
  if (child && gtk_widget_get_realized(child)) {
    gtk_widget_translate_coordinates(child, window, 0, 0, &dx, &dy);
  }
  return position_answer(x + dx, y + dy, scale_of(s));
}

// The frame: the window with the window manager's decorations.
GdkRectangle frame(Window::State& s) {
  GdkRectangle rect{0, 0, 0, 0};
  if (GdkWindow* gdk_window = gtk_widget_get_window(s.window.get())) {
    gdk_window_get_frame_extents(gdk_window, &rect);
  } else {
    gtk_window_get_position(native_window(s), &rect.x, &rect.y);
    gtk_window_get_size(native_window(s), &rect.width, &rect.height);
  }
  return rect;
}

Json outer_position(Window::State& s) {
  GdkRectangle rect = frame(s);
  return position_answer(rect.x, rect.y, scale_of(s));
}

Json inner_size(Window::State& s) {
  int width = 0, height = 0;
  gtk_window_get_size(native_window(s), &width, &height);
  return size_answer(width, height, scale_of(s));
}

Json outer_size(Window::State& s) {
  GdkRectangle rect = frame(s);
  return size_answer(rect.width, rect.height, scale_of(s));
}

bool normal_window(Window::State& s) {
  GdkWindowTypeHint hint = gtk_window_get_type_hint(native_window(s));
  return hint == GDK_WINDOW_TYPE_HINT_NORMAL || hint == GDK_WINDOW_TYPE_HINT_DIALOG;
}

bool ends_with_dark(std::string_view theme) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string name = lower(theme);
  return name.ends_with("-dark") || name.ends_with(":dark");
}

// The theme GTK draws with: GTK_THEME ("Name" or "Name:variant") overrides the settings, as
// GTK itself does; otherwise dark when the application asks for the dark variant or the theme
// is a dark one.
Json theme(Window::State& s) {
  const char* forced = g_getenv("GTK_THEME");
  if (forced && *forced) {
    std::string_view text = forced;
    std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) return text.substr(colon + 1) == "dark" ? "dark" : "light";
    return ends_with_dark(text) ? "dark" : "light";
  }
  GtkSettings* settings = gtk_widget_get_settings(s.window.get());
  gboolean prefer_dark = FALSE;
  g_autofree char* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &name, nullptr);
  return prefer_dark || (name && ends_with_dark(name)) ? "dark" : "light";
}

GdkDisplay* display_of(Window::State& s) { return gtk_widget_get_display(s.window.get()); }

Json current_monitor(Window::State& s) {
  GdkWindow* gdk_window = gtk_widget_get_window(s.window.get());
  if (!gdk_window) return nullptr;
  return monitor_answer(gdk_display_get_monitor_at_window(display_of(s), gdk_window));
}

// The default display: cursor and monitor queries are not about one window.
GdkDisplay* display() { return gdk_display_get_default(); }

void monitor_from_point(Invocation inv) {
  auto x = inv.number("x");
  if (!x) return inv.reject(std::move(x).error());
  auto y = inv.number("y");
  if (!y) return inv.reject(std::move(y).error());
  // GDK answers the nearest monitor for a point on none; a point on none has none.
  GdkDisplay* d = display();
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(d, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    if (*x >= r.x && *x < r.x + r.width && *y >= r.y && *y < r.y + r.height) {
      return inv.resolve(monitor_answer(monitor));
    }
  }
  inv.resolve(nullptr);
}

void available_monitors(Invocation inv) {
  Json all = Json::array();
  GdkDisplay* d = display();
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    all.push_back(monitor_answer(gdk_display_get_monitor(d, i)));
  }
  inv.resolve(std::move(all));
}

void cursor_position(Invocation inv) {
  GdkDisplay* d = display();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
  if (!pointer) return inv.reject("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(d, x, y);
  inv.resolve(position_answer(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1));
}

void list_windows(Invocation inv) {
  Json labels = Json::array();
  for (const auto& window : inv.app().impl()->window_states()) labels.push_back(window->label);
  inv.resolve(std::move(labels));
}

void toggle_maximize(Invocation inv) {
  auto state = target_window(inv);
  if (!state) return inv.reject(std::move(state).error());
  GtkWindow* window = native_window(**state);
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  inv.resolve(nullptr);
}

} // namespace

void register_window_commands(CoreRegistry& r) {
  add_core(r, "window", "list", list_windows);
  add_core(r, "window", "inner_position", on_window(inner_position));
  add_core(r, "window", "outer_position", on_window(outer_position));
  add_core(r, "window", "inner_size", on_window(inner_size));
  add_core(r, "window", "outer_size", on_window(outer_size));
  add_core(r, "window", "scale_factor", on_window([](Window::State& s) -> Json { return scale_of(s); }));
  add_core(r, "window", "is_fullscreen", on_window(has_state<GDK_WINDOW_STATE_FULLSCREEN>));
  add_core(r, "window", "is_minimized", on_window(has_state<GDK_WINDOW_STATE_ICONIFIED>));
  add_core(r, "window", "is_maximized", on_window([](Window::State& s) -> Json {
    return gtk_window_is_maximized(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "is_focused", on_window([](Window::State& s) -> Json {
    return gtk_window_is_active(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "is_decorated", on_window([](Window::State& s) -> Json {
    return gtk_window_get_decorated(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "is_resizable", on_window([](Window::State& s) -> Json {
    return gtk_window_get_resizable(native_window(s)) != FALSE;
  }));
  // GTK has no switch of its own for these two: a normal window that can be resized can be
  // maximised, and a normal window can be minimised.
  add_core(r, "window", "is_maximizable", on_window([](Window::State& s) -> Json {
    return normal_window(s) && gtk_window_get_resizable(native_window(s));
  }));
  add_core(r, "window", "is_minimizable",
           on_window([](Window::State& s) -> Json { return normal_window(s); }));
  add_core(r, "window", "is_closable", on_window([](Window::State& s) -> Json {
    return gtk_window_get_deletable(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "is_visible", on_window([](Window::State& s) -> Json {
    return gtk_widget_get_visible(s.window.get()) != FALSE;
  }));
  add_core(r, "window", "is_enabled", on_window([](Window::State& s) -> Json {
    return gtk_widget_get_sensitive(s.window.get()) != FALSE;
  }));
  add_core(r, "window", "is_always_on_top", on_window(has_state<GDK_WINDOW_STATE_ABOVE>));
  add_core(r, "window", "is_modal", on_window([](Window::State& s) -> Json {
    return gtk_window_get_modal(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "is_skip_taskbar", on_window([](Window::State& s) -> Json {
    return gtk_window_get_skip_taskbar_hint(native_window(s)) != FALSE;
  }));
  add_core(r, "window", "title", on_window([](Window::State& s) -> Json {
    const char* title = gtk_window_get_title(native_window(s));
    return title ? title : "";
  }));
  add_core(r, "window", "theme", on_window(theme));
  add_core(r, "window", "current_monitor", on_window(current_monitor));
  // Null when the user configured no primary monitor.
  add_core(r, "window", "primary_monitor", [](Invocation inv) {
    inv.resolve(monitor_answer(gdk_display_get_primary_monitor(display())));
  });
  add_core(r, "window", "monitor_from_point", monitor_from_point);
  add_core(r, "window", "available_monitors", available_monitors);
  add_core(r, "window", "cursor_position", cursor_position);
  add_core(r, "window", "toggle_maximize", toggle_maximize);
}

} // namespace shell::detail
