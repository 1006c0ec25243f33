/*
 * Trims Unicode white space from both ends of a text and tells whether a locale name stands for
 * Persian. The locale check trims first, cuts the name at its first separator and compares the
 * rest with a fixed list of codes, ignoring ASCII case.
 */
#include "shared_signin/url/locale.h"

#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zelvo::signin {
namespace {

// ICU gives a negative code point for an ill-formed sequence, which is never blank.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` must already be in lower case, since only `text` is folded.
bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < size) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(text.data(), next, size, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::int32_t end = size;
  // Going back no further than `begin` makes an all-blank text end as an empty view.
  while (end > begin) {
    std::int32_t start = end;
    UChar32 c = 0;
    U8_PREV(text.data(), begin, start, c);
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_persian_locale(std::string_view value) {
  std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return false;
  // The language part ends at the first territory, codeset or modifier separator.
  std::string_view language = trimmed.substr(0, trimmed.find_first_of("-.@_"));
  static constexpr std::array<std::string_view, 5> kPersianCodes{"fa", "fas", "per", "pes", "prs"};
  // The whole language part must match: "fa_IR.UTF-8" leaves "fa" and is accepted, "fab" is not.
  for (std::string_view code : kPersianCodes) {
    if (equals_ascii_folded(language, code)) return true;
  }
  return false;
}

} // namespace zelvo::signin
