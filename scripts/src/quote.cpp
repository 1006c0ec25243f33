#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "page_script/page_script.h"

namespace page_script {
namespace {

// Characters a reader could not see or that would attach to the character before them.
bool needs_code_point_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
      return true;
    case U_SPACE_SEPARATOR:      // Zs
      return c != U' ';
    default:
      return false;
  }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

void append_code_point_escape(std::string& out, UChar32 c) {
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out.append(buffer, static_cast<std::size_t>(n));
}

void append_utf8(std::string& out, UChar32 c) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);  // c is a scalar value, so it always fits
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

} // namespace

std::string quote_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decode within a window of one sequence, so that no text is too long for ICU's indices.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - pos, U8_MAX_LENGTH));
    int32_t used = 0;
    UChar32 c;
    U8_NEXT(bytes + pos, used, window, c);
    pos += static_cast<std::size_t>(used);
    if (c < 0) c = 0xFFFD;  // ill-formed input
    switch (c) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case 0:
        // "\0" followed by a digit would read as a legacy octal escape (a syntax error in
        // strict code), so NUL takes the long form there.
        out += pos < text.size() && is_ascii_digit(text[pos]) ? "\\u{0}" : "\\0";
        break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      default:
        if (needs_code_point_escape(c)) append_code_point_escape(out, c);
        else append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

} // namespace page_script
