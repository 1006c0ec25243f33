#include "canon.h"

#include <charconv>

#include "host.h"
#include "percent.h"
#include "scheme.h"
#include "url/url.h"

namespace url::detail {
namespace {

// The URL parser removes every tab and newline, state override or not.
// https://url.spec.whatwg.org/#concept-basic-url-parser, step 3.
std::string without_tabs_or_newlines(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') result += c;
  }
  return result;
}

} // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
std::optional<std::string> canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser given value followed by
  //    "://dummy.invalid/".
  std::optional<URL> parsed = parse(std::string(value) + "://dummy.invalid/");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parsed) return std::nullopt;
  // 4. Return parseResult's scheme.
  return std::string(parsed->scheme());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
// Setting the username percent-encodes it with the userinfo percent-encode set.
std::optional<std::string> canonicalize_username(std::string_view value) {
  std::string result;
  append_percent_encoded(result, value, EncodeSet::Userinfo);
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
std::optional<std::string> canonicalize_password(std::string_view value) {
  return canonicalize_username(value);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname: the host state with the
// hostname state override on the (special) dummy URL.
std::optional<std::string> canonicalize_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  const std::string input = without_tabs_or_newlines(value);
  std::size_t q = 0;
  bool inside_brackets = false;
  for (; q < input.size(); ++q) {
    const char c = input[q];
    // Host state 2: at ':' outside brackets the hostname state override fails.
    if (c == ':' && !inside_brackets) return std::nullopt;
    // Host state 3: EOF, '/', '?', '#' or (special) '\' end the host.
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view buffer = std::string_view(input).substr(0, q);
  // Host state 3.1: url is special and buffer is the empty string: failure.
  if (buffer.empty()) return std::nullopt;
  std::string result;
  if (!parse_host(buffer, Opaque::No, result)) return std::nullopt;
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. For each code point in value: anything but an ASCII hex digit, '[', ']' or ':' throws
  //    a TypeError; append the code point, ASCII lowercased.
  for (unsigned char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return std::nullopt;
    result += char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port: the port state with a state
// override.
std::optional<std::string> canonicalize_port(std::string_view value,
                                             std::optional<std::string_view> protocol) {
  // 1. If portValue is the empty string, return portValue.
  if (value.empty()) return std::string();
  // 2-3. The dummy URL's scheme is "https", or protocolValue when given.
  const Scheme scheme = protocol ? classify_scheme(*protocol) : Scheme::Https;
  const std::string input = without_tabs_or_newlines(value);
  // Port state 1: collect the leading ASCII digits; with a state override any other code
  // point ends the port.
  std::size_t q = 0;
  while (q < input.size() && is_ascii_digit((unsigned char)input[q])) ++q;
  // NOTE: a port text that does not start with a digit sets no port; that fails here, so
  // that a pattern never reads it as the empty port.
  if (q == 0) return std::nullopt;
  std::uint32_t port = 0;
  for (std::size_t i = 0; i < q; ++i) {
    port = port * 10 + std::uint32_t(input[i] - '0');
    // Port state 2.1.2: above 2^16 - 1 is failure.
    if (port > 0xFFFF) return std::nullopt;
  }
  // Port state 2.1.3: the scheme's default port is null, serialised as "".
  if (int(port) == default_port(scheme)) return std::string();
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  (void)ec;
  return std::string(digits, end);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname: the path start state with a
// state override on the (special, non-file) dummy URL with an empty path.
std::optional<std::string> canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is '/'.
  const bool leading_slash = value.front() == '/';
  // 3-4. Let modified value be "/-" if leading slash is false, followed by value.
  const std::string input = without_tabs_or_newlines(
      leading_slash ? std::string(value) : "/-" + std::string(value));
  std::string path;
  std::size_t q = 0;
  // Path start state 1: url is special; a leading '/' or '\' is consumed.
  if (q < input.size() && (input[q] == '/' || input[q] == '\\')) ++q;
  // Path state: with a state override only EOF, '/' and '\' end a segment; '?' and '#' are
  // percent-encoded with the rest.
  while (true) {
    const std::size_t segment_start = path.size();
    path += '/';
    const std::size_t run = q;
    while (q < input.size() && input[q] != '/' && input[q] != '\\') ++q;
    append_percent_encoded(path, std::string_view(input).substr(run, q - run), EncodeSet::Path);
    const std::string_view segment = std::string_view(path).substr(segment_start + 1);
    const bool slash_follows = q < input.size();
    if (is_double_dot_segment(segment)) {
      path.resize(segment_start);
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) path.resize(slash);
      if (!slash_follows) path += '/';
    } else if (is_single_dot_segment(segment)) {
      path.resize(segment_start);
      if (!slash_follows) path += '/';
    }
    if (!slash_follows) break;
    ++q;
  }
  // 8-9. Drop the inserted "/-" again.
  if (!leading_slash) path.erase(0, std::min<std::size_t>(2, path.size()));
  return path;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname: the opaque path state
// with a state override.
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string input = without_tabs_or_newlines(value);
  std::string path;
  append_percent_encoded(path, input, EncodeSet::C0Control);
  return path;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search: the query state with a state
// override on the special dummy URL, so '#' is part of the query.
std::optional<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  std::string query;
  append_percent_encoded(query, without_tabs_or_newlines(value), EncodeSet::SpecialQuery);
  return query;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
std::optional<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  std::string fragment;
  append_percent_encoded(fragment, without_tabs_or_newlines(value), EncodeSet::Fragment);
  return fragment;
}

} // namespace url::detail
