#include "shared_signin/url/handoff.h"

#include "shared_signin/net/signin_client.h"
#include "shared_signin/url/locale.h"

namespace zelvo::signin {

std::string session_url(std::string_view ticket, std::string_view next) {
  return service_origin() + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(next);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) {
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                            b == '~';
    if (unreserved) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0f];
    }
  }
  return out;
}

std::string next_path(std::string_view address) {
  std::string_view text = trim_white_space(address);
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) {
    return "/";
  }
  std::string result(text.substr(start));
  if (result.front() != '/') {
    result.insert(result.begin(), '/');
  }
  // Collapse only the leading run, so that "//host" never reads as another host. A browser
  // reads a backslash as a slash and drops tabs and line breaks, so "/\host" and "/<tab>/host"
  // belong to that run as well.
  const auto first_other = result.find_first_not_of("/\\\t\n\r");
  const size_t run = first_other == std::string::npos ? result.size() : first_other;
  if (run > 1) {
    result.replace(0, run, "/");
  }
  return result;
}

} // namespace zelvo::signin
