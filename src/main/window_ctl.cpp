#include "window_ctl.h"

#include "rules/window_limits.h"
#include "settle.h"

namespace zelvo {
namespace {

base::Result<shell::Json> window_ctl(const shell::Invocation& inv) {
  shell::Window window = TRY(inv.window());
  const std::string op = TRY(inv.text("op"));
  const std::optional<double> width = TRY(inv.optional_number("width"));
  const std::optional<double> height = TRY(inv.optional_number("height"));

  TRY(apply_window_op(window, op, width, height));
  return shell::Json(nullptr);
}

} // namespace

shell::Status apply_window_op(shell::Window& window, std::string_view op,
                              std::optional<double> width, std::optional<double> height) {
  if (op == "size") {
    // Leaving fullscreen and maximized first makes "size" the way back from both.
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    WindowSize size = clamp_window_size(width, height, kWindowCtlBounds);
    TRY(window.set_size({size.width, size.height}));
    (void)window.center();
    return base::Ok{};
  }
  if (op == "close") return window.close();
  if (op == "front") {
    (void)window.show();
    return window.set_focus();
  }
  if (op == "framed") return window.set_decorations(true);
  if (op == "frameless") return window.set_decorations(false);
  if (op == "maximize") return window.maximize();
  if (op == "fullscreen") return window.set_fullscreen(true);
  return base::fail("zelvo_window_ctl: unknown op");
}

async::Task<void> window_ctl_task(shell::Invocation inv) {
  settle(inv, window_ctl(inv));
  co_return;
}

} // namespace zelvo
