#pragma once
// Percent-encode sets and percent-encoding.
// https://url.spec.whatwg.org/#percent-encoded-bytes
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan.h"

namespace url::detail {

enum class EncodeSet : std::uint8_t {
  C0Control,     // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  Fragment,      // https://url.spec.whatwg.org/#fragment-percent-encode-set
  Query,         // https://url.spec.whatwg.org/#query-percent-encode-set
  SpecialQuery,  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  Path,          // https://url.spec.whatwg.org/#path-percent-encode-set
  Userinfo,      // https://url.spec.whatwg.org/#userinfo-percent-encode-set
};

namespace encode_table {

constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t(1u << unsigned(set)); }

constexpr bool one_of(unsigned char c, std::string_view chars) {
  return chars.find(char(c)) != std::string_view::npos;
}

constexpr std::uint8_t sets_of(unsigned char c) {
  // Every byte of a non-ASCII code point's UTF-8 form is above 0x7E, so encoding the bytes of
  // valid UTF-8 one by one is the same as UTF-8 percent-encoding its code points.
  const bool c0 = c < 0x20 || c > 0x7E;
  const bool fragment = c0 || one_of(c, " \"<>`");
  const bool query = c0 || one_of(c, " \"#<>");
  const bool special_query = query || c == '\'';
  const bool path = query || one_of(c, "?^`{}");
  const bool userinfo = path || one_of(c, "/:;=@[\\]^|");
  std::uint8_t bits = 0;
  if (c0) bits |= bit(EncodeSet::C0Control);
  if (fragment) bits |= bit(EncodeSet::Fragment);
  if (query) bits |= bit(EncodeSet::Query);
  if (special_query) bits |= bit(EncodeSet::SpecialQuery);
  if (path) bits |= bit(EncodeSet::Path);
  if (userinfo) bits |= bit(EncodeSet::Userinfo);
  return bits;
}

constexpr std::array<std::uint8_t, 256> make() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = sets_of((unsigned char)c);
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kTable = make();

} // namespace encode_table

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (encode_table::kTable[c] & encode_table::bit(set)) != 0;
}

inline void append_percent_encoded_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char triple[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(triple, 3);
}

// Appends input with every byte of the set percent-encoded, using find_special to skip the
// runs no set encodes. The input must be valid UTF-8.
template <char... Extra>
inline void append_encoded_with(std::string& out, std::string_view input, EncodeSet set) {
  const std::uint8_t mask = encode_table::bit(set);
  const char* p = input.data();
  const char* const end = p + input.size();
  while (p < end) {
    const char* stop = find_special_from<Extra...>(input.data(), p, end);
    out.append(p, std::size_t(stop - p));
    if (stop == end) return;
    const auto c = (unsigned char)*stop;
    if ((encode_table::kTable[c] & mask) != 0) {
      append_percent_encoded_byte(out, c);
    } else {
      out += char(c);
    }
    p = stop + 1;
  }
}

inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  switch (set) {
    case EncodeSet::Fragment:
      return append_encoded_with<'"', '<', '>', '`'>(out, input, set);
    case EncodeSet::Query:
      return append_encoded_with<'"', '#', '<', '>'>(out, input, set);
    case EncodeSet::SpecialQuery:
      return append_encoded_with<'"', '#', '<', '>', '\''>(out, input, set);
    case EncodeSet::Path:
      return append_encoded_with<'"', '#', '<', '>', '?', '^', '`', '{', '}'>(out, input, set);
    case EncodeSet::C0Control:
    case EncodeSet::Userinfo:
      break;
  }
  // The C0 control set keeps spaces and the userinfo set encodes many more bytes; both are
  // rare enough for a plain loop.
  const std::uint8_t mask = encode_table::bit(set);
  std::size_t run = 0;  // start of the pending run of bytes that stay as they are
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = (unsigned char)input[i];
    if ((encode_table::kTable[c] & mask) == 0) continue;
    out.append(input.data() + run, i - run);
    append_percent_encoded_byte(out, c);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

inline bool is_ascii_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline unsigned hex_value(unsigned char c) {
  return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
}

// https://url.spec.whatwg.org/#percent-decode
inline std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = (unsigned char)input[i];
    // 1. If byte is not '%', append byte.
    // 2. Otherwise, if byte is '%' and the next two bytes are not both hex digits, append byte.
    if (byte != '%' || i + 2 >= input.size() || !is_ascii_hex_digit(input[i + 1]) ||
        !is_ascii_hex_digit(input[i + 2])) {
      output += char(byte);
      continue;
    }
    // 3. Otherwise, append the byte the two hex digits name and skip them.
    output += char(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
    i += 2;
  }
  return output;
}

} // namespace url::detail
