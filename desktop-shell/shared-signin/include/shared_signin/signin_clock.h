#pragma once
#include <cstdint>

namespace zelvo::signin {

// Wall-clock milliseconds since the Unix epoch; 0 when the clock lies before the epoch.
[[nodiscard]] int64_t now_ms() noexcept;

} // namespace zelvo::signin
