#pragma once
// UTF-8 checks of the sign-in library (trimming lives beside is_persian_locale).
#include <string_view>

namespace zelvo::signin {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

} // namespace zelvo::signin
