#pragma once
// The session hand-off address: the sign-in service's page that takes a ticket, signs the web
// view in and sends it on to a path of the panel.
#include <string>
#include <string_view>

namespace zelvo::signin {

// service origin + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
[[nodiscard]] std::string session_url(std::string_view ticket, std::string_view next);

// Every byte except ASCII letters, digits and - . _ ~ as %XX (uppercase hexadecimal).
[[nodiscard]] std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, always beginning with exactly one "/", so that
// the hand-off page never sends the user to a host of its own choosing.
[[nodiscard]] std::string next_path(std::string_view address);

} // namespace zelvo::signin
