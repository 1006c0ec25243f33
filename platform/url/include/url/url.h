#pragma once
// URLs as the WHATWG URL Standard parses and serialises them.
// https://url.spec.whatwg.org/
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

namespace detail {
class Parser;
}

// A parsed URL. It keeps its serialisation (href) in one buffer and the component boundaries
// as offsets into it, so every getter is a view into that buffer and none allocates. The views
// stay valid as long as the URL object they came from is alive and unchanged.
//
//   "https://user:pass@example.com:8080/a/b?q=1#frag"
//   scheme_end_     5   the ':' after "https"
//   username_*      8..12   "user"
//   password_*     13..17   "pass" (17 is the '@')
//   host_*         18..29   "example.com" (29 is the ':' before the port)
//   port_end_      34   end of the authority; equals path_start_ here
//   path_start_    34   "/a/b"
//   query_start_   38   the '?'
//   fragment_start_ 42  the '#'
//
// A URL whose host is null and whose path starts with an empty segment serialises as
// "scheme:/.//path"; the "/." sits between port_end_ and path_start_ and belongs to no
// component.
class URL {
 public:
  enum class HostType : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

  // https://url.spec.whatwg.org/#dom-url-href
  std::string_view href() const noexcept { return buffer_; }
  // https://url.spec.whatwg.org/#dom-url-protocol: the scheme and its ':'.
  std::string_view protocol() const noexcept { return view(0, scheme_end_ + 1); }
  // The scheme alone, lower case.
  std::string_view scheme() const noexcept { return view(0, scheme_end_); }
  std::string_view username() const noexcept { return view(username_start_, username_end_); }
  std::string_view password() const noexcept { return view(password_start_, password_end_); }
  // https://url.spec.whatwg.org/#dom-url-host: host and, when not null, ":" port.
  std::string_view host() const noexcept;
  // The serialised host, "" when the host is null.
  std::string_view hostname() const noexcept { return view(host_start_, host_end_); }
  // The port in decimal, "" when null (a default port is null).
  std::string_view port() const noexcept;
  // The URL path serialisation.
  std::string_view pathname() const noexcept { return view(path_start_, path_end()); }
  // "?" and the query, or "" when the query is null or empty.
  std::string_view search() const noexcept;
  // "#" and the fragment, or "" when the fragment is null or empty.
  std::string_view hash() const noexcept;

  // The query and fragment without their separators; nullopt when null.
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;

  bool has_host() const noexcept { return host_type_ != HostType::None; }
  HostType host_type() const noexcept { return host_type_; }
  bool has_opaque_path() const noexcept { return opaque_path_; }
  // The port number, or nullopt when null.
  std::optional<std::uint16_t> port_number() const noexcept;
  // Special schemes: ftp, file, http, https, ws, wss.
  bool is_special() const noexcept;

  // https://url.spec.whatwg.org/#concept-url-origin, serialised; "null" when opaque.
  std::string origin() const;

  bool operator==(const URL& other) const noexcept { return buffer_ == other.buffer_; }

 private:
  friend class detail::Parser;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::string_view view(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(buffer_).substr(begin, end - begin);
  }
  std::uint32_t path_end() const noexcept;
  std::uint32_t query_end() const noexcept;

  std::string buffer_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_start_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t password_start_ = 0;
  std::uint32_t password_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kNone;
  std::uint32_t fragment_start_ = kNone;
  std::int32_t port_ = -1;
  HostType host_type_ = HostType::None;
  bool opaque_path_ = false;
};

// The basic URL parser without state override, with an optional base URL.
// https://url.spec.whatwg.org/#concept-basic-url-parser
// Any byte sequence is accepted; bytes that are not valid UTF-8 are read as U+FFFD, as a
// browser does when it decodes them. Failure is nullopt.
[[nodiscard]] std::optional<URL> parse(std::string_view input, const URL* base = nullptr);

// The same with a base given as text; fails when the base does not parse.
[[nodiscard]] std::optional<URL> parse(std::string_view input, std::string_view base);

} // namespace url
