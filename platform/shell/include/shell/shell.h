#pragma once
// The window shell: a GTK 3 application whose windows hold WebKitGTK 4.1 web views, a page API
// with a private IPC channel, an access check on every page call, events, a managed-state
// registry and local content.
//
// Threads. The GUI thread is the thread that called Builder::build and then run (the main
// thread). Unless a comment says otherwise:
// - Window and App methods may be called from any thread. On the GUI thread they act at once.
//   Off it, an operation is posted to the GUI thread, where posted operations run strictly in
//   the order posted; the returned Status then only says whether it could be posted (it fails
//   with "event loop is gone" once the loop has ended, and with "window closed" for a window
//   already gone). To wait for the real outcome from a task, co_await on_gui(...).
// - Callbacks handed to the shell (setup hook, invoke handler, window-event hooks, native
//   event listeners, with_webview functions) run on the GUI thread.
//
// Page API. When `global_page_api` is on, every frame of every page gets, at document start,
// the global object `window.__ZELVO_SHELL__`:
//   core.invoke(command, args)   -> Promise; args is a JSON-able object (default {}) or raw
//                                   bytes (ArrayBuffer / typed array). It resolves with the
//                                   command's JSON answer (a Uint8Array for a bytes answer)
//                                   or rejects with its JSON failure (a string for the
//                                   shell's and the program's texts).
//   event.listen(event, handler) -> Promise<id>; handler gets {event, id, payload}. Events
//                                   reach listeners of the main frame. Only frames of the
//                                   main frame's origin may listen; the ids of one web view's
//                                   frames never collide.
//   event.unlisten(event, id)    -> Promise
//   event.emit(event, payload), event.emitTo(target_label, event, payload) -> Promise; names
//                                   beginning "shell://" are the shell's own
//
// Rejection texts of the shell (`c` the command, `k` the argument):
//   "command c not allowed"          the access check refused the call, for the calling
//                                    frame or for the page the main frame shows (also "null"
//                                    origins); listen and unlisten from a frame of another
//                                    origin than the main frame's
//   "command c not found"            no core command and the invoke handler returned false
//   "invalid args `k` for command `c`: missing required key"
//   "invalid args `k` for command `c`: expected a string"
//   "invalid args `k` for command `c`: expected a number"
//   "invalid args `k` for command `c`: expected a non-negative integer"
//   "invalid args `k` for command `c`: the arguments are raw bytes"
//   "invalid args `k` for command `c`: the arguments are not a JSON object"
//   "invalid args for command `c`: the body is not valid JSON"
//   "invalid args for command `c`: the body is nested too deeply"  (over 512 levels)
//   "invalid args for command `c`: the body is larger than 128 MiB"
//   "invalid args for command `c`: the body could not be read: <reason>"
//   "invalid args `window` for command `c`: the calling web view has no window"
//   "invalid args `state` for command `c`: no managed state of this type"
//   "invalid args `event` for command `c`: the name is reserved for the shell"
//   "command c was dropped without an answer"   a handled call whose Invocation died unsettled
// Failures of window operations: "window closed", "event loop is gone", and texts naming the
// bad option (e.g. "a window labelled `main` already exists").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "async/runtime.h"
#include "base/result.h"
#include "shell/context.h"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

namespace detail {
struct Access;  // the shell's own way into the handles below
} // namespace detail

// Objects keep the order in which their members were written (or parsed), so a record that
// the program writes field by field reaches the page in field order.
using Json = nlohmann::ordered_json;
using base::Result;
using Status = base::Status<std::string>;

// Writes one report holding the message to standard error and aborts the process (SIGABRT)
// at once, with no clean-up. Any thread.
[[noreturn]] void fatal(std::string_view message);

// Runs `fn` on the GUI thread, after every operation posted before it. Any thread, also
// before run starts. Returns false when the event loop is gone and `fn` will never run.
bool post(std::function<void()> fn);

// The shell's own page-API script, which defines `window.__ZELVO_SHELL__`. The application
// lists it in AppContext::page_api_scripts.
std::string_view page_api_script();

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
  std::string label;  // of the window and its web view; unique, not empty
  WindowPage page = LocalPage{"index.html"};
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool maximized = false;
  bool focused = true;
  // On: the shell takes file drops on the web view and emits "shell://drag-drop" with
  // {"paths": [...], "position": {"x", "y"}} to that web view and to native listeners.
  // Off: the web view handles drags and drops itself.
  DragDrop drag_drop = DragDrop::On;
  std::string init_script;  // main frame only, at document start, in the page's world
};

enum class WindowEvent { FocusGained, FocusLost, Destroyed };

// A handle to a window and its web view. Cheap to copy, safe to hold on any thread (see the
// thread rules at the top); once the window is gone its operations fail with "window closed".
class Window {
 public:
  const std::string& label() const;

  Status show();
  Status set_focus();
  Status close();
  Status set_size(LogicalSize size);  // inner size
  Status center();
  Status maximize();
  Status unmaximize();
  Status set_fullscreen(bool on);
  Status set_decorations(bool on);
  Status navigate(std::string_view url);  // an absolute URL
  // The address of the document the web view shows; empty before the first load. Answered
  // from any thread without a round trip: the shell keeps it current on the GUI thread.
  Result<std::string> current_url() const;
  // The address of the document that the main frame last committed: unlike current_url, not
  // yet the address of a navigation still under way; empty before the first commit. Page
  // calls are judged by it. Any thread, without a round trip.
  Result<std::string> committed_url() const;
  // Clears the browsing data (cookies, storage, caches) of every kind. The data store is
  // shared by all web views of the process, so this clears it for all of them. `done` runs
  // on the GUI thread once WebKit is done; it is dropped unrun when the loop ends first.
  void clear_all_browsing_data(std::function<void(Status)> done);
  // The same, awaited from a task.
  async::Task<Status> clear_all_browsing_data();

  // Hands the native web view to `fn`, at once on the GUI thread, else posted to it. `fn`
  // receives a new reference to the web view, which it owns and must release
  // (g_object_unref). Not called when the window is gone by then.
  Status with_webview(std::function<void(WebKitWebView*)> fn);

  // Window-event hook; `fn` runs on the GUI thread for every event of this window. Off the
  // GUI thread the registration is posted; it is dropped when that is not possible.
  void on_event(std::function<void(WindowEvent)> fn);

  struct State;
  explicit Window(std::shared_ptr<State> state);
  bool operator==(const Window& other) const { return state_ == other.state_; }

 private:
  friend struct detail::Access;
  std::shared_ptr<State> state_;
};

// ---- Page calls ------------------------------------------------------------------------

class App;

// One page call as the dispatcher receives it. Movable into a task; resolve/reject may be
// called from any thread, and the first settlement wins (later ones are ignored).
class Invocation {
 public:
  std::string_view command() const;

  // Argument extraction. The error is the shell's rejection text naming command and argument
  // (see the top of this file). Optional arguments that are missing or null are absent.
  Result<std::string> text(std::string_view name) const;  // required JSON string
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<double> number(std::string_view name) const;  // required JSON number
  Result<std::optional<double>> optional_number(std::string_view name) const;
  Result<std::optional<std::uint64_t>> optional_uint(std::string_view name) const;
  Result<Window> window() const;  // the calling window; fails for a web view without one
  App& app() const;               // the application handle

  template <class T>
  Result<std::shared_ptr<T>> state() const;

  const Json* json_body() const;                      // null for a raw-bytes body
  const std::vector<std::uint8_t>* raw_body() const;  // null for a JSON body
  std::string_view origin() const;  // origin of the calling frame, as WebKit reported it

  void resolve(Json value);
  void resolve_bytes(std::vector<std::uint8_t> bytes);  // the page gets a Uint8Array
  void reject(std::string text);  // rejects with the text as a JSON string

  struct Impl;
  explicit Invocation(std::unique_ptr<Impl> impl);
  Invocation(Invocation&&) noexcept;
  Invocation& operator=(Invocation&&) noexcept;
  ~Invocation();

 private:
  friend struct detail::Access;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::unique_ptr<Impl> impl_;
};

using InvokeHandler = std::function<bool(Invocation)>;
using SetupHook = std::function<Status(App&)>;

// ---- Application -----------------------------------------------------------------------

// A handle to the one application of the process. Cheap to copy; every copy names the same
// application, and any thread may use it (see the thread rules at the top).
class App {
 public:
  // Builds a window. Off the GUI thread the options are checked (and the label taken) at
  // once and the window is created afterwards on the GUI thread; the handle is usable at once.
  Result<Window> build_window(WindowOptions options);
  std::optional<Window> window(std::string_view label) const;

  // Managed state: at most one value per type, the first kept. Returns whether `value` was kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) { return manage_any(typeid(T), std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(state_any(typeid(T))); }

  // Emits an event to the page listeners of every web view and to native listeners.
  void emit(std::string_view event, const Json& payload);

  // Asks the event loop to end with `code`. Any thread. False when the loop is gone.
  bool request_exit(int code);
  // Runs the shell's clean-up (flushes the standard streams) and ends the process with
  // `code` at once, for when the loop is gone. Any thread.
  [[noreturn]] static void cleanup_and_exit(int code);

  struct Impl;
  explicit App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  Impl* impl() const { return impl_.get(); }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<Impl> impl_;
};

template <class T>
Result<std::shared_ptr<T>> Invocation::state() const {
  auto value = state_any(typeid(T));
  if (!value) {
    return base::fail("invalid args `state` for command `" + std::string(command()) +
                      "`: no managed state of this type");
  }
  return std::static_pointer_cast<T>(value);
}

class Builder {
 public:
  Builder();
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // Initialises GTK and WebKit and registers the core command sets. Fails e.g. without a
  // display, for a bad context, or when an application was already built in this process.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  InvokeHandler handler_;
  SetupHook setup_;
};

// Runs the event loop until an exit request or the last window closes; gives the exit code
// (0 when the last window closed). Once it returns, the windows are gone, post() fails and
// the shell is done; the process is expected to end.
int run(App& app);

// ---- Awaiting the GUI thread from a task ------------------------------------------------

template <class T>
using GuiValue = std::conditional_t<std::is_void_v<T>, base::Ok, T>;

namespace detail {

template <class T, class Handler>
struct GuiCall {
  explicit GuiCall(Handler h) : handler(std::move(h)) {}
  GuiCall(const GuiCall&) = delete;
  GuiCall& operator=(const GuiCall&) = delete;

  Handler handler;
  bool done = false;

  void complete(Result<T> result) {
    done = true;
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [h = std::move(handler), r = std::move(result)]() mutable {
      std::move(h)(std::move(r));
    });
  }
  // Dropped unrun: the loop ended with the call still queued.
  ~GuiCall() {
    if (!done) complete(base::fail("event loop is gone"));
  }
};

} // namespace detail

// Awaits `fn` on the GUI thread from a worker task; the task resumes on its own executor
// with fn's result (Ok for void). Fails with "event loop is gone" when fn cannot run.
template <class F>
async::Task<Result<GuiValue<std::invoke_result_t<F>>>> on_gui(F fn) {
  using R = std::invoke_result_t<F>;
  using T = GuiValue<R>;
  auto initiate = [fn = std::move(fn)](auto handler) mutable {
    using Call = detail::GuiCall<T, decltype(handler)>;
    auto call = std::make_shared<Call>(std::move(handler));
    post([call, fn = std::move(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        call->complete(base::Ok{});
      } else {
        call->complete(fn());
      }
    });
    // When the post was refused the lambda is gone already, and with it `call`, whose
    // destructor answered "event loop is gone".
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<T>)>(
      std::move(initiate), asio::use_awaitable);
}

} // namespace shell
