// Windows: one GtkApplicationWindow holding one WebKitWebView, and the operations on them.
#include <cmath>

#include "internal.h"
#include "shell_core/core.h"
#include "url/url.h"

namespace shell {

using detail::Access;

namespace {

constexpr const char* kWindowClosed = "window closed";
constexpr const char* kLoopGone = "event loop is gone";

// Addresses are judged by the same URL parser as everywhere else in the program.
bool absolute_url(std::string_view address) { return url::parse(address).has_value(); }

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

bool usable_size(LogicalSize size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 &&
         size.height >= 1 && size.width <= 1e6 && size.height <= 1e6;
}

GtkWindow* as_window(const Window::State& s) { return GTK_WINDOW(s.window.get()); }

// Runs `op` on the GUI thread: at once when already there, else posted. Posted operations
// report only whether they could be posted; their own outcome is dropped.
template <class Op>
Status run_on_gui(const std::shared_ptr<Window::State>& state, Op op) {
  if (!state->alive) return base::fail(kWindowClosed);
  if (on_gui_thread()) {
    if (!state->window) return base::fail(kWindowClosed);
    return op(*state);
  }
  bool posted = post([state, op]() mutable {
    if (state->window) (void)op(*state);
  });
  if (!posted) return base::fail(kLoopGone);
  return base::Ok{};
}

void run_hooks(Window::State& s, WindowEvent event) {
  // A hook may add hooks; iterate over the ones present when the event came.
  auto hooks = s.hooks;
  for (auto& hook : hooks) hook(event);
}

// ---- Signal handlers ---------------------------------------------------------------------

using WeakState = std::weak_ptr<Window::State>;

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto s = static_cast<WeakState*>(data)->lock()) run_hooks(*s, WindowEvent::FocusGained);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto s = static_cast<WeakState*>(data)->lock()) run_hooks(*s, WindowEvent::FocusLost);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto s = static_cast<WeakState*>(data)->lock()) s->pending_size.reset();
  return FALSE;
}

void on_uri_changed(WebKitWebView* webview, GParamSpec*, gpointer data) {
  auto s = static_cast<WeakState*>(data)->lock();
  if (!s) return;
  const char* uri = webkit_web_view_get_uri(webview);
  s->set_url(uri ? uri : "");
}

// A new document in the main frame: calls are judged by its address from now on (taken at
// commit, never while a navigation is under way), and it inherits none of the old document's
// listeners or resources (menus on screen stay alive through their widgets).
void on_main_frame_committed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto s = static_cast<WeakState*>(data)->lock();
  if (!s) return;
  const char* uri = webkit_web_view_get_uri(webview);
  s->set_committed_url(uri ? uri : "");
  s->event_listeners.clear();
  s->app_listeners.clear();
  s->resources.clear();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto s = static_cast<WeakState*>(data)->lock();
  if (!s || !s->window) return;
  s->alive = false;
  if (auto app = s->app.lock()) {
    {
      std::lock_guard lock(app->windows_mutex);
      auto it = app->windows.find(s->label);
      if (it != app->windows.end() && it->second == s) app->windows.erase(it);
    }
    app->by_webview.erase(s->webview.get());
  }
  run_hooks(*s, WindowEvent::Destroyed);
  // Hooks often hold a handle of their own window; dropping them breaks that cycle.
  s->hooks.clear();
  s->event_listeners.clear();
  s->app_listeners.clear();
  s->resources.clear();
  s->menu_bar.reset();
  s->webview.reset();
  s->window.reset();
}

void add_user_script(WebKitUserContentManager* manager, std::string_view source,
                     WebKitUserContentInjectedFrames frames) {
  std::string text(source);
  WebKitUserScript* raw = webkit_user_script_new(text.c_str(), frames,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, raw);
  webkit_user_script_unref(raw);
}

std::string page_address(const WindowPage& page) {
  if (const auto* external = std::get_if<ExternalPage>(&page)) return external->url;
  std::string_view path = std::get<LocalPage>(page).path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(detail::kLocalOrigin) + "/" + std::string(path);
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

namespace detail {

Status check_window_options(const WindowOptions& options) {
  if (options.label.empty()) return base::fail("a window needs a label");
  if (!usable_size(options.inner_size)) {
    return base::fail("window `" + options.label + "`: unusable inner size");
  }
  if (options.min_inner_size && !usable_size(*options.min_inner_size)) {
    return base::fail("window `" + options.label + "`: unusable minimum inner size");
  }
  if (const auto* external = std::get_if<ExternalPage>(&options.page)) {
    if (!absolute_url(external->url)) {
      return base::fail("window `" + options.label + "`: not an absolute URL: " + external->url);
    }
  } else if (std::get<LocalPage>(options.page).path.empty()) {
    return base::fail("window `" + options.label + "`: no local page given");
  }
  return base::Ok{};
}

void create_window(App::Impl& app, const std::shared_ptr<Window::State>& state,
                   WindowOptions options) {
  assert_gui_thread();
  if (!state->alive) return;  // closed before it was made

  auto manager = GObjectPtr<WebKitUserContentManager>::take(webkit_user_content_manager_new());
  // The page API first, in every frame; then the window's own script, top frame only.
  if (app.context.settings.global_page_api) {
    for (std::string_view script : app.context.page_api_scripts) {
      add_user_script(manager.get(), script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
  }
  if (!options.init_script.empty()) {
    add_user_script(manager.get(), options.init_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }

  auto webview = GObjectPtr<WebKitWebView>::take(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                   "user-content-manager", manager.get(), nullptr)));
  auto window = GObjectPtr<GtkWidget>::ref_sink(gtk_application_window_new(app.gtk_app.get()));
  GtkWindow* gtk_window = GTK_WINDOW(window.get());

  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, to_pixels(options.inner_size.width),
                              to_pixels(options.inner_size.height));
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = to_pixels(options.min_inner_size->width);
    geometry.min_height = to_pixels(options.min_inner_size->height);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.maximized) gtk_window_maximize(gtk_window);
  gtk_window_set_focus_on_map(gtk_window, options.focused);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(webview.get()));

  state->window = window;
  state->webview = webview;
  app.by_webview[webview.get()] = state;

  using glib_ref::connect_owned;
  WeakState weak = state;
  connect_owned(window.get(), "focus-in-event", G_CALLBACK(on_focus_in), weak);
  connect_owned(window.get(), "focus-out-event", G_CALLBACK(on_focus_out), weak);
  connect_owned(window.get(), "configure-event", G_CALLBACK(on_configure), weak);
  connect_owned(window.get(), "destroy", G_CALLBACK(on_destroy), weak);
  connect_owned(webview.get(), "notify::uri", G_CALLBACK(on_uri_changed), weak);
  connect_owned(webview.get(), "load-changed", G_CALLBACK(on_main_frame_committed), weak);
  if (options.drag_drop == DragDrop::On) enable_file_drops(state);

  webkit_web_view_load_uri(webview.get(), page_address(options.page).c_str());
  gtk_widget_show_all(window.get());
  if (options.focused) gtk_window_present(gtk_window);
}

} // namespace detail

// ---- Operations ----------------------------------------------------------------------------

Window::Window(std::shared_ptr<State> state) : state_(std::move(state)) {}

const std::string& Window::label() const { return state_->label; }

Status Window::show() {
  return run_on_gui(state_, [](State& s) -> Status {
    gtk_widget_show(s.window.get());
    return base::Ok{};
  });
}

Status Window::set_focus() {
  return run_on_gui(state_, [](State& s) -> Status {
    gtk_window_present(as_window(s));
    return base::Ok{};
  });
}

Status Window::close() {
  return run_on_gui(state_, [](State& s) -> Status {
    gtk_window_close(as_window(s));
    return base::Ok{};
  });
}

Status Window::set_size(LogicalSize size) {
  if (!usable_size(size)) return base::fail("unusable window size");
  return run_on_gui(state_, [size](State& s) -> Status {
    gtk_window_resize(as_window(s), to_pixels(size.width), to_pixels(size.height));
    s.pending_size = size;
    return base::Ok{};
  });
}

Status Window::center() {
  return run_on_gui(state_, [](State& s) -> Status {
    GtkWindow* w = as_window(s);
    GdkDisplay* display = gtk_widget_get_display(s.window.get());
    GdkWindow* gdk_window = gtk_widget_get_window(s.window.get());
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return base::fail("no monitor to center the window on");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // A size just asked for has not reached the window yet; center for that size.
    int width = 0, height = 0;
    if (s.pending_size) {
      width = to_pixels(s.pending_size->width);
      height = to_pixels(s.pending_size->height);
    } else {
      gtk_window_get_size(w, &width, &height);
    }
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return base::Ok{};
  });
}

Status Window::maximize() {
  return run_on_gui(state_, [](State& s) -> Status {
    gtk_window_maximize(as_window(s));
    return base::Ok{};
  });
}

Status Window::unmaximize() {
  return run_on_gui(state_, [](State& s) -> Status {
    gtk_window_unmaximize(as_window(s));
    return base::Ok{};
  });
}

Status Window::set_fullscreen(bool on) {
  return run_on_gui(state_, [on](State& s) -> Status {
    if (on) {
      gtk_window_fullscreen(as_window(s));
    } else {
      gtk_window_unfullscreen(as_window(s));
    }
    return base::Ok{};
  });
}

Status Window::set_decorations(bool on) {
  return run_on_gui(state_, [on](State& s) -> Status {
    gtk_window_set_decorated(as_window(s), on);
    return base::Ok{};
  });
}

Status Window::navigate(std::string_view url) {
  std::string address(url);
  if (!absolute_url(address)) {
    return base::fail("not an absolute URL: " + address);
  }
  return run_on_gui(state_, [address](State& s) -> Status {
    webkit_web_view_load_uri(s.webview.get(), address.c_str());
    return base::Ok{};
  });
}

Result<std::string> Window::current_url() const {
  if (!state_->alive) return base::fail(kWindowClosed);
  auto app = state_->app.lock();
  if (!app || app->finished) return base::fail(kLoopGone);
  return state_->url();
}

Result<std::string> Window::committed_url() const {
  if (!state_->alive) return base::fail(kWindowClosed);
  auto app = state_->app.lock();
  if (!app || app->finished) return base::fail(kLoopGone);
  return state_->committed_url();
}

void Window::clear_all_browsing_data(std::function<void(Status)> done) {
  auto state = state_;
  auto start = [state, done = std::move(done)]() mutable {
    auto app = state->app.lock();
    if (!state->window || !app || !app->web_context) {
      done(base::fail(kWindowClosed));
      return;
    }
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(app->web_context.get());
    using Done = std::function<void(Status)>;
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> callback(static_cast<Done*>(data));
          GError* raw_error = nullptr;
          gboolean ok = webkit_website_data_manager_clear_finish(
              WEBKIT_WEBSITE_DATA_MANAGER(source), result, &raw_error);
          g_autoptr(GError) error = raw_error;
          if (ok) {
            (*callback)(base::Ok{});
          } else {
            (*callback)(base::fail(error ? error->message : "clearing browsing data failed"));
          }
        },
        new Done(std::move(done)));
  };
  if (on_gui_thread()) {
    start();
  } else if (!post(start)) {
    // The loop is gone: there is no thread left to answer on.
  }
}

async::Task<Status> Window::clear_all_browsing_data() {
  auto state = state_;
  auto initiate = [state](auto handler) mutable {
    using Handler = decltype(handler);
    // Completes the task on its own executor exactly once, "event loop is gone" when dropped.
    auto call = std::make_shared<detail::GuiCall<base::Ok, Handler>>(std::move(handler));
    Window(state).clear_all_browsing_data([call](Status status) {
      call->complete(std::move(status));
    });
  };
  Result<base::Ok> outcome = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                           void(Result<base::Ok>)>(
      std::move(initiate), asio::use_awaitable);
  co_return outcome;
}

Status Window::with_webview(std::function<void(WebKitWebView*)> fn) {
  return run_on_gui(state_, [fn = std::move(fn)](State& s) -> Status {
    fn(WEBKIT_WEB_VIEW(g_object_ref(s.webview.get())));
    return base::Ok{};
  });
}

void Window::on_event(std::function<void(WindowEvent)> fn) {
  auto state = state_;
  auto add = [state, fn = std::move(fn)]() mutable {
    if (state->window) state->hooks.push_back(std::move(fn));
  };
  if (on_gui_thread()) {
    add();
  } else {
    (void)post(std::move(add));
  }
}

} // namespace shell
