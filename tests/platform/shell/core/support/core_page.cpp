/*
 * Runs a test's script inside a shell application and hands back what its windows reported.
 * run_page wraps the script with the helpers, opens window "test" and routes the page's
 * test_native calls to the step of that name. A step can answer at once or pass its invocation to
 * settle_when, which polls from the main loop until a condition holds or time runs out. Reports
 * are kept by window label, and the application is asked to exit when the awaited labels have
 * reported.
 */
#include "core_page.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>

#include "shell/testing.h"
#include "test_app.h"

namespace coretest {

// call turns a rejection into a value a script can inspect, while ok throws, which ends the script
// and surfaces as r.crash. ok looks for the key "err" rather than its value, so an empty error
// still counts. waitFor gives up after 500 waits of 20 ms, about 10 seconds.
const char* const kHelpers = R"js(
var core = window.__ZELVO_SHELL__.core;
async function call(cmd, args) {
  try { return {ok: await core.invoke('core:' + cmd, args)}; } catch (e) { return {err: e}; }
}
async function ok(cmd, args) {
  var answer = await call(cmd, args);
  if ('err' in answer) throw new Error(cmd + ': ' + JSON.stringify(answer.err));
  return answer.ok;
}
function native(step, args) {
  return core.invoke('test_native', Object.assign({step: step}, args || {}));
}
var heard = [];
window.__ZELVO_SHELL__.event.listen('shell://menu', function (e) { heard.push(e.payload); });
function waitFor(pred) {
  return new Promise(function (resolve, reject) {
    var tries = 0;
    (function poll() {
      if (pred()) return resolve();
      if (++tries > 500) return reject(new Error('waitFor timed out: ' + pred));
      setTimeout(poll, 20);
    })();
  });
}
)js";

// The report comes after the catch, so a script that throws still reports and the run need not
// wait for the watchdog. The newlines around the script keep a closing "//" comment in it from
// swallowing the wrapper's code.
std::string test_page(std::string_view script) {
  return shelltest::page("<script>" + std::string(kHelpers) +
                         "(async function () { var r = {}; try {\n" + std::string(script) +
                         "\n} catch (e) { r.crash = String(e && e.message || e); }\n"
                         "await report(r); })();</script>");
}

shell::WindowOptions local_window(std::string label, std::string path, double width,
                                  double height) {
  shell::WindowOptions options;
  options.label = std::move(label);
  options.page = shell::LocalPage{std::move(path)};
  options.inner_size = {width, height};
  return options;
}

namespace {

// Holds the invocation and callbacks between timer ticks; the timeout source owns it.
struct Pending {
  Invocation inv;
  std::string what;
  std::function<bool()> ready;
  std::function<Json()> answer;
  // Monotonic time in microseconds, so setting the system clock does not move it.
  gint64 deadline;
};

gboolean poll_pending(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // Readiness is tested before the deadline, so a condition that comes true by the last tick is
  // still answered.
  if (p->ready()) {
    p->inv.resolve(p->answer());
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() > p->deadline) {
    p->inv.reject("timed out: " + p->what);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

} // namespace

void settle_when(Invocation inv, std::string what, std::function<bool()> ready,
                 std::function<Json()> answer) {
  // The callbacks run after this function has returned, so they must not refer to locals of the
  // calling step.
  auto* pending = new Pending{std::move(inv), std::move(what), std::move(ready), std::move(answer),
                              g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  // The destroy notify frees the state however the source ends, which is why poll_pending does not
  // delete it.
  g_timeout_add_full(G_PRIORITY_DEFAULT, 20, poll_pending, pending,
                     [](gpointer p) { delete static_cast<Pending*>(p); });
}

GtkWindow* gtk_window_of(App& app, std::string_view label) {
  auto window = app.window(label);
  return window ? shell::testing::gtk_window(*window) : nullptr;
}

// The search starts with the widget itself, so a match there is returned before its children are
// looked at. The result is borrowed, not a new reference.
GtkWidget* find_widget(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) {
    found = find_widget(GTK_WIDGET(c->data), type);
  }
  // Frees the list cells alone; the children still belong to the container.
  g_list_free(children);
  return found;
}

std::map<std::string, Json> run_page(PageRun run) {
  auto pages = run.pages;
  // Set after copying the test's own pages, so an "/index.html" or "/blank.html" among those is
  // replaced.
  pages["/index.html"] = test_page(run.script);
  pages["/blank.html"] = shelltest::page("");
  auto context = shelltest::make_context({.pages = pages, .commands = {"test_native"}});
  for (const char* command : {"test_report", "test_native"}) {
    for (auto& grant : context.permission_authority.grants[command]) {
      for (const auto& label : run.also_reporting) grant.windows.push_back(label);
    }
  }

  std::map<std::string, Json> reports;
  shelltest::RunSpec app_run;
  app_run.watchdog_seconds = run.watchdog_seconds;
  app_run.setup = [&](App& app) -> shell::Status {
    auto test = app.build_window(local_window("test", "index.html"));
    if (!test) return base::fail(test.error());
    return run.more_windows ? run.more_windows(app) : shell::Status(base::Ok{});
  };
  app_run.handler = [&](Invocation inv) {
    // False means the command was not handled here; once it is test_native, the handler returns
    // true even when it rejects.
    if (inv.command() != "test_native") return false;
    auto step = inv.text("step");
    if (!step) {
      inv.reject(step.error());
      return true;
    }
    auto found = run.steps.find(*step);
    if (found == run.steps.end()) {
      inv.reject("no native step " + *step);
      return true;
    }
    App app = inv.app();  // before the call moves the invocation away
    found->second(app, std::move(inv));
    return true;
  };
  app_run.on_report = [&](App& app, const std::string& from, const Json& data) {
    reports[from] = data;
    // Worked out afresh from the stored reports, so order and repeats do not matter. With
    // reporters "test" and "second-a", a report from "test" leaves "second-a" waiting; one from an
    // unlisted label is stored but does not delay the exit.
    std::set<std::string> waiting(run.reporters.begin(), run.reporters.end());
    for (const auto& [label, report] : reports) waiting.erase(label);
    if (waiting.empty()) (void)app.request_exit(0);
  };
  auto outcome = shelltest::run_app(std::move(context), app_run);
  EXPECT_EQ(outcome.exit_code, 0);
  for (const auto& [label, report] : reports) {
    EXPECT_FALSE(report.contains("crash")) << label << ": " << report["crash"];
  }
  return reports;
}

} // namespace coretest
