#include "main/own_page.h"

#include <optional>
#include <string>

#include "main/start.h"
#include "shell/shell.h"

namespace zelvo {

bool on_service_host(const url::URL& address, const url::URL& panel) {
  return address.scheme() == "https" && address.has_host() && panel.has_host() &&
         address.hostname() == panel.hostname();
}

bool is_own_page_at(std::string_view label, std::string_view current_address) {
  std::optional<url::URL> panel = url::parse(PANEL_URL);
  std::optional<url::URL> current = url::parse(current_address);
  if (!panel || !current) return false;
  return on_service_host(*current, *panel) && label == "main";
}

bool is_own_page(const shell::Window& window) {
  auto current = window.current_url();
  if (!current) return false;
  return is_own_page_at(window.label(), *current);
}

} // namespace zelvo
