#include "open_window.h"

#include "page_script/page_script.h"
#include "panel/panel.h"
#include "url/url.h"

namespace zelvo {
namespace {

shell::WindowOptions new_window_options(const url::URL& address, const OpenWindowRequest& request,
                                        std::string label) {
  WindowSize size = clamp_window_size(request.width, request.height, kOpenWindowBounds);
  shell::WindowOptions options;
  options.label = std::move(label);
  options.page = shell::ExternalPage{std::string(address.href())};
  options.title = open_window_default_title(request.title);
  options.inner_size = {size.width, size.height};
  options.focused = true;
  options.drag_drop = shell::DragDrop::On;
  options.init_script = page_script::open_window_script(panel_url().href());
  return options;
}

} // namespace

shell::Status open_window(shell::App& app, const OpenWindowRequest& request) {
  std::optional<url::URL> address = url::parse(request.url);
  if (!address) return base::fail("zelvo_open_window: bad address");
  if (!on_service_host(*address)) return base::fail("zelvo_open_window: foreign host refused");

  std::string label = sanitize_window_label(request.label);
  if (std::optional<shell::Window> existing = app.window(label)) {
    // Raised only: it keeps its page, title and size.
    (void)existing->show();
    (void)existing->set_focus();
    return base::Ok{};
  }

  auto built = app.build_window(new_window_options(*address, request, std::move(label)));
  if (!built) return base::fail(built.error());
  (void)built->set_focus();
  return base::Ok{};
}

async::Task<void> open_window_task(shell::Invocation inv) {
  shell::App& app = inv.app();
  OpenWindowRequest request;
  auto url = inv.text("url");
  if (!url) co_return inv.reject(url.error());
  request.url = std::move(*url);
  auto width = inv.optional_number("width");
  if (!width) co_return inv.reject(width.error());
  request.width = *width;
  auto height = inv.optional_number("height");
  if (!height) co_return inv.reject(height.error());
  request.height = *height;
  auto label = inv.optional_text("label");
  if (!label) co_return inv.reject(label.error());
  request.label = std::move(*label);
  auto title = inv.optional_text("title");
  if (!title) co_return inv.reject(title.error());
  request.title = std::move(*title);

  auto opened = open_window(app, request);
  if (!opened) co_return inv.reject(opened.error());
  inv.resolve(nullptr);
}

} // namespace zelvo
