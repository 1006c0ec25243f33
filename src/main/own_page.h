#pragma once
// Whether a command comes from the application's own panel page, and the address rule that
// the window and process commands share.
#include <string_view>

#include "url/url.h"

namespace shell {
class Invocation;
} // namespace shell

namespace zelvo {

// An https address on the host of `panel`, compared as the URL parser writes hosts. Port,
// user information, path, query and fragment are not compared.
bool on_service_host(const url::URL& address, const url::URL& panel);

// The window labelled exactly "main" showing an https page of the service host, called from
// a frame of that page's origin (the main frame, or a frame of the same origin).
bool is_own_page_at(std::string_view label, std::string_view shown_address,
                    std::string_view frame_origin);

// is_own_page_at for the calling window, the address of the document its main frame shows
// (committed, after any navigation or redirect) and the calling frame's origin. Any thread:
// the shell answers the address without a round trip.
bool is_own_page(const shell::Invocation& inv);

} // namespace zelvo
