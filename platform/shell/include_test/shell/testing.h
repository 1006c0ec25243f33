#pragma once
// What the tests reach of the shell beyond the program's interface (shell/shell.h): native
// event listeners, the window registry, a window's native window and whether it is alive, the
// calling web view of a page call. Only tests include it (target zelvo_shell_testing).
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "gui_loop.h"
#include "internal.h"

namespace shell::testing {

// Native listener of an event; `fn` runs on the GUI thread with the payload. Any thread.
inline ListenerId listen(App& app, std::string event, EventListener fn) {
  App::Impl& impl = *app.impl();
  std::lock_guard lock(impl.listeners_mutex);
  ListenerId id = impl.next_listener++;
  impl.native_listeners.emplace(id, std::make_pair(std::move(event), std::move(fn)));
  return id;
}

inline void unlisten(App& app, ListenerId id) {
  App::Impl& impl = *app.impl();
  std::lock_guard lock(impl.listeners_mutex);
  impl.native_listeners.erase(id);
}

// Every registered window, those whose creation is still queued included. Any thread.
inline std::vector<Window> windows(const App& app) {
  std::vector<Window> all;
  for (auto& state : app.impl()->window_states()) all.emplace_back(state);
  return all;
}

// False once the window is destroyed. Any thread.
inline bool alive(const Window& window) { return detail::Access::state(window)->alive; }

// The native window, borrowed; null off the GUI thread and once the window is gone.
inline GtkWindow* gtk_window(const Window& window) {
  const auto& state = detail::Access::state(window);
  if (!on_gui_thread() || !state->window) return nullptr;
  return GTK_WINDOW(state->window.get());
}

// The label of the calling web view; empty for a web view without a window.
inline std::string_view webview_label(const Invocation& inv) {
  const auto& window = detail::Access::impl(inv).window;
  return window ? std::string_view(window->label) : std::string_view();
}

} // namespace shell::testing
