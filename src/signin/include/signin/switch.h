#pragma once
// The switch of the whole shared sign-in, and the newest sign-out this process has handled.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvo::app_signin {

// Off only for a value that is valid UTF-8 and trims (Unicode White_Space) to exactly "0";
// a missing variable, "", "00", "false", "off" or bytes that are not UTF-8 leave it on.
[[nodiscard]] bool switch_value_enabled(std::optional<std::string_view> value);

// ZELVO_SHARED_SIGNIN, read afresh at every call. Any thread.
[[nodiscard]] bool shared_signin_enabled();

// Milliseconds of the newest sign-out marker this process has acted on or taken as handled;
// 0 at start. Written only by exchange, read only by load (both sequentially consistent).
extern std::atomic<std::int64_t> last_signed_out_at;

} // namespace zelvo::app_signin
