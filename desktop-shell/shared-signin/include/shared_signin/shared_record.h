#pragma once
// The shared sign-in record: one user id and one refresh credential that every desktop
// application of the maker reads from the user's secure store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::signin {

struct SharedRecord {
  uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  int64_t updated_at = 0;

  bool operator==(const SharedRecord&) const = default;
};

inline constexpr size_t kUserIdMaxBytes = 64;
inline constexpr size_t kRefreshTokenMinBytes = 16;
inline constexpr size_t kRefreshTokenMaxBytes = 4096;

// A record stamped with now_ms(), or none when the pair breaks the record's rules.
[[nodiscard]] std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                                            std::string_view refresh_token);

// Compact JSON with the members v, user_id, refresh_token, updated_at in that order.
[[nodiscard]] std::string shared_record_json(const SharedRecord& record);

// True when every byte is an ASCII letter, digit or one of + - . / = _ ~ (also for "").
[[nodiscard]] bool token_charset_ok(std::string_view bytes) noexcept;

// The record held by a stored text, or none when the text is not a valid record. Accepts the
// object form (keys in any order, unknown keys skipped) and the four-element array form.
[[nodiscard]] std::optional<SharedRecord> parse_shared_record(std::string_view text);

} // namespace zelvo::signin
