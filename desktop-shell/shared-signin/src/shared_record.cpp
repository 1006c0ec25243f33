/*
 * Builds the sign-in record, writes it as JSON and reads it back. Building and parsing put the
 * user id and refresh token through the same checks, so a record made here is accepted when read
 * again. Parsing feeds the JSON reader's events to a small state machine instead of building a
 * document, because a document would hide a repeated key. The machine settles shape and number
 * ranges; version, id and token are checked after it has finished.
 */
#include "shared_signin/shared_record.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "shared_signin/signin_clock.h"

namespace zelvo::signin {

namespace {

using json = nlohmann::json;

// Plain range tests, so the locale has no influence and bytes from 0x80 up fail.
bool is_ascii_alnum(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// Both length limits count bytes, and the upper one is inclusive.
bool user_id_ok(std::string_view id) {
  if (id.empty() || id.size() > kUserIdMaxBytes) {
    return false;
  }
  for (unsigned char b : id) {
    if (!is_ascii_alnum(b) && b != '_' && b != '-') {
      return false;
    }
  }
  return true;
}

bool refresh_token_ok(std::string_view token) {
  return token.size() >= kRefreshTokenMinBytes && token.size() <= kRefreshTokenMaxBytes &&
         token_charset_ok(token);
}

// Collects the four record members from a SAX event stream and refuses everything that is not
// exactly a record text: other top-level values, nested values in record members, repeated
// record keys, mistyped or out-of-range numbers, arrays of another length.
class RecordReader {
 public:
  // Null, booleans, floats and binary all become Kind::Other, which no record member accepts; they
  // pass only under an unknown key or inside a skipped value.
  bool null() { return on_scalar(Scalar{}); }
  bool boolean(bool) { return on_scalar(Scalar{}); }
  bool number_integer(json::number_integer_t n) { return on_scalar(Scalar{Kind::Signed, n}); }
  bool number_unsigned(json::number_unsigned_t n) {
    return on_scalar(Scalar{Kind::Unsigned, 0, n});
  }
  bool number_float(json::number_float_t, const json::string_t&) { return on_scalar(Scalar{}); }
  // The pointer is to the parser's own string, to be used within this call only.
  bool string(json::string_t& s) { return on_scalar(Scalar{Kind::Text, 0, 0, &s}); }
  bool binary(json::binary_t&) { return on_scalar(Scalar{}); }

  bool start_object(std::size_t) { return on_open(Top::Object); }
  bool start_array(std::size_t) { return on_open(Top::Array); }
  bool end_object() { return on_close(); }
  bool end_array() { return on_close(); }

  bool key(json::string_t& k) {
    // Depth 1 is directly inside the top-level value. In {"x":{"v":2}} the inner "v" arrives at
    // depth 2 and does not count as the record's.
    if (depth_ != 1) {
      return true;  // a key inside a skipped value
    }
    pending_ = field_named(k);
    return pending_ == Field::Skip || !seen(pending_);  // a record key may occur once
  }

  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Needs the top-level value closed and all four members filled; {} closes properly but leaves
  // seen_ at 0.
  std::optional<SharedRecord> result() const {
    if (!complete_ || seen_ != kAllFields) {
      return std::nullopt;
    }
    return record_;
  }

 private:
  enum class Top { None, Object, Array };
  // The numbers serve twice, as the position in the array form and as the bit in seen_, so UserId
  // is the second element and bit 0b0010. Changing the order changes which arrays are accepted.
  // Skip has no bit and must not be passed to seen().
  enum class Field { V = 0, UserId = 1, RefreshToken = 2, UpdatedAt = 3, Skip };
  enum class Kind { Other, Signed, Unsigned, Text };
  struct Scalar {
    Kind kind = Kind::Other;
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    json::string_t* text = nullptr;
  };
  static constexpr unsigned kAllFields = 0b1111;

  static Field field_named(const std::string& k) {
    if (k == "v") return Field::V;
    if (k == "user_id") return Field::UserId;
    if (k == "refresh_token") return Field::RefreshToken;
    if (k == "updated_at") return Field::UpdatedAt;
    return Field::Skip;
  }

  bool seen(Field f) const { return (seen_ & (1u << static_cast<unsigned>(f))) != 0; }

  // The record member that the next value at depth 1 fills.
  Field member_for_value() {
    // In an object the last key decides; in an array the position does, and each call moves it on,
    // so this must run exactly once for a value. A fifth element sets too_long_.
    if (top_ == Top::Object) {
      return pending_;
    }
    if (array_index_ >= 4) {
      too_long_ = true;
      return Field::Skip;
    }
    return static_cast<Field>(array_index_++);
  }

  bool on_open(Top kind) {
    if (depth_ == 0) {
      if (complete_) {
        return false;
      }
      top_ = kind;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      // Under an unknown object key a nested value may open and is skipped; in an array every
      // position is a member, so nesting is refused.
      const Field f = member_for_value();
      if (too_long_ || f != Field::Skip) {
        return false;  // record members are scalars; arrays hold exactly four of them
      }
    }
    ++depth_;
    return true;
  }

  // The parser pairs opens and closes, so depth 0 here means the top-level value has ended.
  bool on_close() {
    --depth_;
    if (depth_ == 0) {
      complete_ = true;
    }
    return true;
  }

  bool on_scalar(const Scalar& value) {
    if (depth_ == 0) {
      return false;  // a bare scalar is not a record
    }
    // Inside a skipped value; nothing there can touch the record.
    if (depth_ > 1) {
      return true;
    }
    const Field f = member_for_value();
    if (too_long_) {
      return false;
    }
    if (f == Field::Skip) {
      return true;
    }
    if (!assign(f, value)) {
      return false;
    }
    // Set once the value is accepted, and so before the next key arrives: in {"v":1,"v":1} the
    // second key finds the bit and stops the parse.
    seen_ |= 1u << static_cast<unsigned>(f);
    return true;
  }

  bool assign(Field f, const Scalar& value) {
    switch (f) {
      case Field::V:
        return assign_v(value);
      case Field::UserId:
        return assign_text(record_.user_id, value);
      case Field::RefreshToken:
        return assign_text(record_.refresh_token, value);
      case Field::UpdatedAt:
        return assign_updated_at(value);
      case Field::Skip:
        break;
    }
    return true;
  }

  // The range is tested before the cast, since 257 cast to eight bits would turn into 1 and pass
  // as the current version.
  bool assign_v(const Scalar& value) {
    // A non-negative integer arrives as unsigned; only "-0" comes as a signed zero.
    if (value.kind == Kind::Unsigned && value.unsigned_value <= 255) {
      record_.v = static_cast<uint8_t>(value.unsigned_value);
      return true;
    }
    if (value.kind == Kind::Signed && value.signed_value == 0) {
      record_.v = 0;
      return true;
    }
    return false;
  }

  // Negative numbers arrive as signed, others as unsigned. 9223372036854775807 is the largest
  // accepted; one more is refused instead of wrapping to a negative time.
  bool assign_updated_at(const Scalar& value) {
    if (value.kind == Kind::Signed) {
      record_.updated_at = value.signed_value;
      return true;
    }
    if (value.kind == Kind::Unsigned &&
        value.unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      record_.updated_at = static_cast<int64_t>(value.unsigned_value);
      return true;
    }
    return false;
  }

  // The kind is tested first because text is null for the other kinds. Moving from the parser's
  // string saves a copy.
  static bool assign_text(std::string& out, const Scalar& value) {
    if (value.kind != Kind::Text) {
      return false;
    }
    out = std::move(*value.text);
    return true;
  }

  Top top_ = Top::None;
  int depth_ = 0;
  bool complete_ = false;
  bool too_long_ = false;
  Field pending_ = Field::Skip;
  unsigned array_index_ = 0;
  unsigned seen_ = 0;
  SharedRecord record_;
};

// Adds the quotes and escapes; invalid UTF-8 is replaced, where the default would throw.
std::string json_string(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

// True for empty input; the length limits are applied in refresh_token_ok.
bool token_charset_ok(std::string_view bytes) noexcept {
  for (unsigned char b : bytes) {
    const bool ok = is_ascii_alnum(b) || b == '+' || b == '-' || b == '.' || b == '/' ||
                    b == '=' || b == '_' || b == '~';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Gives nothing for an id or token that parse_shared_record would refuse. Version 1 is the one it
// accepts.
std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) {
    return std::nullopt;
  }
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

// Assembled by hand to fix the member order: {"v":1,"user_id":"u1",...,"updated_at":5}, without
// spaces. It checks nothing, so the record should already be valid.
std::string shared_record_json(const SharedRecord& record) {
  std::string out = "{\"v\":";
  out += std::to_string(record.v);
  out += ",\"user_id\":";
  out += json_string(record.user_id);
  out += ",\"refresh_token\":";
  out += json_string(record.refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(record.updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // The JSON reader would skip a byte-order mark; a record text never starts with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  RecordReader reader;
  // Also fails when text other than white space follows the value.
  if (!json::sax_parse(text.begin(), text.end(), &reader)) {
    return std::nullopt;
  }
  auto record = reader.result();
  if (!record || record->v != 1 || !user_id_ok(record->user_id) ||
      !refresh_token_ok(record->refresh_token)) {
    return std::nullopt;
  }
  return record;
}

} // namespace zelvo::signin
