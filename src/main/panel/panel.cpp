#include "panel/panel.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/shell.h"

namespace zelvo {

namespace {

url::URL parse_panel_url() {
  std::optional<url::URL> panel = url::parse(PANEL_URL);
  if (!panel) shell::fatal("the built-in panel address does not parse: " + std::string(PANEL_URL));
  return *std::move(panel);
}

} // namespace

const url::URL& panel_url() {
  static const url::URL panel = parse_panel_url();
  return panel;
}

bool on_service_host(const url::URL& address) {
  const url::URL& panel = panel_url();
  return address.scheme() == "https" && address.has_host() && panel.has_host() &&
         address.hostname() == panel.hostname();
}

std::optional<url::URL> parse_service_address(std::string_view address) {
  std::optional<url::URL> parsed = url::parse(address);
  if (!parsed || !on_service_host(*parsed)) return std::nullopt;
  return parsed;
}

bool is_own_page_at(std::string_view label, std::string_view shown_address,
                    std::string_view frame_origin) {
  std::optional<url::URL> shown = parse_service_address(shown_address);
  // A frame of another origin inside the panel, even one that the grants let call, is not
  // the panel.
  return shown && shown->origin() == frame_origin && label == "main";
}

bool is_own_page(const shell::Invocation& inv) {
  auto window = inv.window();
  if (!window) return false;
  auto shown = window->committed_url();
  if (!shown) return false;
  return is_own_page_at(window->label(), *shown, inv.origin());
}

} // namespace zelvo
