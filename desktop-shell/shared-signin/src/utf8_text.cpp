/*
 * Walks the bytes one ICU decoding step at a time and stops at the first ill-formed sequence.
 */
#include "utf8_text.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace zelvo::signin {

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // The walk indexes with int32_t, so longer input is refused unread.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    return false;
  }
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

} // namespace zelvo::signin
