#pragma once
// The built-in panel address, whether an address is on its host, and whether a command comes
// from the application's own panel page.
#include <cstddef>
#include <optional>
#include <string_view>

#include "url/url.h"
#include "zelvo/build_config.h"

namespace shell {
class Invocation;
} // namespace shell

namespace zelvo {

namespace detail {

template <std::size_t N>
struct FixedText {
  char chars[N + 1] = {};
  constexpr std::string_view view() const { return {chars, N}; }
};

constexpr auto make_panel_url() {
  constexpr std::string_view parts[] = {"https://", build::kServiceHost,
                                        "/app/padrel?standalone=1&sv=1.0.0.15"};
  FixedText<parts[0].size() + parts[1].size() + parts[2].size()> text;
  std::size_t at = 0;
  for (std::string_view part : parts) {
    for (char c : part) text.chars[at++] = c;
  }
  return text;
}

inline constexpr auto kPanelUrlText = make_panel_url();

} // namespace detail

// The built-in panel address on the service host. `sv` carries the shell version, which is
// not the product version.
inline constexpr std::string_view PANEL_URL = detail::kPanelUrlText.view();

// PANEL_URL as the URL parser reads it, parsed on first use. A build whose service host the
// parser refuses ends the process with a report on first use.
const url::URL& panel_url();

// An https address on the host of PANEL_URL, compared as the URL parser writes hosts. Port,
// user information, path, query and fragment are not compared.
bool on_service_host(const url::URL& address);

// `address` as the URL parser reads it, when that is an address on_service_host accepts.
std::optional<url::URL> parse_service_address(std::string_view address);

// The window labelled exactly "main" showing an https page of the service host, called from
// a frame of that page's origin (the main frame, or a frame of the same origin).
bool is_own_page_at(std::string_view label, std::string_view shown_address,
                    std::string_view frame_origin);

// is_own_page_at for the calling window, the address of the document its main frame shows
// (committed, after any navigation or redirect) and the calling frame's origin. Any thread:
// the shell answers the address without a round trip.
bool is_own_page(const shell::Invocation& inv);

} // namespace zelvo
