// The web views set: every window holds one web view of the same label. Position and size are
// the web view's place inside its window (below a menu bar, say); the developer tools are
// WebKit's inspector.
//
// Arguments and answers ("core:webview|<name>"); `label` (optional) names the web view, else
// the caller's: list -> [label, ...]; position -> position; size -> size; toggle_devtools -> null.
#include "core_common.h"

namespace shell::detail {

namespace {

GtkWidget* webview_widget(Window::State& s) { return GTK_WIDGET(s.webview.get()); }

void webview_position(Invocation inv) {
  auto state = target_window(inv);
  if (!state) return inv.reject(std::move(state).error());
  Window::State& s = **state;
  int x = 0, y = 0;
  if (gtk_widget_get_realized(webview_widget(s))) {
    gtk_widget_translate_coordinates(webview_widget(s), s.window.get(), 0, 0, &x, &y);
  }
  inv.resolve(position_answer(x, y, gtk_widget_get_scale_factor(webview_widget(s))));
}

void webview_size(Invocation inv) {
  auto state = target_window(inv);
  if (!state) return inv.reject(std::move(state).error());
  GtkWidget* webview = webview_widget(**state);
  inv.resolve(size_answer(gtk_widget_get_allocated_width(webview),
                          gtk_widget_get_allocated_height(webview),
                          gtk_widget_get_scale_factor(webview)));
}

// Developer extras are off until the tools are first asked for; the inspector then opens in
// a window of its own, and the next toggle closes it.
void toggle_devtools(Invocation inv) {
  auto state = target_window(inv);
  if (!state) return inv.reject(std::move(state).error());
  WebKitWebView* webview = (*state)->webview.get();
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  inv.resolve(nullptr);
}

} // namespace

void register_webview_commands(CoreRegistry& r) {
  add_core(r, "webview", "list", [](Invocation inv) {
    Json labels = Json::array();
    for (const auto& window : inv.app().impl()->window_states()) labels.push_back(window->label);
    inv.resolve(std::move(labels));
  });
  add_core(r, "webview", "position", webview_position);
  add_core(r, "webview", "size", webview_size);
  add_core(r, "webview", "toggle_devtools", toggle_devtools);
}

} // namespace shell::detail
