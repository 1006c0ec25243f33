#pragma once
// The sign-out marker "signed-out-at": a growing time value that tells every running
// application of the maker that a sign-out has happened.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo::signin {

// The marker's value; 0 when it is missing, unreadable, not a regular file, longer than a value
// can be or not a signed 64-bit decimal, and when the directory is refused (open_signin_dir).
[[nodiscard]] int64_t read_signed_out_at(const std::filesystem::path& dir);

// Writes max(now_ms(), previous + 1) and a line feed through a new file renamed over the
// marker; failures are ignored, and nothing is written into a refused directory. Called while
// the device lock is held.
void write_signed_out_at(const std::filesystem::path& dir);

// A marker text as read_signed_out_at reads it: Unicode blanks around an optionally signed
// run of ASCII digits within the signed 64-bit range.
[[nodiscard]] std::optional<int64_t> parse_signed_out_at(std::string_view text);

} // namespace zelvo::signin
