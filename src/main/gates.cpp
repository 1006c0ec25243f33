#include "main/gates.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "panel/panel.h"
#include "rules/child_process.h"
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

} // namespace

void gate_body(shell::Invocation inv) {
  auto window = inv.window();
  if (!window) return inv.reject(window.error());
  if (!is_own_page(inv)) return inv.reject("gate: not the application's own page");
  auto shown = window->show();
  if (!shown) return inv.reject(shown.error());
  inv.resolve(nullptr);
}

void zelvo_app_ready(shell::Invocation inv) {
  auto window = inv.window();
  if (!window) return inv.reject(window.error());
  if (!is_own_page(inv)) return inv.reject("ready: not the application's own page");
  inv.resolve(nullptr);
}

base::Result<pid_t> open_app_window(std::string_view address) {
  std::optional<url::URL> parsed = url::parse(address);
  if (!parsed) return base::fail("bad address");
  if (!on_service_host(*parsed)) return base::fail("foreign host refused");

  auto exe = own_executable();
  if (!exe) return base::fail(exe.error());
  ChildSpec spec;
  spec.program = *exe;
  // The normalised form, so the child sees the address as this process judged it.
  spec.argv = {*exe, std::string(parsed->href())};
  return spawn_detached(spec);
}

void zelvo_open_app_window(shell::Invocation inv) {
  auto address = inv.text("url");
  if (!address) return inv.reject(address.error());
  auto child = open_app_window(*address);
  if (!child) return inv.reject(child.error());
  inv.resolve(nullptr);
}

} // namespace zelvo
