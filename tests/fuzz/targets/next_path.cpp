// The path that the session hand-off page sends the user on to. Whatever the start address
// holds, the path must stay on the service's own host when a browser reads it against the
// service's origin, and the hand-off address built from it must carry exactly its two query
// values, each of which reads back to what went in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shared_signin/net/signin_client.h"
#include "shared_signin/url/handoff.h"
#include "url/url.h"
#include "zelvo/build_config.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict reading of percent_encode's output: unreserved bytes and %XX with upper-case digits.
std::optional<std::string> strict_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out += c;
      continue;
    }
    if (c != '%' || i + 2 >= text.size() || hex_value(text[i + 1]) < 0 ||
        hex_value(text[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string next = zelvo::signin::next_path(input);
  FUZZ_CHECK(next.starts_with('/'), input);
  FUZZ_CHECK(!next.starts_with("//"), input);
  FUZZ_CHECK(input.find(std::string_view(next).substr(1)) != std::string_view::npos, input);

  // Read against the service's origin, as the hand-off page's redirect is read.
  const std::string& origin = zelvo::signin::service_origin();
  std::optional<url::URL> target = url::parse(next, origin);
  FUZZ_CHECK(target.has_value(), input);
  FUZZ_CHECK(target->origin() == origin, input);
  FUZZ_CHECK(target->hostname() == zelvo::build::kServiceHost, input);
  FUZZ_CHECK(target->username().empty() && target->password().empty(), input);

  // The hand-off address: the session page with the ticket and this path, nothing more.
  const std::string ticket(input.substr(0, input.size() / 2));
  const std::string handoff = zelvo::signin::session_url(ticket, next);
  std::optional<url::URL> page = url::parse(handoff);
  FUZZ_CHECK(page.has_value(), input);
  FUZZ_CHECK(page->origin() == origin, input);
  FUZZ_CHECK(page->pathname() == "/api/sso/session", input);
  FUZZ_CHECK(!page->fragment().has_value(), input);
  const std::string_view query = page->query().value_or("");
  FUZZ_CHECK(query.starts_with("ticket="), input);
  const std::size_t amp = query.find('&');
  FUZZ_CHECK(amp != std::string_view::npos, input);
  FUZZ_CHECK(query.substr(amp).starts_with("&next="), input);
  FUZZ_CHECK(query.find('&', amp + 1) == std::string_view::npos, input);
  FUZZ_CHECK(strict_decode(query.substr(7, amp - 7)) == ticket, input);
  FUZZ_CHECK(strict_decode(query.substr(amp + 6)) == next, input);
  return 0;
}
