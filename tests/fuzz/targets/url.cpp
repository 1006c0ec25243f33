// The URL parser and serialiser. Input: an address, or a base and an address split at the
// first NUL byte. Whatever parses must serialise to ASCII text that parses back to the same
// URL, and the getters must be the pieces of that text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "url/url.h"

namespace {

bool is_ascii_without_blanks_at_ends(std::string_view href) {
  for (unsigned char c : href) {
    if (c >= 0x80 || c == '\t' || c == '\n' || c == '\r') return false;
  }
  return href.empty() || (static_cast<unsigned char>(href.front()) > 0x20 &&
                          static_cast<unsigned char>(href.back()) > 0x20);
}

// https://url.spec.whatwg.org/#concept-url-serializer, from the getters.
std::string serialise_from_getters(const url::URL& u) {
  std::string out(u.protocol());
  if (u.has_host()) {
    out += "//";
    if (!u.username().empty() || !u.password().empty()) {
      out += u.username();
      if (!u.password().empty()) {
        out += ':';
        out += u.password();
      }
      out += '@';
    }
    out += u.hostname();
    if (!u.port().empty()) {
      out += ':';
      out += u.port();
    }
  } else if (!u.has_opaque_path() && u.pathname().starts_with("//")) {
    out += "/.";
  }
  out += u.pathname();
  if (auto query = u.query()) {
    out += '?';
    out += *query;
  }
  if (auto fragment = u.fragment()) {
    out += '#';
    out += *fragment;
  }
  return out;
}

void check_parsed(const url::URL& u, std::string_view input) {
  const std::string href(u.href());
  FUZZ_CHECK(is_ascii_without_blanks_at_ends(href), input);
  FUZZ_CHECK(serialise_from_getters(u) == href, input);
  FUZZ_CHECK(u.protocol().ends_with(':'), input);
  FUZZ_CHECK(u.port().empty() == !u.port_number().has_value(), input);

  // The round trip: the serialisation parses, without any base, to the same URL.
  std::optional<url::URL> again = url::parse(href);
  FUZZ_CHECK(again.has_value(), input);
  FUZZ_CHECK(again->href() == href, input);
  FUZZ_CHECK(again->host_type() == u.host_type(), input);
  FUZZ_CHECK(again->has_opaque_path() == u.has_opaque_path(), input);
  FUZZ_CHECK(again->query() == u.query(), input);
  FUZZ_CHECK(again->fragment() == u.fragment(), input);
  FUZZ_CHECK(again->origin() == u.origin(), input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) {
    if (auto u = url::parse(input)) check_parsed(*u, input);
    return 0;
  }
  const std::string_view base_text = input.substr(0, split);
  const std::string_view address = input.substr(split + 1);
  std::optional<url::URL> base = url::parse(base_text);
  if (base) check_parsed(*base, input);
  std::optional<url::URL> with_object = url::parse(address, base ? &*base : nullptr);
  if (with_object) check_parsed(*with_object, input);
  // The text form of the base gives the same answer as the parsed one.
  std::optional<url::URL> with_text = url::parse(address, base_text);
  FUZZ_CHECK(with_text.has_value() == (base && with_object), input);
  if (with_text) FUZZ_CHECK(with_text->href() == with_object->href(), input);
  return 0;
}
