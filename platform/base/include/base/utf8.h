#pragma once
// UTF-8 checks and repair for bytes from outside: file names, the environment, stored entries.
#include <string>
#include <string_view>

namespace base {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// subpart, as the Encoding Standard's UTF-8 decoder does.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

} // namespace base
