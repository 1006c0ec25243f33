#pragma once
// UTF-8 checks, decoding and repair for bytes from outside: file names, the environment,
// stored entries, page texts.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// subpart, as the Encoding Standard's UTF-8 decoder does.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// One decoded character and the bytes it took.
struct Utf8Char {
  char32_t value;
  std::size_t size;
};

// The character that starts at byte `at` (before the end of `bytes`): the scalar value of a
// well-formed sequence, else U+FFFD for the maximal ill-formed subpart there, as utf8_lossy
// counts them.
[[nodiscard]] Utf8Char utf8_char_at(std::string_view bytes, std::size_t at) noexcept;

} // namespace base
