#pragma once
// Small UTF-8 helpers for texts from the environment and the command line.
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace zelvo {

using base::is_valid_utf8;

// Full Unicode lower-case mapping (a character may grow, as "İ" does); `text` is valid UTF-8.
std::string to_lower_full(std::string_view text);

} // namespace zelvo
