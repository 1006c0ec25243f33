// Event delivery: to the page listeners of web views (their main frame) and to native
// listeners.
#include "internal.h"

namespace shell::detail {

namespace {

void deliver_to_page(const Window::State& state, std::string_view event, const Json& payload) {
  auto listeners = state.event_listeners.find(event);
  if (!state.webview || listeners == state.event_listeners.end() || listeners->second.empty()) {
    return;
  }
  Json message = {{"event", event}, {"payload", payload}, {"handlers", listeners->second}};
  // ASCII-only JSON is also valid script source, whatever the payload holds.
  std::string script = "window.__ZELVO_SHELL__&&window.__ZELVO_SHELL__.__deliver(" +
                       message.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(state.webview.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

} // namespace

void deliver_event_to_native(App::Impl& app, std::string_view event, const Json& payload) {
  assert_gui_thread();
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(app.listeners_mutex);
    for (const auto& [id, listener] : app.native_listeners) {
      if (listener.first == event) matching.push_back(listener.second);
    }
  }
  // Called outside the lock: a listener may listen or unlisten itself.
  for (auto& fn : matching) fn(payload);
}

void deliver_event(App::Impl& app, std::string_view event, const Json& payload) {
  assert_gui_thread();
  for (const auto& state : app.window_states()) deliver_to_page(*state, event, payload);
  deliver_event_to_native(app, event, payload);
}

void deliver_event_to(App::Impl& app, std::string_view target_label, std::string_view event,
                      const Json& payload) {
  assert_gui_thread();
  for (const auto& state : app.window_states()) {
    if (state->label == target_label) deliver_to_page(*state, event, payload);
  }
}

} // namespace shell::detail
