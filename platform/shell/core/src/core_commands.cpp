// The shell's own commands, which pages call through the page API like any other command
// (the access check runs first). Each area registers its set; the sets go in in a fixed order:
// paths, events, windows, web views, application information, resources, images and menus.
// There is no tray set, so tray names meet "not found".
#include <cstdlib>

#include "core_common.h"
#include "internal.h"
#include "shell_core/core.h"

#ifndef ZELVO_SHELL_VERSION
#error "ZELVO_SHELL_VERSION must be defined by the build"
#endif

namespace shell::detail {

namespace {

// The calling window's state, or the rejection already sent.
std::shared_ptr<Window::State> calling_window(Invocation& inv) {
  auto window = inv.window();
  if (!window) {
    inv.reject(std::move(window).error());
    return nullptr;
  }
  return Access::state(*window);
}

// {event, handler}: the event name and the page's listener id.
struct ListenerArgs {
  std::string event;
  std::uint64_t handler;
};

std::optional<ListenerArgs> listener_args(Invocation& inv) {
  auto event = inv.text("event");
  if (!event) {
    inv.reject(std::move(event).error());
    return std::nullopt;
  }
  auto handler = inv.optional_uint("handler");
  if (!handler) {
    inv.reject(std::move(handler).error());
    return std::nullopt;
  }
  if (!*handler) {
    inv.reject("invalid args `handler` for command `" + std::string(inv.command()) +
               "`: missing required key");
    return std::nullopt;
  }
  return ListenerArgs{std::move(*event), **handler};
}

Json payload_of(const Invocation& inv) {
  const Json* body = inv.json_body();
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find("payload");
  return it == body->end() ? Json(nullptr) : *it;
}

// The listener lists belong to the main frame's document, so only frames of its origin may
// change them; the window, or the rejection already sent.
std::shared_ptr<Window::State> listening_window(Invocation& inv) {
  auto window = calling_window(inv);
  if (!window) return nullptr;
  if (inv.origin() != origin_of_address(window->committed_url())) {
    inv.reject("command " + std::string(inv.command()) + " not allowed");
    return nullptr;
  }
  return window;
}

// A page listener list of the calling web view: listen adds, unlisten removes.
CoreHandler add_listener(PageListeners Window::State::*list) {
  return [list](Invocation inv) {
    auto window = listening_window(inv);
    if (!window) return;
    auto args = listener_args(inv);
    if (!args) return;
    ((*window).*list)[args->event].insert(args->handler);
    inv.resolve(args->handler);
  };
}

CoreHandler remove_listener(PageListeners Window::State::*list) {
  return [list](Invocation inv) {
    auto window = listening_window(inv);
    if (!window) return;
    auto args = listener_args(inv);
    if (!args) return;
    auto& listeners = (*window).*list;
    if (auto it = listeners.find(args->event); it != listeners.end()) {
      it->second.erase(args->handler);
      if (it->second.empty()) listeners.erase(it);
    }
    inv.resolve(nullptr);
  };
}

// ---- Events --------------------------------------------------------------------------------

// Every event the shell emits itself is named under this prefix; a page may not pose as it.
constexpr std::string_view kShellEventPrefix = "shell://";

// The event name of an emit, or the rejection already sent.
std::optional<std::string> emitted_event(Invocation& inv) {
  auto event = inv.text("event");
  if (!event) {
    inv.reject(std::move(event).error());
    return std::nullopt;
  }
  if (event->starts_with(kShellEventPrefix)) {
    inv.reject(arg_error(inv, "event", "the name is reserved for the shell"));
    return std::nullopt;
  }
  return std::move(*event);
}

void register_event_commands(CoreRegistry& r) {
  add_core(r, "event", "listen", add_listener(&Window::State::event_listeners));
  add_core(r, "event", "unlisten", remove_listener(&Window::State::event_listeners));
  add_core(r, "event", "emit", [](Invocation inv) {
    auto event = emitted_event(inv);
    if (!event) return;
    inv.app().emit(*event, payload_of(inv));
    inv.resolve(nullptr);
  });
  add_core(r, "event", "emit_to", [](Invocation inv) {
    auto target = inv.text("target");
    if (!target) return inv.reject(std::move(target).error());
    auto event = emitted_event(inv);
    if (!event) return;
    deliver_event_to(*inv.app().impl(), *target, *event, payload_of(inv));
    inv.resolve(nullptr);
  });
}

// ---- Application information ---------------------------------------------------------------

Json package_type() {
  // The AppImage runtime names the image it runs from; other packagings leave no trace.
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage && *appimage) return "appimage";
  return nullptr;
}

void register_app_commands(CoreRegistry& r) {
  add_core(r, "app", "name", [](Invocation inv) {
    inv.resolve(inv.app().impl()->context.settings.product_name);
  });
  add_core(r, "app", "version", [](Invocation inv) {
    inv.resolve(inv.app().impl()->context.settings.version);
  });
  add_core(r, "app", "identifier", [](Invocation inv) {
    inv.resolve(inv.app().impl()->context.settings.identifier);
  });
  add_core(r, "app", "shell_version", [](Invocation inv) { inv.resolve(ZELVO_SHELL_VERSION); });
  add_core(r, "app", "package_type", [](Invocation inv) { inv.resolve(package_type()); });
  add_core(r, "app", "supports_multiple_windows", [](Invocation inv) { inv.resolve(true); });
  add_core(r, "app", "register_listener", add_listener(&Window::State::app_listeners));
  add_core(r, "app", "remove_listener", remove_listener(&Window::State::app_listeners));
}

} // namespace

void register_core_commands(App::Impl& app) {
  CoreRegistry& r = app.core_commands;
  register_path_commands(r);
  register_event_commands(r);
  register_window_commands(r);
  register_webview_commands(r);
  register_app_commands(r);
  register_resource_commands(r);
  register_image_commands(r);
  register_menu_commands(r, app);
}

} // namespace shell::detail
