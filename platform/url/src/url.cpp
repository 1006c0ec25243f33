#include "url/url.h"

#include "scheme.h"

namespace url {

std::uint32_t URL::path_end() const noexcept {
  if (query_start_ != kNone) return query_start_;
  if (fragment_start_ != kNone) return fragment_start_;
  return std::uint32_t(buffer_.size());
}

std::uint32_t URL::query_end() const noexcept {
  return fragment_start_ != kNone ? fragment_start_ : std::uint32_t(buffer_.size());
}

std::string_view URL::host() const noexcept {
  return has_host() ? view(host_start_, port_end_) : std::string_view();
}

std::string_view URL::port() const noexcept {
  return port_ >= 0 ? view(host_end_ + 1, port_end_) : std::string_view();
}

std::optional<std::uint16_t> URL::port_number() const noexcept {
  if (port_ < 0) return std::nullopt;
  return std::uint16_t(port_);
}

// https://url.spec.whatwg.org/#dom-url-search
std::string_view URL::search() const noexcept {
  // 1. If this's URL's query is either null or the empty string, then return the empty string.
  // 2. Return "?", followed by this's URL's query.
  if (query_start_ == kNone || query_end() - query_start_ <= 1) return {};
  return view(query_start_, query_end());
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string_view URL::hash() const noexcept {
  if (fragment_start_ == kNone || buffer_.size() - fragment_start_ <= 1) return {};
  return view(fragment_start_, std::uint32_t(buffer_.size()));
}

std::optional<std::string_view> URL::query() const noexcept {
  if (query_start_ == kNone) return std::nullopt;
  return view(query_start_ + 1, query_end());
}

std::optional<std::string_view> URL::fragment() const noexcept {
  if (fragment_start_ == kNone) return std::nullopt;
  return view(fragment_start_ + 1, std::uint32_t(buffer_.size()));
}

bool URL::is_special() const noexcept {
  return detail::is_special(detail::classify_scheme(scheme()));
}

// https://url.spec.whatwg.org/#concept-url-origin and
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string URL::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // "blob": parse the path; an http or https URL gives its origin, anything else an opaque
    // one. (This library keeps no blob URL store, so there is no entry to consult.)
    std::optional<URL> path_url = parse(pathname());
    if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  const detail::Scheme kind = detail::classify_scheme(s);
  // "ftp", "http", "https", "ws", "wss": the tuple origin (scheme, host, port).
  if (kind != detail::Scheme::Other && kind != detail::Scheme::File) {
    std::string origin;
    origin.reserve(scheme_end_ + 3 + (port_end_ - host_start_));
    origin.append(protocol());
    origin.append("//");
    origin.append(host());
    return origin;
  }
  // "file" and every other scheme: an opaque origin, serialised as "null".
  return "null";
}

} // namespace url
