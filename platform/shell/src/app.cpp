// The application: GTK application, web context, window registry, managed state, exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gui_loop.h"
#include "internal.h"
#include "shell_core/core.h"

namespace shell {

namespace {

// One application per process: GTK, the web context and the GUI queue are per process.
std::atomic<bool> built{false};

Status check_identifier(std::string_view identifier) {
  // It names the directories of the web data, so it must be one plain path element.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos ||
      identifier.find('\0') != std::string_view::npos) {
    return base::fail("unusable application identifier `" + std::string(identifier) + "`");
  }
  return base::Ok{};
}

Status set_default_icon(const RgbaImage& icon) {
  if (icon.rgba.empty()) return base::Ok{};
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return base::fail("the default window icon is not " + std::to_string(icon.width) + " x " +
                      std::to_string(icon.height) + " RGBA pixels");
  }
  // The pixels are constants of the program, borrowed for the life of the process.
  auto pixbuf = GObjectPtr<GdkPixbuf>::take(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      nullptr, nullptr));
  gtk_window_set_default_icon(pixbuf.get());
  return base::Ok{};
}

// The web data (cookies, local storage, caches) lives under the user's XDG directories,
// named by the identifier, so that a restart finds the page's sign-in again.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier) {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  g_autofree char* cache_dir =
      g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::take(webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
  g_autofree char* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return GObjectPtr<WebKitWebContext>::take(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

using WeakApp = std::weak_ptr<App::Impl>;

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  if (auto app = static_cast<WeakApp*>(data)->lock()) {
    detail::serve_local_content(request, app->context.assets);
  } else {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "shutting down");
    webkit_uri_scheme_request_finish_error(request, error);
  }
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  if (auto app = static_cast<WeakApp*>(data)->lock()) {
    detail::serve_page_call(request, *app);
  } else {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "shutting down");
    webkit_uri_scheme_request_finish_error(request, error);
  }
}

void register_schemes(App::Impl& app) {
  WebKitWebContext* context = app.web_context.get();
  auto free_weak = [](gpointer p) { delete static_cast<WeakApp*>(p); };
  webkit_web_context_register_uri_scheme(context, detail::kLocalScheme, on_local_request,
                                         new WeakApp(app.weak_from_this()), free_weak);
  webkit_web_context_register_uri_scheme(context, detail::kIpcScheme, on_ipc_request,
                                         new WeakApp(app.weak_from_this()), free_weak);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Local content is a secure context that pages of other schemes cannot show or frame.
  // (Not a "local" scheme: that would make every page of it an origin of its own.)
  webkit_security_manager_register_uri_scheme_as_secure(security, detail::kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, detail::kLocalScheme);
  // The channel is called with fetch from every frame, https pages included; WebKit then
  // sends the calling frame's Origin, which the check reads.
  webkit_security_manager_register_uri_scheme_as_secure(security, detail::kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, detail::kIpcScheme);
}

void on_activate(GApplication*, gpointer data) {
  auto app = static_cast<WeakApp*>(data)->lock();
  if (!app || app->setup_done) return;
  app->setup_done = true;
  if (!app->setup) return;
  App handle = app->handle();
  Status status = app->setup(handle);
  if (!status) fatal("Failed to setup app: " + status.error());
}

} // namespace

// ---- App -----------------------------------------------------------------------------------

Result<Window> App::build_window(WindowOptions options) {
  TRY(detail::check_window_options(options));
  if (impl_->finished) return base::fail("event loop is gone");
  auto state = std::make_shared<Window::State>(options.label, impl_->weak_from_this());
  {
    std::lock_guard lock(impl_->windows_mutex);
    if (!impl_->windows.emplace(options.label, state).second) {
      return base::fail("a window labelled `" + options.label + "` already exists");
    }
  }
  if (on_gui_thread() && impl_->running) {
    detail::create_window(*impl_, state, std::move(options));
    return Window(state);
  }
  // Made on the GUI thread once the loop runs; operations posted meanwhile queue behind it.
  auto impl = impl_;
  bool posted = post([impl, state, options = std::move(options)]() mutable {
    detail::create_window(*impl, state, std::move(options));
  });
  if (!posted) {
    std::lock_guard lock(impl_->windows_mutex);
    impl_->windows.erase(state->label);
    return base::fail("event loop is gone");
  }
  return Window(state);
}

std::optional<Window> App::window(std::string_view label) const {
  std::lock_guard lock(impl_->windows_mutex);
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return std::nullopt;
  return Window(it->second);
}

bool App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::lock_guard lock(impl_->state_mutex);
  auto it = impl_->states.find(type);
  return it == impl_->states.end() ? nullptr : it->second;
}

void App::emit(std::string_view event, const Json& payload) {
  if (on_gui_thread()) {
    detail::deliver_event(*impl_, event, payload);
    return;
  }
  (void)post([impl = impl_, event = std::string(event), payload] {
    detail::deliver_event(*impl, event, payload);
  });
}

bool App::request_exit(int code) {
  if (impl_->finished) return false;
  impl_->exit_code = code;
  return post([impl = impl_] {
    if (impl->gtk_app) g_application_quit(G_APPLICATION(impl->gtk_app.get()));
  });
}

void App::cleanup_and_exit(int code) {
  std::fflush(nullptr);
  // _exit: the loop is gone, and other threads may still be running; exit handlers and
  // static destructors must not run under them.
  ::_exit(code);
}

// ---- Builder -------------------------------------------------------------------------------

Builder::Builder() = default;

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  if (built.exchange(true)) return base::fail("an application was already built in this process");
  detail::claim_gui_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return base::fail(std::string("cannot open display") + (display ? std::string(" ") + display : ""));
  }
  // The GTK application connects to the session bus when it starts to run. Asked for now, the
  // shared connection is made on GLib's worker thread while the web context starts, and is
  // ready by then instead of being waited for; nothing here needs the answer.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  TRY(check_identifier(context.settings.identifier));
  TRY(set_default_icon(context.default_window_icon));

  auto impl = std::make_shared<App::Impl>();
  impl->context = std::move(context);
  impl->handler = std::move(handler_);
  impl->setup = std::move(setup_);

  const AppSettings& settings = impl->context.settings;
  impl->web_context = make_web_context(settings.identifier);

  // Without an id every process is its own application and never hands over to another.
  impl->gtk_app = GObjectPtr<GtkApplication>::take(
      settings.gtk_application_id
          ? gtk_application_new(settings.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS)
          : gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  glib_ref::connect_owned(impl->gtk_app.get(), "activate", G_CALLBACK(on_activate),
                          WeakApp(impl));

  detail::register_core_commands(*impl);
  // The channel last, once every command it may reach is there.
  register_schemes(*impl);
  return std::make_unique<App>(std::move(impl));
}

int run(App& app) {
  App::Impl& impl = *app.impl();
  if (!on_gui_thread()) fatal("the event loop must run on the thread that built the app");
  impl.running = true;
  g_application_run(G_APPLICATION(impl.gtk_app.get()), 0, nullptr);
  impl.running = false;
  impl.finished = true;
  detail::close_gui_queue();

  // Tear the GUI side down here, on the GUI thread; handles held elsewhere only see
  // "window closed" from now on.
  for (auto& state : impl.window_states()) {
    if (state->window) gtk_widget_destroy(state->window.get());
  }
  // Windows asked for but never made (their creation was still queued) are gone as well.
  {
    std::lock_guard lock(impl.windows_mutex);
    for (auto& [label, state] : impl.windows) state->alive = false;
    impl.windows.clear();
  }
  impl.by_webview.clear();
  return impl.exit_code;
}

} // namespace shell
