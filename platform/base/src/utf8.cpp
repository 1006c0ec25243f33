#include "base/utf8.h"

#include <cstddef>

namespace base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step of decoding: the bytes taken, and whether they form one well-formed sequence (else
// they are the maximal ill-formed subpart there, which stands for one U+FFFD).
struct Step {
  std::size_t size = 1;
  bool well_formed = true;
};

// The step at `i`, which is before the end of `bytes`.
Step step_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {1, true};
  // Length of the sequence and the range allowed for its second byte.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0) return {1, false};
  std::size_t valid = 1;  // bytes of the sequence that are well-formed so far
  while (valid < length && i + valid < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i + valid]);
    const unsigned char lo = valid == 1 ? low : 0x80;
    const unsigned char hi = valid == 1 ? high : 0xBF;
    if (c < lo || c > hi) break;
    ++valid;
  }
  return {valid, valid == length};
}

} // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (!step.well_formed) return false;
    i += step.size;
  }
  return true;
}

Utf8Char utf8_char_at(std::string_view bytes, std::size_t at) noexcept {
  const Step step = step_at(bytes, at);
  if (!step.well_formed) return {U'\uFFFD', step.size};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // The lead keeps 7, 5, 4 or 3 value bits; every further byte adds 6.
  char32_t value = step.size == 1 ? lead : lead & (0x7F >> step.size);
  for (std::size_t k = 1; k < step.size; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
  }
  return {value, step.size};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (step.well_formed) {
      out.append(bytes.substr(i, step.size));
    } else {
      out.append(kReplacement);
    }
    i += step.size;
  }
  return out;
}

} // namespace base
