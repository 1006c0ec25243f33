#pragma once
// The shell's private state behind the public handles, which the core command sets (core/)
// act on as well.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "glib_ref/gobject.h"
#include "gui_loop.h"
#include "shell/acl.h"
#include "shell/shell.h"
#include "shell_call_args/call_args.h"
#include "shell_core/resources.h"

namespace shell {

using glib_ref::GObjectPtr;

// Page listeners of one web view's current document: event name -> listener ids.
using PageListeners = std::map<std::string, std::set<std::uint64_t>, std::less<>>;

struct Window::State {
  explicit State(std::string l, std::weak_ptr<App::Impl> a) : label(std::move(l)), app(std::move(a)) {}

  const std::string label;
  const std::weak_ptr<App::Impl> app;
  std::atomic<bool> alive{true};  // false once the window is destroyed

  // GUI thread only. Null before the window is created and once it is destroyed.
  GObjectPtr<GtkWidget> window;
  GObjectPtr<WebKitWebView> webview;
  std::vector<std::function<void(WindowEvent)>> hooks;
  std::optional<LogicalSize> pending_size;  // asked for and not yet configured
  PageListeners event_listeners;
  PageListeners app_listeners;
  bool dropping_files = false;  // a file drop of ours is waiting for its data
  detail::ResourceTable resources;                 // what the shell holds for the page
  std::shared_ptr<detail::WindowMenuBar> menu_bar;  // once a menu bar was installed

  // Any thread.
  std::string url() const {
    std::lock_guard lock(url_mutex);
    return url_;
  }
  void set_url(std::string u) {
    std::lock_guard lock(url_mutex);
    url_ = std::move(u);
  }
  // The address of the document that the main frame last committed: a pending navigation or
  // redirect has not changed it yet. Any thread.
  std::string committed_url() const {
    std::lock_guard lock(url_mutex);
    return committed_url_;
  }
  void set_committed_url(std::string u) {
    std::lock_guard lock(url_mutex);
    committed_url_ = std::move(u);
  }

 private:
  mutable std::mutex url_mutex;
  std::string url_;
  std::string committed_url_;
};

using CoreHandler = std::function<void(Invocation)>;
// Native listeners of events, which hear what page listeners hear.
using EventListener = std::function<void(const Json& payload)>;
using ListenerId = std::uint64_t;

struct App::Impl : std::enable_shared_from_this<App::Impl> {
  AppContext context;
  InvokeHandler handler;
  SetupHook setup;
  std::map<std::string, CoreHandler, std::less<>> core_commands;

  // GUI thread only.
  GObjectPtr<GtkApplication> gtk_app;
  GObjectPtr<WebKitWebContext> web_context;
  std::map<WebKitWebView*, std::shared_ptr<Window::State>> by_webview;
  bool setup_done = false;
  bool running = false;
  std::shared_ptr<detail::MenuNode> app_menu;  // the menu bar of windows without their own
  GObjectPtr<GtkWidget> popup_menu;            // the last pop-up shown; at most one is up

  std::atomic<int> exit_code{0};
  std::atomic<bool> finished{false};  // the event loop has ended

  // Any thread, under their mutexes.
  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<Window::State>, std::less<>> windows;

  mutable std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;

  mutable std::mutex listeners_mutex;
  std::map<ListenerId, std::pair<std::string, EventListener>> native_listeners;
  ListenerId next_listener = 1;

  App handle() { return App(shared_from_this()); }
  std::vector<std::shared_ptr<Window::State>> window_states() const {
    std::lock_guard lock(windows_mutex);
    std::vector<std::shared_ptr<Window::State>> all;
    for (const auto& [label, state] : windows) all.push_back(state);
    return all;
  }
};

// Settles one page call exactly once, from any thread; the request itself is only touched on
// the GUI thread.
class Responder {
 public:
  Responder(WebKitURISchemeRequest* request, std::string origin, std::string command);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value) { settle(200, std::move(value)); }
  void resolve_bytes(std::vector<std::uint8_t> bytes) { settle(200, std::move(bytes)); }
  void reject(std::string text) { settle(400, Json(std::move(text))); }
  bool settled() const { return settled_.load(); }

 private:
  void settle(int status, Body body);
  std::atomic<bool> settled_{false};
  WebKitURISchemeRequest* request_;  // one reference, released on the GUI thread
  std::string origin_;
  std::string command_;
};

struct Invocation::Impl {
  std::string command;
  Body body;
  std::shared_ptr<Window::State> window;  // the calling web view's window
  App app;
  std::string origin;
  std::shared_ptr<Responder> responder;
};

namespace detail {

struct Access {
  static const std::shared_ptr<Window::State>& state(const Window& w) { return w.state_; }
  static Invocation::Impl& impl(const Invocation& inv) { return *inv.impl_; }
};

// Window creation on the GUI thread, for a state whose label is already registered.
void create_window(App::Impl& app, const std::shared_ptr<Window::State>& state,
                   WindowOptions options);
// Checks the options that can be checked off the GUI thread.
Status check_window_options(const WindowOptions& options);

// The schemes of the local content and of the page API's channel.
inline constexpr const char* kLocalScheme = "app";
inline constexpr const char* kIpcScheme = "shell-ipc";
inline constexpr const char* kLocalOrigin = kLocalContentOrigin.data();
// The response header that carries a short answer of a page call (see the page API script),
// and the one that marks an answer of raw bytes.
inline constexpr const char* kAnswerHeader = "Zelvo-Answer";
inline constexpr const char* kBytesHeader = "Zelvo-Bytes";

void serve_local_content(WebKitURISchemeRequest* request, const AssetTable& assets);
void serve_page_call(WebKitURISchemeRequest* request, App::Impl& app);

// Events to page listeners (main frame) and to native listeners. GUI thread.
void deliver_event(App::Impl& app, std::string_view event, const Json& payload);
void deliver_event_to(App::Impl& app, std::string_view target_label, std::string_view event,
                      const Json& payload);
void deliver_event_to_native(App::Impl& app, std::string_view event, const Json& payload);

} // namespace detail

} // namespace shell
