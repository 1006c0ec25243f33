#include "window_ctl.h"

#include "rules/window_limits.h"

namespace zelvo {

shell::Status apply_window_op(shell::Window& window, std::string_view op,
                              std::optional<double> width, std::optional<double> height) {
  if (op == "size") {
    // Leaving fullscreen and maximized first makes "size" the way back from both.
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    WindowSize size = clamp_window_size(width, height, kWindowCtlBounds);
    if (auto resized = window.set_size({size.width, size.height}); !resized) return resized;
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
  auto window = inv.window();
  if (!window) co_return inv.reject(window.error());
  auto op = inv.text("op");
  if (!op) co_return inv.reject(op.error());
  auto width = inv.optional_number("width");
  if (!width) co_return inv.reject(width.error());
  auto height = inv.optional_number("height");
  if (!height) co_return inv.reject(height.error());

  auto done = apply_window_op(*window, *op, *width, *height);
  if (!done) co_return inv.reject(done.error());
  inv.resolve(nullptr);
}

} // namespace zelvo
