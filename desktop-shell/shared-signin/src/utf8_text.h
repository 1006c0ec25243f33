#pragma once
// Small UTF-8 text helpers shared by the sign-in library.
#include <string_view>

namespace zelvo::signin {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// `text` without the characters of the Unicode White_Space property at both ends. Bytes that
// do not form valid UTF-8 count as non-blank and stay.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

} // namespace zelvo::signin
