#include "open_window.h"

#include "page_script/page_script.h"
#include "panel/panel.h"
#include "settle.h"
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

base::Result<OpenWindowRequest> open_window_request(const shell::Invocation& inv) {
  OpenWindowRequest request;
  request.url = TRY(inv.text("url"));
  request.width = TRY(inv.optional_number("width"));
  request.height = TRY(inv.optional_number("height"));
  request.label = TRY(inv.optional_text("label"));
  request.title = TRY(inv.optional_text("title"));
  return request;
}

base::Result<shell::Json> open_window_call(const shell::Invocation& inv) {
  const OpenWindowRequest request = TRY(open_window_request(inv));
  TRY(open_window(inv.app(), request));
  return shell::Json(nullptr);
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

  shell::Window built =
      TRY(app.build_window(new_window_options(*address, request, std::move(label))));
  (void)built.set_focus();
  return base::Ok{};
}

async::Task<void> open_window_task(shell::Invocation inv) {
  settle(inv, open_window_call(inv));
  co_return;
}

} // namespace zelvo
