#pragma once
// The window shell: a GTK 3 application whose windows hold WebKitGTK 4.1 web views, a page API
// with a private IPC channel, an access check on every page call, events, a managed-state
// registry and local content. Everything here except where noted runs on the GUI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/runtime.h"
#include "base/result.h"
#include "shell/context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

using Json = nlohmann::json;
using base::Result;
using Status = base::Status<std::string>;

// Reports the message on standard error and aborts the process (SIGABRT). Any thread.
[[noreturn]] void fatal(std::string_view message);

// Runs `fn` on the GUI thread, after every operation posted before it. Any thread.
// Returns false when the event loop is gone and `fn` will never run.
bool post(std::function<void()> fn);

bool on_gui_thread();

// ---- Windows ---------------------------------------------------------------------------

struct ExternalPage { std::string url; };  // an absolute URL
struct LocalPage { std::string path; };    // a page of the local content, e.g. "index.html"
using WindowPage = std::variant<ExternalPage, LocalPage>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

enum class DragDrop { Off, On };

struct WindowOptions {
  std::string label;
  WindowPage page = LocalPage{"index.html"};
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool maximized = false;
  bool focused = true;
  DragDrop drag_drop = DragDrop::On;
  std::string init_script;  // main frame only, at document start, in the page's world
};

enum class WindowEvent { FocusGained, FocusLost, Destroyed };

// A handle to a window and its web view. Cheap to copy, safe to hold on any thread; the
// methods themselves run on the GUI thread and fail with "window closed" once it is gone.
class Window {
 public:
  const std::string& label() const;
  bool alive() const;

  Status show();
  Status set_focus();
  Status close();
  Status set_size(LogicalSize size);
  Status center();
  Status maximize();
  Status unmaximize();
  Status set_fullscreen(bool on);
  Status set_decorations(bool on);
  Status navigate(std::string_view url);
  Result<std::string> current_url() const;  // empty when the web view has no address yet
  // Clears cookies, storage and caches and calls `done` on the GUI thread once WebKit is done.
  void clear_all_browsing_data(std::function<void(Status)> done);

  // Hands the native web view to `fn`: at once on the GUI thread, else posted to it.
  Status with_webview(std::function<void(WebKitWebView*)> fn);
  GtkWindow* gtk_window() const;  // GUI thread; null once closed

  // Window-event hook; `fn` runs on the GUI thread.
  void on_event(std::function<void(WindowEvent)> fn);

  struct State;
  explicit Window(std::shared_ptr<State> state);
  bool operator==(const Window& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<State> state_;
};

// ---- Page calls ------------------------------------------------------------------------

class App;

// One page call as the dispatcher receives it. Movable into a task; resolve/reject may be
// called from any thread, and the first settlement wins.
class Invocation {
 public:
  std::string_view command() const;

  // Argument extraction. The error is the shell's rejection text, naming command and argument.
  Result<std::string> text(std::string_view name) const;                      // required
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<double> number(std::string_view name) const;
  Result<std::optional<double>> optional_number(std::string_view name) const;
  Result<std::optional<std::uint64_t>> optional_uint(std::string_view name) const;
  Result<Window> window() const;  // the calling window; fails for a web view without one
  App& app() const;               // the application handle

  template <class T>
  Result<std::shared_ptr<T>> state() const;

  const Json* json_body() const;  // null for a raw-bytes body
  std::string_view webview_label() const;
  std::string_view origin() const;  // origin of the calling frame, as WebKit reported it

  void resolve(Json value);
  void reject(std::string text);

  struct Impl;
  explicit Invocation(std::unique_ptr<Impl> impl);
  Invocation(Invocation&&) noexcept;
  Invocation& operator=(Invocation&&) noexcept;
  ~Invocation();

 private:
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::unique_ptr<Impl> impl_;
};

using InvokeHandler = std::function<bool(Invocation)>;
using SetupHook = std::function<Status(App&)>;

// ---- Application -----------------------------------------------------------------------

class App {
 public:
  Result<Window> build_window(WindowOptions options);
  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;

  // Managed state: at most one value per type, the first kept. Returns whether `value` was kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) { return manage_any(typeid(T), std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(state_any(typeid(T))); }

  // Emits an event to every web view's listeners and to native listeners.
  void emit(std::string_view event, const Json& payload);

  // Asks the event loop to end with `code`. Any thread. False when the loop is gone.
  bool request_exit(int code);
  // Runs the shell's clean-up and ends the process with `code`, for when the loop is gone.
  [[noreturn]] static void cleanup_and_exit(int code);

  const AppContext& context() const;

  struct Impl;
  explicit App(Impl* impl) : impl_(impl) {}
  Impl* impl() const { return impl_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  Impl* impl_;
};

template <class T>
Result<std::shared_ptr<T>> Invocation::state() const {
  auto value = state_any(typeid(T));
  if (!value) return base::fail("state not managed: " + std::string(typeid(T).name()));
  return std::static_pointer_cast<T>(value);
}

class Builder {
 public:
  Builder();
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // Initialises GTK and WebKit and registers the core command sets. Fails e.g. without display.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  InvokeHandler handler_;
  SetupHook setup_;
};

// Runs the event loop until an exit request or the last window closes; gives the exit code.
int run(App& app);

// Awaits `fn` on the GUI thread from a worker task. Fails with "event loop is gone".
template <class F>
async::Task<Result<std::invoke_result_t<F>>> on_gui(F fn);

} // namespace shell
