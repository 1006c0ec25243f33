#pragma once
// Runs one test page in window "test" of a test application whose windows "test" and
// "second-*" are granted the core default set. The page's script fills the object `r`, which
// is reported when the script ends; it may ask the native side for steps (native(step, args)),
// which act on GTK directly and answer with what GTK reports.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace coretest {

using shell::App;
using shell::Invocation;
using shell::Json;

// A native step: answers the page's call, at once or later (see settle_when).
using Step = std::function<void(App&, Invocation)>;
using Steps = std::map<std::string, Step>;

// The page helpers, in every page: call(cmd, args) -> {ok} or {err} for "core:" + cmd;
// ok(cmd, args) -> the answer, throwing on a rejection; native(step, args); heard, the
// payloads of "shell://menu" events; waitFor(pred) polls until pred() holds.
extern const char* const kHelpers;

// A page whose script runs as the body of an async function with `r` to fill.
std::string test_page(std::string_view script);

struct PageRun {
  std::string script;                         // the page of window "test" ("index.html")
  std::map<std::string, std::string> pages;   // more local pages: asset path -> HTML
  // Makes more windows in the setup step, after window "test".
  std::function<shell::Status(App&)> more_windows;
  Steps steps;
  std::vector<std::string> reporters = {"test"};  // the run ends once each has reported
  std::vector<std::string> also_reporting;        // labels granted only test_report, test_native
  int watchdog_seconds = 90;
};

// The reports by window label ("crash" holds an exception the script met).
std::map<std::string, Json> run_page(PageRun run);

// A window on a local page; "blank.html", a page without a script, is always there.
shell::WindowOptions local_window(std::string label, std::string path = "blank.html",
                                  double width = 640, double height = 400);

// Answers `inv` with answer() once ready() holds (polled every 20 ms), or rejects with
// "timed out: <what>" after 10 s.
void settle_when(Invocation inv, std::string what, std::function<bool()> ready,
                 std::function<Json()> answer);

// The native window of a label, or null.
GtkWindow* gtk_window_of(App& app, std::string_view label);

// The first widget of `type` below `widget`, depth first.
GtkWidget* find_widget(GtkWidget* widget, GType type);

} // namespace coretest
