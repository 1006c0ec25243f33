#pragma once
// Whether a command comes from the application's own panel page, and the address rule that
// the window and process commands share.
#include <string_view>

#include "url/url.h"

namespace shell {
class Window;
} // namespace shell

namespace zelvo {

// An https address on the host of `panel`, compared as the URL parser writes hosts. Port,
// user information, path, query and fragment are not compared.
bool on_service_host(const url::URL& address, const url::URL& panel);

// The window labelled exactly "main" showing an https page of the service host.
bool is_own_page_at(std::string_view label, std::string_view current_address);

// is_own_page_at for the calling window and the address its web view shows now (after any
// navigation or redirect). Any thread: the shell answers the address without a round trip.
bool is_own_page(const shell::Window& window);

} // namespace zelvo
