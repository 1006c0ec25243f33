// A Secret Service that never answers: it takes the bus name org.freedesktop.secrets on the
// session bus and swallows every method call sent to it, so its callers wait for replies that
// never come. Prints "ready" once it owns the name; runs until it is killed or terminated.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

namespace {

GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  std::fputs("silent_secret_service: cannot own org.freedesktop.secrets\n", stderr);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean on_terminate(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

} // namespace

int main() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "silent_secret_service: %s\n", error->message);
    return 1;
  }
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_dbus_connection_add_filter(bus, swallow_calls, nullptr, nullptr);
  const guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.secrets",
                                                   G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                   on_name_acquired, on_name_lost, loop, nullptr);
  g_unix_signal_add(SIGTERM, on_terminate, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  return 0;
}
