// The window shell in real WebKit windows on a private X display. Each test builds the
// process's one application, so CTest runs every test in a process of its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "display.h"
#include "http_server.h"
#include "shell/testing.h"
#include "test_app.h"

namespace shelltest {
namespace {

using shell::App;
using shell::Invocation;
using shell::Status;
using shell::Window;
using shell::WindowOptions;

shell::Status ok() { return base::Ok{}; }

// Keeps just success or the error text, so that a setup function can end with the result of
// build_window.
Status built(const base::Result<Window>& window) {
  if (!window) return base::fail(window.error());
  return ok();
}

// Leaves every other option at its default. The path has no leading slash, while the pages given
// to make_context are keyed with one: "index.html" finds "/index.html".
WindowOptions local_window(std::string label, std::string path = "index.html") {
  WindowOptions options;
  options.label = std::move(label);
  options.page = shell::LocalPage{std::move(path)};
  return options;
}

// Keeps the order in which the reports came in, which lets tests pick a report by its index; a
// window that sent none gives an empty list.
std::vector<Json> data_from(const Outcome& outcome, std::string_view label) {
  std::vector<Json> found;
  for (const auto& r : outcome.reports) {
    if (r["from"] == label) found.push_back(r["data"]);
  }
  return found;
}

// Waits, outside any event loop, for what a task sets.
template <class T>
std::optional<T> await_future(std::future<T>& future) {
  // A task that never answers costs 20 seconds and gives nullopt, instead of hanging the test. The
  // value is moved out, so a future can be read once.
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// ---- Life cycle ----------------------------------------------------------------------------

struct LifeSeen {
  // Filled from the GUI thread and from a worker, then read by the test thread after the run. The
  // starting values are ones the test does not expect, such as 99 windows, so a step that never
  // ran is noticed.
  int setups = 0;
  bool setup_on_gui = false;
  std::size_t windows_at_setup = 99;
  bool job_ran_off_gui = false;
  std::string label_from_gui;
  std::atomic<int> exit_request = 0;  // 1 accepted, 2 refused; set after the loop may be gone
  // Copies of the handles kept beyond the event loop, to try out what they do once it has ended.
  std::optional<App> app;
  std::optional<Window> window;
};

// Goes through the three kinds of thread in turn: a blocking job, a call on the GUI thread, then
// an exit request from a worker. The app is taken by value because the coroutine runs on after the
// callback that started it has returned.
async::Task<void> exit_with_seven(App app, LifeSeen* seen) {
  bool job_on_gui = co_await async::run_blocking([] { return shell::on_gui_thread(); });
  seen->job_ran_off_gui = !job_on_gui;
  auto label = co_await shell::on_gui([app] {
    // A missing window or a wrong thread gives the empty string, so one comparison with "test"
    // covers both.
    auto w = app.window("test");
    return w && shell::on_gui_thread() ? w->label() : std::string();
  });
  if (label) seen->label_from_gui = *label;
  // Stored after the request was delivered, when the GUI thread may already have ended the loop;
  // this is why the test polls for it after run_app has returned.
  seen->exit_request = app.request_exit(7) ? 1 : 2;
}

async::Task<void> ask_gui_after_the_end(std::promise<std::string>* answer) {
  // With the loop gone the await must still finish, with an error in place of the value; otherwise
  // the promise would stay unset and the test would run into its timeout.
  auto r = co_await shell::on_gui([] { return 1; });
  answer->set_value(r ? "ran" : r.error());
}

// The first half runs the application until the page reports and a task asks for exit code 7. The
// second half uses the handles that were kept to check that each kind of call fails with a text of
// its own.
TEST(Lifecycle, SetupRunsOnceOnTheGuiThreadAndAnExitRequestEndsWithItsCode) {
  LifeSeen seen;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    ++seen.setups;
    seen.setup_on_gui = shell::on_gui_thread();
    // Counted before the first build_window, so 0 shows that no window exists when setup begins.
    seen.windows_at_setup = shell::testing::windows(app).size();
    seen.app = app;
    auto w = app.build_window(local_window("test"));
    if (w) seen.window = *w;
    return built(w);
  };
  run.on_report = [&](App& app, const std::string&, const Json&) {
    // The page's report shows that the window is up and loaded, so the task finds it by its label.
    async::spawn(exit_with_seven(app, &seen));
  };
  auto outcome = run_app(make_context({.pages = {{"/index.html", page("<script>report({})</script>")}}}),
                         run);

  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(seen.setups, 1);
  EXPECT_TRUE(seen.setup_on_gui);
  EXPECT_EQ(seen.windows_at_setup, 0u);
  EXPECT_TRUE(seen.job_ran_off_gui);
  EXPECT_EQ(seen.label_from_gui, "test");
  // Gives the worker up to 2000 x 5 ms = 10 seconds to store its result after the loop has ended.
  for (int i = 0; i < 2000 && seen.exit_request == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen.exit_request, 1);

  // The loop is gone: nothing can reach the GUI thread any more, and nothing crashes.
  EXPECT_FALSE(shell::post([] {}));
  // The same request was accepted while the loop ran; now it is refused and says so.
  EXPECT_FALSE(seen.app->request_exit(1));
  ASSERT_TRUE(seen.window);
  EXPECT_FALSE(shell::testing::alive(*seen.window));
  // Operations on an existing window handle report the closed window, while building a window or
  // waiting for the GUI thread reports the missing loop.
  EXPECT_EQ(seen.window->show().error(), "window closed");
  EXPECT_EQ(seen.window->current_url().error(), "window closed");
  EXPECT_FALSE(seen.app->window("test"));
  auto late = seen.app->build_window(local_window("late"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "event loop is gone");
  std::promise<std::string> answer;
  auto future = answer.get_future();
  async::spawn(ask_gui_after_the_end(&answer));
  EXPECT_EQ(await_future(future), "event loop is gone");
}

// The task owns copies of the window handles and posts the closings in the order of the vector.
async::Task<void> close_from_worker(std::vector<Window> windows, std::vector<std::string>* errors) {
  for (auto& w : windows) {
    Status s = w.close();  // posted: only delivery can fail
    if (!s) errors->push_back(s.error());
  }
  co_return;
}

// Nobody asks for an exit here: both windows are closed and the loop must end by itself, with code
// 0.
TEST(Lifecycle, ClosingTheLastWindowEndsTheLoopWithZero) {
  std::vector<Window> windows;
  std::vector<std::string> destroyed, close_errors;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    for (const char* label : {"test", "second-1"}) {
      auto w = app.build_window(local_window(label));
      if (!w) return built(w);
      // Each callback captures the label pointer by value, since the loop variable is gone when
      // the event comes; the literals it points to live on.
      w->on_event([&destroyed, label](shell::WindowEvent e) {
        if (e == shell::WindowEvent::Destroyed) destroyed.push_back(label);
      });
      windows.push_back(*w);
    }
    return ok();
  };
  int ready = 0;
  run.on_report = [&](App&, const std::string&, const Json&) {
    // Waits for both pages, so that neither window is closed while its page is still loading.
    if (++ready == 2) async::spawn(close_from_worker(windows, &close_errors));
  };
  auto outcome = run_app(make_context({.pages = {{"/index.html", page("<script>report({})</script>")}}}),
                         run);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_TRUE(close_errors.empty());
  // The closings are carried out in the order they were posted, so the Destroyed events come in
  // that order too.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"test", "second-1"}));
}

// ---- Windows -------------------------------------------------------------------------------

struct WindowSeen {
  // Results of the window test. plain_one_maximized starts as true and the others as empty, zero
  // or false, so that no check passes on a value that was never written.
  std::string title;
  int width = 0, height = 0;
  bool maximized_one = false, plain_one_maximized = true;
  int min_width = 0, min_height = 0;
  std::string duplicate_error, empty_label_error, bad_url_error;
  bool lookup_ok = false, missing_lookup_empty = false;
  std::size_t window_count = 0;
  bool worker_build_ok = false;
  int icon_width = 0;
  std::vector<std::uint8_t> icon_pixels;
};

async::Task<void> build_from_worker(App app, WindowSeen* seen) {
  // build_window hands a finished window back to the worker, although the window itself is a GTK
  // object and belongs to the GUI thread.
  auto w = app.build_window(local_window("second-late"));
  seen->worker_build_ok = w.has_value() && shell::testing::alive(*w);
  co_return;
}

// Setup builds two windows, tries three builds that must fail, and has a worker build a third
// window. When all three pages have reported, the native windows are measured, and a timer waits
// for the minimum size to take effect before it ends the run.
TEST(Windows, OptionsReachTheNativeWindowAndLabelsFindWindows) {
  WindowSeen seen;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    auto options = local_window("test");
    options.title = "Tĩtle — one";
    options.inner_size = {640, 480};
    options.min_inner_size = shell::LogicalSize{400, 300};
    if (auto w = app.build_window(options); !w) return built(w);
    auto big = local_window("second-max");
    big.inner_size = {500, 400};
    big.maximized = true;
    if (auto w = app.build_window(big); !w) return built(w);

    // The builds that must fail are tried beside a good window: a label already in use, an empty
    // label and an address that cannot be parsed.
    seen.duplicate_error = app.build_window(local_window("test")).error();
    seen.empty_label_error = app.build_window(local_window("")).error();
    auto bad = local_window("second-bad");
    bad.page = shell::ExternalPage{"not a url"};
    seen.bad_url_error = app.build_window(bad).error();
    auto found = app.window("test");
    seen.lookup_ok = found && found->label() == "test";
    // A failed build must not leave its label behind, so second-bad is as unknown as a label that
    // was never used.
    seen.missing_lookup_empty = !app.window("second-bad") && !app.window("nope");
    // Counted before the worker is started, so 2 stands for the two good builds and shows that the
    // failed ones left no window.
    seen.window_count = shell::testing::windows(app).size();
    async::spawn(build_from_worker(app, &seen));
    return ok();
  };
  std::set<std::string> ready;
  run.on_report = [&](App& app, const std::string& from, const Json&) {
    // A set of labels, so a page that reports twice is not taken for another window; the
    // measurements wait for test, second-max and second-late.
    ready.insert(from);
    if (ready.size() != 3) return;
    GtkWindow* test = shell::testing::gtk_window(*app.window("test"));
    GtkWindow* big = shell::testing::gtk_window(*app.window("second-max"));
    seen.title = gtk_window_get_title(test);
    gtk_window_get_size(test, &seen.width, &seen.height);
    seen.maximized_one = gtk_window_is_maximized(big);
    // The list belongs to the caller but the icons in it do not, so only the list is freed.
    if (GList* icons = gtk_window_get_default_icon_list()) {
      auto* icon = GDK_PIXBUF(icons->data);
      seen.icon_width = gdk_pixbuf_get_width(icon);
      const guint8* p = gdk_pixbuf_read_pixels(icon);
      // Eight bytes are the first row, two pixels of four channels each. Staying within one row
      // avoids any padding between rows.
      seen.icon_pixels.assign(p, p + 8);
      g_list_free(icons);
    }
    seen.plain_one_maximized = gtk_window_is_maximized(test);
    // Below the minimum: the window stops at its minimum inner size.
    (void)app.window("test")->set_size({100, 100});
    // The timer outlives this callback, so its state is on the heap; the destroy function given
    // with the timer deletes it when the source is removed.
    auto* state = new std::pair<App, WindowSeen*>(app, &seen);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::pair<App, WindowSeen*>*>(data);
          GtkWindow* w = shell::testing::gtk_window(*s->first.window("test"));
          gtk_window_get_size(w, &s->second->min_width, &s->second->min_height);
          // The resize reaches GTK only after the X server has answered, so the timer looks every
          // 50 ms for as long as the window still has its old width of 640.
          if (s->second->min_width == 640) return G_SOURCE_CONTINUE;  // not configured yet
          (void)s->first.request_exit(0);
          return G_SOURCE_REMOVE;
        },
        state, [](gpointer data) { delete static_cast<std::pair<App, WindowSeen*>*>(data); });
  };
  // Windows without an icon of their own show the context's default icon.
  static const std::uint8_t icon[2 * 2 * 4] = {255, 0, 0, 255, 0, 0, 255, 128,
                                               0, 255, 0, 0, 9, 9, 9, 9};
  auto context = make_context({.pages = {{"/index.html", page("<script>report({})</script>")}}});
  // The image is 2 x 2 pixels of four bytes, so 16 bytes in all, which is the length the builder
  // asks for.
  context.default_window_icon = shell::RgbaImage{icon, 2, 2};
  auto outcome = run_app(std::move(context), run);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(seen.icon_width, 2);
  // The second pixel, 0, 0, 255 with alpha 128, must come back as it was: an icon with its colours
  // multiplied by alpha would show 128 for the blue.
  EXPECT_EQ(seen.icon_pixels, std::vector<std::uint8_t>(icon, icon + 8));
  EXPECT_EQ(seen.title, "Tĩtle — one");
  EXPECT_EQ(seen.width, 640);
  EXPECT_EQ(seen.height, 480);
  EXPECT_TRUE(seen.maximized_one);
  EXPECT_FALSE(seen.plain_one_maximized);
  // 100 x 100 was asked for, and the window stopped at its minimum of 400 x 300.
  EXPECT_EQ(seen.min_width, 400);
  EXPECT_EQ(seen.min_height, 300);
  EXPECT_EQ(seen.duplicate_error, "a window labelled `test` already exists");
  EXPECT_EQ(seen.empty_label_error, "a window needs a label");
  EXPECT_EQ(seen.bad_url_error, "window `second-bad`: not an absolute URL: not a url");
  EXPECT_TRUE(seen.lookup_ok);
  EXPECT_TRUE(seen.missing_lookup_empty);
  EXPECT_EQ(seen.window_count, 2u);
  EXPECT_TRUE(seen.worker_build_ok);
}

// ---- Page scripts --------------------------------------------------------------------------

TEST(Pages, InitScriptRunsInTheTopFrameOnlyBeforeThePageAndAfterThePageApi) {
  // The init script writes down what it finds when it runs, and the page reports those notes
  // later. The order of the scripts is read from them: "undefined" for the page's mark means that
  // the page had not started yet, "object" for the API that it was already there.
  RunSpec run;
  run.setup = [](App& app) -> Status {
    auto options = local_window("test");
    // The counter adds to any earlier value, so a second run in the same frame would show as 2.
    options.init_script =
        "window.__initRuns = (window.__initRuns || 0) + 1;"
        "window.__initSawPage = typeof window.__pageRan;"
        "window.__initSawApi = typeof window.__ZELVO_SHELL__;";
    return built(app.build_window(options));
  };
  run.on_report = [](App& app, const std::string&, const Json&) { (void)app.request_exit(0); };
  // Reports from the frame's load handler, when the frame's document is complete, so a missing
  // counter there means the init script did not run, not that it is still to come.
  const std::string index = page(R"(
    <script>window.__pageRan = true;</script>
    <iframe id=f src="frame.html"></iframe>
    <script>
      document.getElementById('f').onload = function () {
        var f = document.getElementById('f').contentWindow;
        report({top: {runs: window.__initRuns, sawPage: window.__initSawPage,
                      sawApi: window.__initSawApi},
                frame: {runs: f.__initRuns === undefined ? 'none' : f.__initRuns,
                        api: typeof f.__ZELVO_SHELL__}});
      };
    </script>)");
  auto outcome = run_app(
      make_context({.pages = {{"/index.html", index}, {"/frame.html", "<p>frame</p>"}}}), run);
  // One report is expected; without this check, the index below would read past an empty list.
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& r = outcome.reports[0]["data"];
  EXPECT_EQ(r["top"]["runs"], 1);
  EXPECT_EQ(r["top"]["sawPage"], "undefined");
  EXPECT_EQ(r["top"]["sawApi"], "object");
  EXPECT_EQ(r["frame"]["runs"], "none");
  // The frame gets the page API but not the init script.
  EXPECT_EQ(r["frame"]["api"], "object");
}

// Answers after the handler has returned, from a worker thread. The coroutine owns the invocation,
// which stays open until the first resolve or reject.
async::Task<void> answer_late(Invocation inv) {
  auto text = co_await async::run_blocking([] { return std::string("from a worker"); });
  inv.resolve(text);
  inv.resolve("second answer");  // ignored: the first settlement wins
  inv.reject("too late");
}

// The handler returns true for a command it claims and false for one it does not know; the answer
// itself goes through the invocation, at once or later.
TEST(Pages, InvokeCarriesJsonAndRawBytesBothWays) {
  RunSpec run;
  run.setup = [](App& app) -> Status { return built(app.build_window(local_window("test"))); };
  run.handler = [](Invocation inv) {
    if (inv.command() == "test_echo") {
      // A null raw body means the page sent JSON, so the echo shows which of the two forms
      // arrived.
      if (const auto* raw = inv.raw_body()) {
        inv.resolve({{"raw", *raw}});
      } else {
        inv.resolve({{"json", *inv.json_body()}});
      }
      return true;
    }
    if (inv.command() == "test_fail") {
      inv.reject("boom: ünïcode");
      return true;
    }
    if (inv.command() == "test_late") {
      // The invocation is moved into the task, so the command stays open after this handler
      // returns.
      async::spawn(answer_late(std::move(inv)));
      return true;
    }
    // Claimed and dropped unanswered: the page still gets an answer.
    return inv.command() == "test_drop";
  };
  run.on_report = [](App& app, const std::string&, const Json&) { (void)app.request_exit(0); };
  // Tries JSON, no arguments, a typed array, a bare buffer, short and long answers, a fetch past
  // the API, and the ways to fail. Calls that should be rejected store "resolved" if they are not,
  // so the checks can tell the two apart.
  const std::string index = page(R"(<script>
    (async function () {
      var api = window.__ZELVO_SHELL__.core, out = {};
      out.json = await api.invoke('test_echo', {a: 1, s: 'ü\u2028"x', nested: [1, {b: null}]});
      out.noArgs = await api.invoke('test_echo');
      out.raw = await api.invoke('test_echo', new Uint8Array([0, 1, 2, 255]));
      out.buffer = await api.invoke('test_echo', new Uint8Array([7, 8]).buffer);
      // Short answers come in a header, long ones as the body.
      out.short = await api.invoke('test_echo', {s: '%25 \u0001\u007f\u20ac\ud83d\ude00'});
      out.long = await api.invoke('test_echo', {s: '\u00fc%'.repeat(10000)});
      var direct = await fetch('shell-ipc://localhost/test_echo', {method: 'POST',
          body: new Uint8Array([3]), headers: {'Content-Type': 'application/octet-stream'}});
      out.direct = JSON.parse(decodeURIComponent(direct.headers.get('Zelvo-Answer')));
      try { await api.invoke('test_fail', {}); out.fail = 'resolved'; } catch (e) { out.fail = e; }
      out.late = await api.invoke('test_late', {});
      try { await api.invoke('test_drop', {}); out.drop = 'resolved'; } catch (e) { out.drop = e; }
      try {
        await api.invoke('test_echo', new Uint8Array(128 * 1024 * 1024 + 1));
        out.huge = 'resolved';
      } catch (e) { out.huge = e; }
      report(out);
    })();
  </script>)");
  // Each command the page calls must be granted here; an ungranted one would be refused before it
  // reaches the handler.
  auto outcome = run_app(
      make_context({.pages = {{"/index.html", index}},
                    .commands = {"test_echo", "test_fail", "test_late", "test_drop"}}),
      run);
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& r = outcome.reports[0]["data"];
  EXPECT_EQ(r["json"], Json::parse(R"({"json":{"a":1,"s":"ü\u2028\"x","nested":[1,{"b":null}]}})"));
  // A call without arguments arrives as an empty object, not as null.
  EXPECT_EQ(r["noArgs"], Json::parse(R"({"json":{}})"));
  EXPECT_EQ(r["raw"], Json::parse(R"({"raw":[0,1,2,255]})"));
  EXPECT_EQ(r["buffer"], Json::parse(R"({"raw":[7,8]})"));
  // Short answers travel percent-encoded in a header, so a literal "%25" must come back as "%25";
  // one decoding too many would turn it into "%". The surrogate pair in the script is the single
  // character U+1F600 here.
  EXPECT_EQ(r["short"]["json"]["s"], "%25 \u0001\u007f\u20ac\U0001F600");
  // 10000 times a two-byte character and a percent sign make 30000 bytes, long enough to be sent
  // as the body.
  std::string long_text;
  for (int i = 0; i < 10000; ++i) long_text += "ü%";
  EXPECT_EQ(r["long"]["json"]["s"], long_text);
  // Reads the header by hand and so fixes the form in which a short answer travels: its name and
  // its percent-encoded JSON.
  EXPECT_EQ(r["direct"], Json::parse(R"({"raw":[3]})"));
  EXPECT_EQ(r["fail"], "boom: ünïcode");
  EXPECT_EQ(r["late"], "from a worker");
  EXPECT_EQ(r["drop"], "command test_drop was dropped without an answer");
  // The body was one byte over 128 MiB, so the text also shows that the limit itself is still
  // allowed.
  EXPECT_EQ(r["huge"], "invalid args for command `test_echo`: the body is larger than 128 MiB");
}

// One case of argument extraction: a command that reads the argument `k` one way, a body
// (JSON text, or "raw" for raw bytes, or "badjson"), and the answer expected.
struct ArgCase {
  const char* command;
  const char* body;
  Json expected;  // {"ok": value} or {"err": text}
};

// The same shape the page's script pushes for a resolved call, so an expected value and a result
// can be compared directly; err_with is its counterpart for a rejected one.
Json ok_with(Json v) { return {{"ok", std::move(v)}}; }
Json err_with(std::string text) { return {{"err", std::move(text)}}; }

// Builds the text that every wrong argument shares, so a case spells out just the reason. The
// argument is called `k` in all of them.
std::string arg_err(const char* command, const char* what) {
  return std::string("invalid args `k` for command `") + command + "`: " + what;
}

// Answers with the value read or rejects with the error text. For the optional types the result
// holds an optional in turn: the first * opens the result, the second the optional, and an empty
// optional becomes JSON null.
template <class T>
void answer(Invocation& inv, const base::Result<T>& r) {
  if (!r) return inv.reject(r.error());
  if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                std::is_same_v<T, std::optional<double>> ||
                std::is_same_v<T, std::optional<std::uint64_t>>) {
    inv.resolve(*r ? Json(**r) : Json());
  } else {
    inv.resolve(*r);
  }
}

// The table drives both sides: the page receives commands and bodies and sends its results back in
// the same order, and the expected values stay here. A new case needs no change to the script
// unless it uses a new kind of body.
TEST(Pages, ArgumentExtractionRejectsWithTextsNamingCommandAndArgument) {
  const std::vector<ArgCase> cases = {
      {"test_text", R"({"k":"v","other":1})", ok_with("v")},
      {"test_text", "{}", err_with(arg_err("test_text", "missing required key"))},
      {"test_text", R"({"k":null})", err_with(arg_err("test_text", "missing required key"))},
      {"test_text", R"({"k":5})", err_with(arg_err("test_text", "expected a string"))},
      {"test_text", "raw", err_with(arg_err("test_text", "the arguments are raw bytes"))},
      {"test_text", "[1]", err_with(arg_err("test_text", "the arguments are not a JSON object"))},
      {"test_text", "badjson", err_with("invalid args for command `test_text`: the body is not valid JSON")},
      {"test_optional_text", "{}", ok_with(nullptr)},
      {"test_optional_text", R"({"k":null})", ok_with(nullptr)},
      {"test_optional_text", R"({"k":""})", ok_with("")},
      {"test_optional_text", R"({"k":true})", err_with(arg_err("test_optional_text", "expected a string"))},
      {"test_number", R"({"k":1.5})", ok_with(1.5)},
      {"test_number", R"({"k":-3})", ok_with(-3)},
      {"test_number", R"({"k":"1"})", err_with(arg_err("test_number", "expected a number"))},
      {"test_number", "{}", err_with(arg_err("test_number", "missing required key"))},
      {"test_optional_number", "{}", ok_with(nullptr)},
      {"test_optional_number", R"({"k":2.25})", ok_with(2.25)},
      {"test_optional_number", R"({"k":false})", err_with(arg_err("test_optional_number", "expected a number"))},
      {"test_optional_uint", R"({"k":7})", ok_with(7)},
      {"test_optional_uint", R"({"k":0})", ok_with(0)},
      {"test_optional_uint", "{}", ok_with(nullptr)},
      {"test_optional_uint", R"({"k":-1})", err_with(arg_err("test_optional_uint", "expected a non-negative integer"))},
      {"test_optional_uint", R"({"k":1.5})", err_with(arg_err("test_optional_uint", "expected a non-negative integer"))},
      {"test_optional_uint", R"({"k":"3"})", err_with(arg_err("test_optional_uint", "expected a non-negative integer"))},
      {"test_optional_uint", "raw", err_with(arg_err("test_optional_uint", "the arguments are raw bytes"))},
      {"test_window", "raw", ok_with("test")},
      {"test_state", "{}", ok_with(99)},
      {"test_unmanaged", "{}", err_with("invalid args `state` for command `test_unmanaged`: no managed state of this type")},
  };
  Json table = Json::array();
  for (const auto& c : cases) table.push_back({{"command", c.command}, {"body", c.body}});

  // A type for which no value is ever managed, to reach the error of a missing state.
  struct Unmanaged {};
  // Starts as true, so the false that is checked later must have come from the second call to
  // manage.
  bool second_kept = true;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    app.manage(std::make_shared<int>(99));
    second_kept = app.manage(std::make_shared<int>(5));  // the first value stays
    auto options = local_window("test");
    // Handed over through the init script, which runs before the page's own, so the cases are
    // there when the page starts its loop.
    options.init_script = "window.__CASES = " + table.dump() + ";";
    return built(app.build_window(options));
  };
  run.handler = [](Invocation inv) {
    // Each command reads the same argument through a different accessor, so the errors differ by
    // accessor and not by what the page sent.
    std::string_view c = inv.command();
    if (c == "test_text") answer(inv, inv.text("k"));
    else if (c == "test_optional_text") answer(inv, inv.optional_text("k"));
    else if (c == "test_number") answer(inv, inv.number("k"));
    else if (c == "test_optional_number") answer(inv, inv.optional_number("k"));
    else if (c == "test_optional_uint") answer(inv, inv.optional_uint("k"));
    else if (c == "test_window") {
      auto w = inv.window();
      if (w) inv.resolve(w->label()); else inv.reject(w.error());
    } else if (c == "test_state") {
      auto s = inv.state<int>();
      // The state comes as a pointer inside a result, hence the two dereferences to reach the
      // number 99.
      if (s) inv.resolve(**s); else inv.reject(s.error());
    } else if (c == "test_unmanaged") {
      auto s = inv.state<Unmanaged>();
      if (s) inv.resolve("managed?"); else inv.reject(s.error());
    } else {
      return false;
    }
    return true;
  };
  run.on_report = [](App& app, const std::string&, const Json&) { (void)app.request_exit(0); };
  // Broken JSON cannot be sent through the API, which encodes its arguments itself, so that case
  // uses fetch and takes the answer from the header or, without one, from the body. An error
  // status is thrown, to end up beside the API's rejections.
  const std::string index = page(R"(<script>
    (async function () {
      var api = window.__ZELVO_SHELL__.core, results = [];
      for (var c of window.__CASES) {
        try {
          var answer;
          if (c.body === 'badjson') {
            var r = await fetch('shell-ipc://localhost/' + c.command, {method: 'POST',
                body: '{oops', headers: {'Content-Type': 'application/json'}});
            var h = r.headers.get('Zelvo-Answer');
            var v = h !== null ? JSON.parse(decodeURIComponent(h)) : await r.json();
            if (!r.ok) throw v;
            answer = v;
          } else if (c.body === 'raw') {
            answer = await api.invoke(c.command, new Uint8Array([1, 2]));
          } else {
            answer = await api.invoke(c.command, JSON.parse(c.body));
          }
          results.push({ok: answer});
        } catch (e) { results.push({err: e}); }
      }
      report(results);
    })();
  </script>)");
  std::vector<std::string> commands{"test_text", "test_optional_text", "test_number",
                                    "test_optional_number", "test_optional_uint",
                                    "test_window", "test_state", "test_unmanaged"};
  auto outcome = run_app(make_context({.pages = {{"/index.html", index}}, .commands = commands}), run);
  EXPECT_FALSE(second_kept);
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& results = outcome.reports[0]["data"];
  // The sizes must agree before results are matched to cases by index; a page that stopped early
  // fails here.
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].expected) << cases[i].command << " with " << cases[i].body;
  }
}

// Ends the run once both the main page's report and the outsider's title are in.
struct Finish {
  // Two things end the run and they can come in either order, so each stores its part and then
  // calls check, which asks for the exit once both are there.
  App app;
  bool reported = false;
  std::string title;
  void check() {
    if (reported && !title.empty()) (void)app.request_exit(0);
  }
};

// The signal also fires for other title changes, so just a title that starts with "done:" counts;
// the five characters are cut off and the JSON after them is kept.
void on_title(WebKitWebView* webview, GParamSpec*, gpointer data) {
  auto* finish = static_cast<std::shared_ptr<Finish>*>(data)->get();
  const char* t = webkit_web_view_get_title(webview);
  if (!t || !g_str_has_prefix(t, "done:")) return;
  finish->title = t + 5;
  finish->check();
}

// Tells two refusals apart: "not allowed" for a command the window has no permission for, and "not
// found" for a permitted command that nobody answers. A second window without any grant shows that
// permission belongs to the window.
TEST(Pages, RefusedAndUnknownCommandsAndApplicationInformation) {
  std::shared_ptr<Finish> finish;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    finish = std::make_shared<Finish>(Finish{app, false, {}});
    if (auto w = app.build_window(local_window("test")); !w) return built(w);
    // A window no grant names: it cannot even report, so it writes its title.
    auto outsider = app.build_window(local_window("outsider", "outsider.html"));
    if (!outsider) return built(outsider);
    // The handler is connected on the GUI thread with the native web view, since the outsider's
    // page has no permitted way to send anything back.
    return outsider->with_webview([finish](WebKitWebView* webview) {
      using Slot = std::shared_ptr<Finish>;
      // Each connection owns a heap copy of the shared pointer, which GLib deletes with the
      // closure, so Finish lives as long as the signal can fire.
      g_signal_connect_data(webview, "notify::title", G_CALLBACK(on_title), new Slot(finish),
                            [](gpointer data, GClosure*) { delete static_cast<Slot*>(data); },
                            GConnectFlags(0));
      // The function is given a reference of its own to the web view and has to drop it.
      g_object_unref(webview);
    });
  };
  run.handler = [](Invocation) { return false; };  // knows no command
  run.on_report = [&](App&, const std::string&, const Json&) {
    finish->reported = true;
    finish->check();
  };
  // Shared by both pages: turns a resolved or rejected call into an ordinary value of the shape
  // ok_with and err_with build.
  const char* calls = R"(
    var api = window.__ZELVO_SHELL__.core;
    async function settle(command, args) {
      try { return {ok: await api.invoke(command, args)}; } catch (e) { return {err: e}; }
    })";
  // The names include a changed capital and a trailing space, to show that a granted name matches
  // exactly or not at all.
  const std::string index = page(std::string("<script>") + calls + R"(
    (async function () {
      var names = ['test_unknown', 'test_secret', 'Test_unknown', 'test_unknown ',
                   'core:tray|new', 'core:window|set_size', 'core:app|name', 'core:app|version',
                   'core:app|identifier', 'core:app|shell_version',
                   'core:app|supports_multiple_windows', 'core:app|package_type'];
      var out = {};
      for (var n of names) out[n] = await settle(n, {});
      report(out);
    })();
  </script>)");
  const std::string outsider = page(std::string("<script>") + calls + R"(
    settle('test_unknown', {}).then(function (r) { document.title = 'done:' + JSON.stringify(r); });
  </script>)");
  auto context = make_context({.pages = {{"/index.html", index}, {"/outsider.html", outsider}},
                               .commands = {"test_unknown"}});
  auto outcome = run_app(std::move(context), run);
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& r = outcome.reports[0]["data"];
  EXPECT_EQ(r["test_unknown"], err_with("command test_unknown not found"));
  // The handler does not know this command either, yet the answer is "not allowed": permission is
  // checked first, so a page cannot learn from the text which commands exist.
  EXPECT_EQ(r["test_secret"], err_with("command test_secret not allowed"));
  EXPECT_EQ(r["Test_unknown"], err_with("command Test_unknown not allowed"));
  // The two spaces are right: one belongs to the command's name, the other to the sentence.
  EXPECT_EQ(r["test_unknown "], err_with("command test_unknown  not allowed"));
  // A permitted core command that has no implementation gives "not found", unlike set_size, which
  // is not permitted.
  EXPECT_EQ(r["core:tray|new"], err_with("command core:tray|new not found"));
  EXPECT_EQ(r["core:window|set_size"], err_with("command core:window|set_size not allowed"));
  EXPECT_EQ(r["core:app|name"], ok_with("Shell-test"));
  EXPECT_EQ(r["core:app|version"], ok_with("2.3.4"));
  EXPECT_EQ(r["core:app|identifier"], ok_with("io.zelvo.test.shell"));
  EXPECT_EQ(r["core:app|shell_version"], ok_with("1.0.0"));
  EXPECT_EQ(r["core:app|supports_multiple_windows"], ok_with(true));
  EXPECT_EQ(r["core:app|package_type"], ok_with(nullptr));
  // The very command that gave "not found" in the main window is refused here, as no grant names
  // this window.
  EXPECT_EQ(finish->title, R"({"err":"command test_unknown not allowed"})");
}

// ---- Origins -------------------------------------------------------------------------------

void write_file(const std::filesystem::path& path, const std::string& text) {
  // Replaces what the file held. The stream is closed at the end of the statement, so the server
  // can read the complete text right after.
  std::ofstream(path) << text;
}

// One page holds three frames: one of its own origin, one of another and one with an opaque
// origin. Each frame asks for itself and posts its answers to the page, which adds its own and
// reports all four.
TEST(Pages, EachFrameIsJudgedByItsOwnOrigin) {
  auto www = PrivateDisplay::root() / "www";
  std::filesystem::create_directories(www);
  HttpServer server(www);
  ASSERT_NE(server.port(), 0);
  const std::string port = std::to_string(server.port());
  // One server under two host names gives two origins, because an origin is compared by its name
  // and not by the address behind it.
  const std::string same = "http://127.0.0.1:" + port, cross = "http://localhost:" + port;

  // Each frame asks for its origin twice: once with a command granted on both origins, once
  // with one granted only on the main page's address.
  write_file(www / "frame.html", page(R"(<script>
    var api = window.__ZELVO_SHELL__.core;
    async function settle(command) {
      try { return {ok: await api.invoke(command, {})}; } catch (e) { return {err: e}; }
    }
    (async function () {
      var id = new URLSearchParams(location.search).get('id');
      parent.postMessage({id: id, origin: await settle('test_origin'),
                          path: await settle('test_path_only')}, '*');
    })();
  </script>)"));
  // Frames may finish in any order, so answers are stored under the id from each frame's address,
  // and the report waits until three are in. The opaque frame's messages arrive as well, since
  // they are posted to '*'.
  write_file(www / "main.html", page(R"(<script>
    var api = window.__ZELVO_SHELL__.core, got = {};
    async function settle(command) {
      try { return {ok: await api.invoke(command, {})}; } catch (e) { return {err: e}; }
    }
    window.addEventListener('message', async function (e) {
      got[e.data.id] = {origin: e.data.origin, path: e.data.path};
      if (Object.keys(got).length === 3) {
        got.main = {origin: await settle('test_origin'), path: await settle('test_path_only')};
        report(got);
      }
    });
  </script>
  <iframe src="SAME/frame.html?id=same"></iframe>
  <iframe src="CROSS/frame.html?id=cross"></iframe>
  <iframe sandbox="allow-scripts" src="frame.html?id=opaque"></iframe>)"));
  {
    // The port is known just now, so the placeholders in the written page are replaced by the real
    // addresses; the 4 and 5 are the lengths of the two words.
    std::string text;
    std::ifstream in(www / "main.html");
    text.assign(std::istreambuf_iterator<char>(in), {});
    text.replace(text.find("SAME"), 4, same);
    text.replace(text.find("CROSS"), 5, cross);
    write_file(www / "main.html", text);
  }

  RunSpec run;
  run.setup = [&](App& app) -> Status {
    WindowOptions options;
    options.label = "test";
    options.page = shell::ExternalPage{same + "/main.html"};
    return built(app.build_window(options));
  };
  run.handler = [](Invocation inv) {
    if (inv.command() != "test_origin" && inv.command() != "test_path_only") return false;
    // Answers with the origin the shell worked out for the calling frame, so the test sees what
    // was judged and not merely that the call was let through.
    inv.resolve(std::string(inv.origin()));
    return true;
  };
  run.on_report = [](App& app, const std::string&, const Json&) { (void)app.request_exit(0); };
  // test_origin is granted on both host names with any port, test_path_only just on the one
  // address of the main page.
  auto outcome = run_app(
      make_context({.commands = {"test_origin"},
                    .remote_origins = {"http://127.0.0.1:*", "http://localhost:*"},
                    .remote_only = {{"test_path_only", {"http://127.0.0.1:*/main.html"}}}}),
      run);
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& r = outcome.reports[0]["data"];
  EXPECT_EQ(r["main"]["origin"], ok_with(same));
  EXPECT_EQ(r["same"]["origin"], ok_with(same));
  EXPECT_EQ(r["cross"]["origin"], ok_with(cross));
  // A frame sandboxed without allow-same-origin has an opaque origin, which matches no granted
  // pattern although its file comes from the same server.
  EXPECT_EQ(r["opaque"]["origin"], err_with("command test_origin not allowed"));
  // The main page's own origin is judged by the page's address, path included; a frame of
  // another origin by that origin alone.
  EXPECT_EQ(r["main"]["path"], ok_with(same));
  // The frame's own address ends in /frame.html, yet it passes the grant for /main.html, because
  // it shares the main page's origin.
  EXPECT_EQ(r["same"]["path"], ok_with(same));
  EXPECT_EQ(r["cross"]["path"], err_with("command test_path_only not allowed"));
  EXPECT_EQ(r["opaque"]["path"], err_with("command test_path_only not allowed"));
}

// ---- Events --------------------------------------------------------------------------------

async::Task<void> emit_from_worker(App app, std::string event, Json payload) {
  // The coroutine holds its own copies of the event name and payload, as the caller's temporaries
  // are gone by the time a worker runs it.
  app.emit(event, payload);
  co_return;
}

// The events form a chain: both pages listen, a worker sends a ping, the first page stops
// listening and emits to native code and to second-b, and second-b's report sets off a second
// ping. Each step waits for a report, so no event is sent before its listener exists.
TEST(Pages, EventsReachPageListenersAndNativeListeners) {
  std::vector<Json> native_heard;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    shell::testing::listen(app, "test://from-page", [&native_heard](const Json& p) { native_heard.push_back(p); });
    // Removed again before any event is sent; were it still called, its text would turn up in
    // native_heard and break the last check.
    auto dropped = shell::testing::listen(app, "test://from-page", [&native_heard](const Json&) {
      native_heard.push_back("unlistened listener ran");
    });
    shell::testing::unlisten(app, dropped);
    if (auto w = app.build_window(local_window("test")); !w) return built(w);
    return built(app.build_window(local_window("second-b", "second.html")));
  };
  int listening = 0;
  run.on_report = [&](App& app, const std::string& from, const Json& data) {
    // The count goes up just for reports with this key, and the ping waits for both pages, so
    // neither can miss it.
    if (data.contains("listening") && ++listening == 2) {
      async::spawn(emit_from_worker(app, "test://ping", {{"n", 1}}));
    } else if (data.contains("after_to")) {
      // A ping now must not reach the page; the "other" event after it tells it is over.
      app.emit("test://ping", {{"n", 2}});
      // Sent after the second ping, so when the page hears this one, a ping that wrongly got
      // through would already be in its list.
      app.emit("test://other", nullptr);
    } else if (data.contains("done") && from == "test") {
      (void)app.request_exit(0);
    }
  };
  // The listener removes itself inside its first call, before it emits anything, so the ping sent
  // later on can find no listener. toCount counts events that were meant for second-b alone.
  const std::string index = page(R"(<script>
    var events = window.__ZELVO_SHELL__.event, pings = [], toCount = 0;
    (async function () {
      var id = await events.listen('test://ping', async function (e) {
        pings.push(e.payload);
        await events.unlisten('test://ping', id);
        await events.emit('test://from-page', {m: 2});
        await events.emitTo('second-b', 'test://to', {x: 1});
      });
      await events.listen('test://to', function () { toCount++; });
      await events.listen('test://other', function () {
        report({done: true, pings: pings, toCount: toCount});
      });
      report({listening: true});
    })();
  </script>)");
  // The second report is sent after the first has been answered, so the native side sees "to"
  // before "after_to".
  const std::string second = page(R"(<script>
    var events = window.__ZELVO_SHELL__.event;
    (async function () {
      await events.listen('test://to', function (e) {
        report({to: e.payload, event: e.event}).then(function () {
          report({after_to: true});
        });
      });
      report({listening: true});
    })();
  </script>)");
  auto outcome = run_app(
      make_context({.pages = {{"/index.html", index}, {"/second.html", second}}}), run);
  EXPECT_EQ(outcome.exit_code, 0);
  auto from_test = data_from(outcome, "test");
  auto from_second = data_from(outcome, "second-b");
  // Two reports from test, "listening" and "done", and three from second-b, "listening", "to" and
  // "after_to"; the indices below rely on this order.
  ASSERT_EQ(from_test.size(), 2u);
  EXPECT_EQ(from_test[1]["pings"], Json::parse(R"([{"n":1}])"));
  // The first page listens to the same event, so 0 shows that emitTo reached the named window
  // alone.
  EXPECT_EQ(from_test[1]["toCount"], 0);
  ASSERT_EQ(from_second.size(), 3u);
  EXPECT_EQ(from_second[1], Json::parse(R"({"to":{"x":1},"event":"test://to"})"));
  EXPECT_EQ(native_heard, (std::vector<Json>{Json::parse(R"({"m":2})")}));
}

// ---- Local content -------------------------------------------------------------------------

TEST(Pages, LocalContentIsServedUnpackedWithItsType) {
  // Numbered lines with a three-byte character make the text at least 300 KiB long, so a lost,
  // doubled or badly split piece would change it.
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) big += "line " + std::to_string(i) + " ✓\n";
  const std::string data = R"({"greeting":"سلام","n":[1,2,3]})";
  RunSpec run;
  run.setup = [](App& app) -> Status { return built(app.build_window(local_window("test"))); };
  run.on_report = [](App& app, const std::string&, const Json&) { (void)app.request_exit(0); };
  // Fetches each file from the page itself and passes on status, type and text, so the whole way
  // through the scheme handler is checked.
  const std::string index = page(R"(<script>
    async function get(path) {
      var r = await fetch(path);
      return {status: r.status, type: r.headers.get('Content-Type'), text: await r.text()};
    }
    (async function () {
      report({data: await get('data.json'), big: await get('big.txt'),
              style: await get('style.css'), missing: await get('missing.png'),
              origin: location.origin});
    })();
  </script>)");
  auto outcome = run_app(make_context({.pages = {{"/index.html", index},
                                                 {"/data.json", data},
                                                 {"/big.txt", big},
                                                 {"/style.css", "p{}"}}}),
                         run);
  ASSERT_EQ(outcome.reports.size(), 1u);
  const Json& r = outcome.reports[0]["data"];
  EXPECT_EQ(r["data"]["status"], 200);
  EXPECT_EQ(r["data"]["type"], "application/json");
  EXPECT_EQ(r["data"]["text"], data);
  EXPECT_EQ(r["big"]["status"], 200);
  EXPECT_EQ(r["big"]["type"], "text/plain");
  // Compared with == inside EXPECT_TRUE, so that a failure prints one sentence and not two texts
  // of 300 KiB.
  EXPECT_TRUE(r["big"]["text"] == big) << "the 300 KiB text came back changed";
  EXPECT_EQ(r["style"]["type"], "text/css");
  // A missing file still gets an ordinary answer with a status, so fetch resolves instead of
  // throwing.
  EXPECT_EQ(r["missing"]["status"], 404);
  EXPECT_EQ(r["origin"], "app://localhost");
}

// ---- Building and failing -------------------------------------------------------------------

TEST(Builder, FailsWithoutADisplay) {
  ::unsetenv("DISPLAY");
  // The display variable is already gone here; the failure must come back as an error from build,
  // not end the process as GTK's own start-up would.
  shell::Builder builder;
  auto app = builder.build(make_context({}));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "cannot open display");
}

TEST(Builder, RefusesAnIconThatIsNotItsSize) {
  // 4 x 4 pixels of four bytes need 64 bytes; this array has 63, so a check that rounds or counts
  // whole pixels would miss the difference.
  static const std::uint8_t pixels[4 * 4 * 4 - 1] = {};
  auto context = make_context({});
  context.default_window_icon = shell::RgbaImage{pixels, 4, 4};
  shell::Builder builder;
  auto app = builder.build(std::move(context));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "the default window icon is not 4 x 4 RGBA pixels");
}

TEST(Builder, AFailedSetupIsFatal) {
  // The run happens in a child process, because a failed setup aborts; the parent checks both the
  // signal and the text on standard error.
  EXPECT_EXIT(
      {
        RunSpec run;
        run.setup = [](App&) -> Status { return base::fail("no main window"); };
        (void)run_app(make_context({}), run);
      },
      ::testing::KilledBySignal(SIGABRT), "Failed to setup app: no main window");
}

// ---- Window operations ---------------------------------------------------------------------

struct OpsSeen {
  // Written on the GUI thread and by one worker task, and read after the run. decorated starts as
  // true so that the false at the end has to come from the window.
  std::vector<shell::WindowEvent> test_events;
  std::string url_from_worker;
  std::string bad_navigation;
  bool webview_fn_ran = false;
  int width = 0, height = 0, x = 0, y = 0;
  bool decorated = true;
  std::vector<std::string> errors;
};

// Calls that return a value give it back to the worker, while the operations below are posted and
// report just whether they could be delivered.
async::Task<void> operate_from_worker(Window w, OpsSeen* seen) {
  auto url = w.current_url();
  seen->url_from_worker = url ? *url : url.error();
  seen->bad_navigation = w.navigate("no scheme here").error();
  // Posted in this order, run in this order: centring uses the size asked for just before.
  for (Status s : {w.set_size({600, 400}), w.center(), w.set_decorations(false), w.set_focus(),
                   w.with_webview([seen](WebKitWebView* webview) {
                     // Checks both the object and the thread: the function is posted from a worker
                     // but has to run on the GUI thread. It also owns a reference to the web view,
                     // which it drops.
                     seen->webview_fn_ran = WEBKIT_IS_WEB_VIEW(webview) && shell::on_gui_thread();
                     g_object_unref(webview);
                   })}) {
    if (!s) seen->errors.push_back(s.error());
  }
  co_return;
}

// Polled by a timer, because size, position and focus are settled by the X server some time after
// the operations ran. It reads everything anew each time and ends the run when the wanted state is
// there, so the last reading is the one checked.
gboolean check_placed(gpointer data) {
  auto* s = static_cast<std::pair<App, OpsSeen*>*>(data);
  auto w = s->first.window("test");
  GtkWindow* gtk = shell::testing::gtk_window(*w);
  gtk_window_get_size(gtk, &s->second->width, &s->second->height);
  gtk_window_get_position(gtk, &s->second->x, &s->second->y);
  s->second->decorated = gtk_window_get_decorated(gtk);
  const auto& events = s->second->test_events;
  // Three events with a gain at the end mean gained, lost, gained: the window has had the focus,
  // given it up and got it back.
  bool refocused = events.size() >= 3 && events.back() == shell::WindowEvent::FocusGained;
  // For a 600 x 400 window centred on 1600 x 1200, x is (1600 - 600) / 2 = 500; centring with the
  // old size would give another x, and the timer would go on.
  if (s->second->width != 600 || s->second->x != 500 || !refocused) return G_SOURCE_CONTINUE;
  (void)s->first.request_exit(0);
  return G_SOURCE_REMOVE;
}

// The first page's report opens a second window that takes the focus, and the second page's report
// starts the worker and the timer. Without that second window, giving the focus back would change
// nothing and raise no event.
TEST(Windows, OperationsFromAWorkerRunOnTheGuiThreadInOrder) {
  OpsSeen seen;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    auto w = app.build_window(local_window("test"));
    if (!w) return built(w);
    w->on_event([&seen](shell::WindowEvent e) {
      // Destroyed comes when the run ends and would be appended to the focus events, so it is left
      // out.
      if (e != shell::WindowEvent::Destroyed) seen.test_events.push_back(e);
    });
    return ok();
  };
  int ready = 0;
  run.on_report = [&](App& app, const std::string& from, const Json&) {
    ++ready;
    if (from == "test") {
      // A second window takes the focus; then the first gets it back.
      (void)app.build_window(local_window("second-f"));
    } else if (ready == 2) {
      async::spawn(operate_from_worker(*app.window("test"), &seen));
      // The timer owns this pair and deletes it through its destroy function; seen itself lives in
      // the test until run_app has returned.
      auto* state = new std::pair<App, OpsSeen*>(app, &seen);
      g_timeout_add_full(G_PRIORITY_DEFAULT, 50, check_placed, state, [](gpointer data) {
        delete static_cast<std::pair<App, OpsSeen*>*>(data);
      });
    }
  };
  auto outcome = run_app(make_context({.pages = {{"/index.html", page("<script>report({})</script>")}}}),
                         run);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(seen.url_from_worker, "app://localhost/index.html");
  EXPECT_EQ(seen.bad_navigation, "not an absolute URL: no scheme here");
  EXPECT_TRUE(seen.errors.empty());
  EXPECT_TRUE(seen.webview_fn_ran);
  EXPECT_EQ(seen.width, 600);
  EXPECT_EQ(seen.height, 400);
  // Centred on the 1600 x 1200 screen.
  EXPECT_EQ(seen.x, 500);
  // Centred downwards as well: (1200 - 400) / 2 = 400.
  EXPECT_EQ(seen.y, 400);
  EXPECT_FALSE(seen.decorated);
  using E = shell::WindowEvent;
  EXPECT_EQ(seen.test_events, (std::vector<E>{E::FocusGained, E::FocusLost, E::FocusGained}));
}

// ---- Web data ------------------------------------------------------------------------------

const char* kCookiePage = R"(<script>
  if (location.search === '?write') {
    document.cookie = 'k=v; max-age=3600; path=/';
    localStorage.setItem('s', '1');
  }
  report({cookie: document.cookie, storage: localStorage.getItem('s')});
</script>)";

// The new page is loaded after the clearing has finished, so what it reads is what the clearing
// left. The address is held by value, since the coroutine outlives the callback's temporaries.
async::Task<void> clear_and_reload(Window w, std::string address, std::string* outcome) {
  Status cleared = co_await w.clear_all_browsing_data();
  *outcome = cleared ? "cleared" : cleared.error();
  (void)w.navigate(address);
}

// The same page is loaded three times: it writes, reads back, and reads again after the clearing.
// Each report starts the next step.
TEST(WebData, ClearingAllBrowsingDataRemovesCookiesAndStorage) {
  auto www = PrivateDisplay::root() / "www";
  std::filesystem::create_directories(www);
  write_file(www / "cookie.html", page(kCookiePage));
  HttpServer server(www);
  ASSERT_NE(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/cookie.html";

  std::string cleared;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    WindowOptions options;
    options.label = "test";
    options.page = shell::ExternalPage{base + "?write"};
    return built(app.build_window(options));
  };
  int reports = 0;
  run.on_report = [&](App& app, const std::string&, const Json&) {
    Window w = *app.window("test");
    // The first report comes from the writing page, the second from the plain read, and the third
    // ends the run.
    switch (++reports) {
      case 1: (void)w.navigate(base + "?read"); break;
      case 2: async::spawn(clear_and_reload(w, base + "?read", &cleared)); break;
      default: (void)app.request_exit(0);
    }
  };
  auto outcome = run_app(make_context({.remote_origins = {"http://127.0.0.1:*"}}), run);
  ASSERT_EQ(outcome.reports.size(), 3u);
  // The data is there after a new page load, so the empty result later on is the work of the
  // clearing and not of the navigation.
  EXPECT_EQ(outcome.reports[1]["data"], Json::parse(R"({"cookie":"k=v","storage":"1"})"));
  EXPECT_EQ(cleared, "cleared");
  EXPECT_EQ(outcome.reports[2]["data"], Json::parse(R"({"cookie":"","storage":null})"));
}

// Runs this test binary again as one phase of the restart test, and gives its exit status.
int run_phase(const char* phase, int port, const std::filesystem::path& shared) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("SHELLTEST_PHASE", phase, 1);
    ::setenv("SHELLTEST_PORT", std::to_string(port).c_str(), 1);
    ::setenv("SHELLTEST_SHARED_DATA", shared.c_str(), 1);
    ::execl("/proc/self/exe", "platform_shell_tests", "--gtest_filter=RestartHelper.WebData",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The raw wait status, which is 0 for a normal exit with code 0. A death by signal is not 0, and
  // neither is the 127 after a failed exec, which arrives as 127 x 256 = 32512.
  return status;
}

// One run of the application in a child process: "write" stores a cookie and local storage,
// "read" expects to find them. A helper, not a test: main registers it only in that child.
class RestartPhase : public testing::Test {
  void TestBody() override;
};

// Loads the same cookie page in either phase, with the phase as the query: "?write" makes the page
// store its data first, while "?read" matches nothing in the script and so just reads.
void RestartPhase::TestBody() {
  const char* phase = ::getenv("SHELLTEST_PHASE");
  const char* port = ::getenv("SHELLTEST_PORT");
  // Both variables are set by run_phase; without them no address can be built.
  ASSERT_TRUE(phase && port);
  const std::string address = std::string("http://127.0.0.1:") + port + "/cookie.html?" + phase;
  RunSpec run;
  run.setup = [&](App& app) -> Status {
    WindowOptions options;
    options.label = "test";
    options.page = shell::ExternalPage{address};
    return built(app.build_window(options));
  };
  // WebKit commits local storage to disk in batches, a moment after the write, and drops what
  // is pending when the process ends, so the writing run stays up past one batch.
  const bool writing = std::string_view(phase) == "write";
  run.on_report = [writing](App& app, const std::string&, const Json&) {
    // The reading phase has nothing to save and ends at once.
    if (!writing) return (void)app.request_exit(0);
    // The timer needs an app handle that outlives this callback, so a copy goes on the heap and is
    // deleted with the timer.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 1500, [](gpointer data) -> gboolean {
      (void)static_cast<App*>(data)->request_exit(0);
      return G_SOURCE_REMOVE;
    }, new App(app), [](gpointer data) { delete static_cast<App*>(data); });
  };
  auto outcome = run_app(make_context({.remote_origins = {"http://127.0.0.1:*"}}), run);
  ASSERT_EQ(outcome.reports.size(), 1u);
  // Both phases expect the same data. In the reading one nothing was stored, so it must have come
  // from the disk.
  EXPECT_EQ(outcome.reports[0]["data"], Json::parse(R"({"cookie":"k=v","storage":"1"})"));
}

// Two child processes run one after the other against one data directory. The server stays up
// between them, so the port is the same; local storage belongs to an origin, port included, and
// would look empty under another one.
TEST(WebData, CookiesAndLocalStorageSurviveARestart) {
  auto www = PrivateDisplay::root() / "www";
  std::filesystem::create_directories(www);
  write_file(www / "cookie.html", page(kCookiePage));
  HttpServer server(www);
  ASSERT_NE(server.port(), 0);
  auto shared = PrivateDisplay::root() / "shared";
  std::filesystem::create_directories(shared);

  // The writing child must have ended before the next one starts, which run_phase ensures by
  // waiting for it.
  EXPECT_EQ(run_phase("write", server.port(), shared), 0);
  // Looked up between the runs, so a cookie that was never written to disk is told apart from one
  // that was not read back.
  EXPECT_TRUE(std::filesystem::exists(shared / "data" / "io.zelvo.test.shell" / "cookies.sqlite"));
  EXPECT_EQ(run_phase("read", server.port(), shared), 0);
}

} // namespace
} // namespace shelltest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The helper is registered under the very name that run_phase gives as its filter, and before
  // the tests run, since GoogleTest takes no new tests after that. In an ordinary run it does not
  // exist, so it cannot fail there for want of its variables.
  if (::getenv("SHELLTEST_PHASE") != nullptr) {
    ::testing::RegisterTest("RestartHelper", "WebData", nullptr, nullptr, __FILE__, __LINE__,
                            [] { return new shelltest::RestartPhase; });
  }
  ::testing::AddGlobalTestEnvironment(new shelltest::PrivateDisplay);
  // GoogleTest owns the environment added above and sets it up before the first test, so the
  // display is there when a test builds its application.
  return RUN_ALL_TESTS();
}
