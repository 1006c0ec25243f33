#pragma once
// A test application: a context of its own (brotli-packed pages, an authority that grants the
// test commands to the test windows), a handler for the test commands and a run with a
// watchdog.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shelltest {

using shell::Json;

// Windows labelled like these may call the granted commands.
inline const std::vector<std::string> kGrantedWindows{"test", "second-*"};

struct ContextSpec {
  std::map<std::string, std::string> pages{};  // asset path -> unpacked text
  std::vector<std::string> commands{};        // granted on local content and remote_origins
  std::vector<std::string> remote_origins{};  // URL pattern texts, e.g. "http://127.0.0.1:*"
  // Commands granted only on these remote patterns (no local content).
  std::map<std::string, std::vector<std::string>> remote_only{};
};

shell::AppContext make_context(const ContextSpec& spec);
std::vector<std::uint8_t> brotli_pack(std::string_view text);

// Runs one application until it ends or the watchdog (seconds) asks it to exit with 124.
// `handler` gets the calls of the test commands; "test_report" is answered here and handed
// to `on_report` (GUI thread).
struct RunSpec {
  shell::InvokeHandler handler;
  std::function<shell::Status(shell::App&)> setup;
  // `from` is the label of the reporting web view.
  std::function<void(shell::App&, const std::string& from, const Json& report)> on_report;
  int watchdog_seconds = 60;
};

struct Outcome {
  int exit_code = -1;
  std::vector<Json> reports;  // {"from": label, "data": report}, in arrival order
  bool timed_out = false;
};

Outcome run_app(shell::AppContext context, RunSpec run);

// The script that every test page includes first: report(data) sends one report.
inline constexpr const char* kReportScript =
    "<script>function report(data){return window.__ZELVO_SHELL__.core.invoke('test_report',"
    "data);}</script>";

// A page: the report script, then `body`.
inline std::string page(std::string_view body) {
  return std::string("<!doctype html><html><head><meta charset=utf-8>") + kReportScript +
         "</head><body>" + std::string(body) + "</body></html>";
}

} // namespace shelltest
