#include "main/gates.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "panel/panel.h"
#include "rules/child_process.h"
#include "settle.h"
#include "shell/shell.h"
#include "url/url.h"

namespace zelvo {
namespace {

// The path of the running executable as the kernel reports it.
base::Result<std::string> own_executable() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return base::fail(os_error_text(errno));
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

base::Result<shell::Json> gate(const shell::Invocation& inv) {
  shell::Window window = TRY(inv.window());
  if (!is_own_page(inv)) return base::fail("gate: not the application's own page");
  TRY(window.show());
  return shell::Json(nullptr);
}

base::Result<shell::Json> app_ready(const shell::Invocation& inv) {
  TRY(inv.window());
  if (!is_own_page(inv)) return base::fail("ready: not the application's own page");
  return shell::Json(nullptr);
}

base::Result<shell::Json> open_app_window_call(const shell::Invocation& inv) {
  const std::string address = TRY(inv.text("url"));
  TRY(open_app_window(address));
  return shell::Json(nullptr);
}

} // namespace

void gate_body(shell::Invocation inv) { settle(inv, gate(inv)); }

void zelvo_app_ready(shell::Invocation inv) { settle(inv, app_ready(inv)); }

base::Result<pid_t> open_app_window(std::string_view address) {
  std::optional<url::URL> parsed = url::parse(address);
  if (!parsed) return base::fail("bad address");
  if (!on_service_host(*parsed)) return base::fail("foreign host refused");

  const std::string exe = TRY(own_executable());
  ChildSpec spec;
  spec.program = exe;
  // The normalised form, so the child sees the address as this process judged it.
  spec.argv = {exe, std::string(parsed->href())};
  return spawn_detached(spec);
}

void zelvo_open_app_window(shell::Invocation inv) { settle(inv, open_app_window_call(inv)); }

} // namespace zelvo
