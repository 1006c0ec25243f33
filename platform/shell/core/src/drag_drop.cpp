// Native file drops: with drag-and-drop handling on, a drag from another application that
// carries addresses is taken away from the web view, and its drop becomes the event
// "shell://drag-drop" with the file paths, when it holds any. Other drags (text, and every
// drag that starts in this process, such as links and images inside the page) stay the web
// view's.
#include "drag_drop.h"

#include "internal.h"
#include "shell_core/core.h"

namespace shell::detail {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr std::string_view kDropEvent = "shell://drag-drop";

using WeakState = std::weak_ptr<Window::State>;

bool carries_files(GdkDragContext* context) {
  // A drag of this process started in one of its web views: the page handles its own drops.
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // handled: the web view does not see this drag
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
  if (!carries_files(context)) return FALSE;
  if (auto s = static_cast<WeakState*>(data)->lock()) s->dropping_files = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (carries_files(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto s = static_cast<WeakState*>(data)->lock();
  if (!s || !s->dropping_files) return;  // a drop of the web view's own
  s->dropping_files = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");

  const guchar* raw = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  std::string uri_list = raw && length > 0
                             ? std::string(reinterpret_cast<const char*>(raw), length)
                             : std::string();
  auto paths = paths_from_uri_list(uri_list);
  // Addresses of no local file (links from a browser) are no file drop.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);

  auto app = s->app.lock();
  if (!app || paths.empty()) return;
  Json payload = {{"paths", std::move(paths)},
                  {"position", {{"x", x}, {"y", y}}}};
  // Pages hear only the drops onto their own web view; native listeners hear every drop.
  deliver_event_to(*app, s->label, kDropEvent, payload);
  deliver_event_to_native(*app, kDropEvent, payload);
}

} // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::string text(uri_list);
  g_auto(GStrv) uris = g_uri_list_extract_uris(text.c_str());
  std::vector<std::string> paths;
  for (char** uri = uris; uri && *uri; ++uri) {
    g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);  // only local files have a path
  }
  return paths;
}

void enable_file_drops(const std::shared_ptr<Window::State>& state) {
  GtkWidget* webview = GTK_WIDGET(state->webview.get());
  WeakState weak = state;
  glib_ref::connect_owned(webview, "drag-motion", G_CALLBACK(on_drag_motion), weak);
  glib_ref::connect_owned(webview, "drag-drop", G_CALLBACK(on_drag_drop), weak);
  glib_ref::connect_owned(webview, "drag-leave", G_CALLBACK(on_drag_leave), weak);
  glib_ref::connect_owned(webview, "drag-data-received", G_CALLBACK(on_drag_data_received), weak);
}

} // namespace shell::detail
