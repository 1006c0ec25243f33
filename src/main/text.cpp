#include "text.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zelvo {

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lower;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

} // namespace zelvo
