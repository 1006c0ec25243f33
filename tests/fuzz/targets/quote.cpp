// The quoting of page-script prefix values. The output must be one double-quoted string
// literal, with no raw line break and no invisible or combining character, that reads back as
// exactly the input (ill-formed UTF-8 read as U+FFFD): read back once by a strict reader of
// our own and once by JavaScriptCore in strict code.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <jsc/jsc.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "fuzz_check.h"
#include "page_script/page_script.h"

namespace {

JSCContext* js_context() {
  static JSCContext* context = jsc_context_new();  // lives for the whole run
  return context;
}

// What a reader gets back from `input`: the same text, or with each maximal ill-formed
// subpart replaced by U+FFFD.
std::string expected_text(std::string_view input) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, input.data(), static_cast<int32_t>(input.size()),
                       0xFFFD, nullptr, &status);
  std::u16string utf16(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), length, nullptr, input.data(),
                       static_cast<int32_t>(input.size()), 0xFFFD, nullptr, &status);
  std::string out;
  for (std::size_t i = 0; i < utf16.size();) {
    UChar32 c;
    U16_NEXT(utf16.data(), i, utf16.size(), c);
    char bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

bool must_not_stand_raw(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

// A strict reader of exactly one double-quoted literal: the escapes \\ \" \0 (never before a
// digit) \t \n \r and \u{hex} (lower case, no leading zero, a scalar value); every other
// character raw and visible. The decoded text, or none.
std::optional<std::string> read_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  const auto size = static_cast<int32_t>(body.size());
  std::string out;
  int32_t i = 0;
  while (i < size) {
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c < 0 || c == '"') return std::nullopt;
    if (c != '\\') {
      if (must_not_stand_raw(c)) return std::nullopt;
      out.append(reinterpret_cast<const char*>(bytes) + i - U8_LENGTH(c),
                 static_cast<std::size_t>(U8_LENGTH(c)));
      continue;
    }
    if (i >= size) return std::nullopt;
    const char e = static_cast<char>(bytes[i++]);
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '0':
        if (i < size && bytes[i] >= '0' && bytes[i] <= '9') return std::nullopt;
        out += '\0';
        break;
      case 'u': {
        if (i >= size || bytes[i] != '{') return std::nullopt;
        ++i;
        UChar32 value = 0;
        int digits = 0;
        while (i < size && bytes[i] != '}') {
          const char h = static_cast<char>(bytes[i++]);
          int v = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
          if (v < 0 || (digits == 0 && v == 0 && i < size && bytes[i] != '}') || digits == 6) {
            return std::nullopt;
          }
          value = value * 16 + v;
          ++digits;
        }
        if (i >= size || digits == 0 || value > 0x10FFFF || U_IS_SURROGATE(value)) {
          return std::nullopt;
        }
        ++i;  // the '}'
        if (!must_not_stand_raw(value)) return std::nullopt;  // escaped without need
        char encoded[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, value);
        out.append(encoded, static_cast<std::size_t>(n));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The literal's value as JavaScriptCore reads it in strict code, or none on a syntax error.
std::optional<std::string> engine_reading(const std::string& literal) {
  JSCContext* context = js_context();
  const std::string code = "'use strict';" + literal;
  g_autoptr(JSCValue) value = jsc_context_evaluate(context, code.data(),
                                                   static_cast<gssize>(code.size()));
  if (jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context);
    return std::nullopt;
  }
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
  return std::string(data ? data : "", length);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  js_context();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string literal = page_script::quote_string_literal(input);
  const std::string expected = expected_text(input);
  FUZZ_CHECK(read_literal(literal) == expected, input);
  FUZZ_CHECK(engine_reading(literal) == expected, input);
  return 0;
}
