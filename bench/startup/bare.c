// The yardstick for the start-up benchmark: a plain GTK 3 window with one WebKitGTK web view,
// the same size as the program's main window, loading the address given as its argument. The
// page reaches native code two ways, and every call is answered with true:
//   * a script message handler with reply ("bare"), the cheapest round trip WebKitGTK offers,
//     which cannot tell which frame called;
//   * a fetch of the custom scheme "bare-ipc" (POST bare-ipc://localhost/COMMAND), registered
//     secure and CORS-enabled, the mechanism the program uses because WebKit sends the calling
//     frame's Origin with it.
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_call(WebKitUserContentManager* manager, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCContext* context = jsc_value_get_context(message);
  g_autoptr(JSCValue) answer = jsc_value_new_boolean(context, TRUE);
  webkit_script_message_reply_return_value(reply, answer);
  return TRUE;
}

// Answers "true" as JSON to the calling origin; a preflight gets its permission.
static void on_fetch(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      request_headers ? soup_message_headers_get_one(request_headers, "Origin") : NULL;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const gboolean preflight = method && strcmp(method, "OPTIONS") == 0;
  static const char kTrue[] = "true";
  g_autoptr(GInputStream) stream =
      preflight ? g_memory_input_stream_new()
                : g_memory_input_stream_new_from_data(kTrue, sizeof kTrue - 1, NULL);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, preflight ? 0 : (gint64)(sizeof kTrue - 1));
  webkit_uri_scheme_response_set_status(response, preflight ? 204 : 200, NULL);
  if (!preflight) webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

static void register_fetch_scheme(void) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare-ipc", on_fetch, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare-ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-ipc");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  // The program under test turns these off too; compare like with like.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("cannot open display\n");
    return 1;
  }

  register_fetch_scheme();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_call), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", NULL);
  // The web view takes the floating reference of the manager.
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GdkGeometry min_size = {.min_width = 480, .min_height = 360};
  gtk_window_set_geometry_hints(GTK_WINDOW(window), NULL, &min_size, GDK_HINT_MIN_SIZE);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
