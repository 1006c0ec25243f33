// The yardstick for the start-up benchmark: a plain GTK 3 window with one WebKitGTK web view,
// the same size as the program's main window, loading the address given as its argument. The
// page reaches native code through a script message handler with reply, the cheapest round trip
// WebKitGTK offers, and every call is answered with true.
#include <stdlib.h>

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
