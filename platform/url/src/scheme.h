#pragma once
// Special schemes, their default ports, and path segment helpers shared by the parser and
// the pattern canonicalisers.
#include <cstdint>
#include <string_view>

namespace url::detail {

enum class Scheme : std::uint8_t { Other, Http, Https, Ws, Wss, Ftp, File };

// https://url.spec.whatwg.org/#special-scheme
inline Scheme classify_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return Scheme::Ws;
      break;
    case 3:
      if (scheme == "wss") return Scheme::Wss;
      if (scheme == "ftp") return Scheme::Ftp;
      break;
    case 4:
      if (scheme == "http") return Scheme::Http;
      if (scheme == "file") return Scheme::File;
      break;
    case 5:
      if (scheme == "https") return Scheme::Https;
      break;
    default:
      break;
  }
  return Scheme::Other;
}

inline bool is_special(Scheme scheme) { return scheme != Scheme::Other; }

// https://url.spec.whatwg.org/#default-port; -1 for none.
inline int default_port(Scheme scheme) {
  switch (scheme) {
    case Scheme::Http:
    case Scheme::Ws:
      return 80;
    case Scheme::Https:
    case Scheme::Wss:
      return 443;
    case Scheme::Ftp:
      return 21;
    default:
      return -1;
  }
}

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// https://url.spec.whatwg.org/#single-dot-path-segment
inline bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// https://url.spec.whatwg.org/#double-dot-path-segment
inline bool is_double_dot_segment(std::string_view s) {
  auto dot = [](std::string_view part) { return is_single_dot_segment(part); };
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (dot(s.substr(0, 1)) && dot(s.substr(1))) || (dot(s.substr(0, 3)) && dot(s.substr(3)));
    case 6:
      return dot(s.substr(0, 3)) && dot(s.substr(3));
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#windows-drive-letter
inline bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha((unsigned char)s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
inline bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha((unsigned char)s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
inline bool starts_with_windows_drive_letter(std::string_view s) {
  // 1. Its length is greater than or equal to 2.
  // 2. Its first two code points are a Windows drive letter.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // 3. Its length is 2.
  if (s.size() == 2) return true;
  // 4. Its third code point is '/', '\', '?' or '#'.
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

} // namespace url::detail
