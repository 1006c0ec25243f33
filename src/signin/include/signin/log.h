#pragma once
// The sign-in log: one line on standard error per event, never holding a token or a ticket.
#include <string_view>

namespace zelvo::app_signin {

inline constexpr std::string_view kLogPrefix = "[zelvo-signin] ";

// Writes the prefix, `text` and a line feed as one write, so that lines of several threads
// never interleave.
void log_line(std::string_view text);

} // namespace zelvo::app_signin
