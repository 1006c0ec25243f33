#include "host.h"

#include <cassert>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "idna.h"
#include "percent.h"

namespace url::detail {
namespace {

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Values of 2^32 and above all fail the IPv4 parser alike, so the result is capped there.
constexpr std::uint64_t kIPv4Cap = std::uint64_t(1) << 32;

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let R be 10.
  unsigned radix = 10;
  // 3. If input starts with "0x" or "0X", remove them and set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 4. Otherwise, if input starts with "0", remove it and set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6. If input contains a code point that is not a radix-R digit, then return failure.
  std::uint64_t value = 0;
  for (unsigned char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && unsigned(c - '0') < radix) {
      digit = unsigned(c - '0');
    } else {
      return std::nullopt;
    }
    // 7. Let output be the mathematical integer value that is represented by input.
    value = value * radix + digit;
    if (value > kIPv4Cap) value = kIPv4Cap;
  }
  return value;
}

} // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  // 2. If the last item in parts is the empty string, then: if parts's size is 1, return
  //    false; remove the last item from parts.
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  // "." leaves one empty part, which is no number.
  if (input.empty()) return false;
  // OPTIMIZATION: a number, in any radix, ends in a hex digit or is "0x"; most domains end
  // in some other letter.
  const auto final = (unsigned char)input.back();
  if (!is_ascii_hex_digit(final) && final != 'x' && final != 'X') return false;
  // 3. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

namespace {

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<URL::HostType> parse_opaque_host(std::string_view input, std::string& out) {
  // 1. If input contains a forbidden host code point, then return failure.
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  // 2-3. Stray '%' and code points that are not URL code points are validation errors only.
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return input.empty() ? URL::HostType::Empty : URL::HostType::Opaque;
}

// What the host fast path needs to know about a byte.
constexpr std::uint8_t kNotSimple = 1;  // non-ASCII, '%' or a forbidden domain code point
constexpr std::uint8_t kUpper = 2;
constexpr std::uint8_t kLetterX = 4;

constexpr std::array<std::uint8_t, 256> kHostBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    if (c >= 0x80 || c == '%' || c <= 0x20 || c == 0x7F || c == '#' || c == '/' || c == ':' ||
        c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' ||
        c == '^' || c == '|') {
      bits |= kNotSimple;
    }
    if (c >= 'A' && c <= 'Z') bits |= kUpper;
    if (c == 'x' || c == 'X') bits |= kLetterX;
    table[c] = bits;
  }
  return table;
}();

// Whether every byte of s is a lowercase ASCII letter, a digit, '.', '-' or '_'; has_x tells
// whether an 'x' is among them.
bool is_lowercase_ldh(std::string_view s, bool& has_x) {
  const char* p = s.data();
  const char* const end = p + s.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time: bytes outside the set set a bit in the mask.
  int x_mask = 0;
  auto outside = [&x_mask](__m128i v) {
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i mark = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    x_mask |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('x')));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lower, digit), mark)) ^ 0xFFFF;
  };
  bool inside = true;
  for (; inside && end - p >= 16; p += 16) {
    inside = outside(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
  }
  if (inside && p != end) {
    // The tail, padded with '.', which is in the set.
    alignas(16) char tail[16];
    std::memset(tail, '.', sizeof tail);
    std::memcpy(tail, p, std::size_t(end - p));
    inside = outside(_mm_load_si128(reinterpret_cast<const __m128i*>(tail))) == 0;
  }
  has_x = x_mask != 0;
  return inside;
#else
  has_x = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')) {
      return false;
    }
    has_x = has_x || c == 'x';
  }
  return true;
#endif
}

// Whether a label of s starts with "xn--" (in any case).
bool has_xn_label(std::string_view s) {
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if ((i == 0 || s[i - 1] == '.') && (s[i] | 0x20) == 'x' && (s[i + 1] | 0x20) == 'n' &&
        s[i + 2] == '-' && s[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

// OPTIMIZATION: four decimal numbers of 0 to 255 without leading zeros, joined by single
// dots, are what the IPv4 serializer writes, and the IPv4 parser reads them back as that same
// address; such a host needs no parsing and rewriting.
bool is_canonical_dotted_quad(std::string_view s) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    const std::size_t begin = i;
    unsigned value = 0;
    while (i < s.size() && i - begin < 3 && is_ascii_digit((unsigned char)s[i])) {
      value = value * 10 + unsigned(s[i] - '0');
      ++i;
    }
    const std::size_t length = i - begin;
    if (length == 0 || value > 255 || (length > 1 && s[begin] == '0')) return false;
  }
  return i == s.size();
}

bool needs_uts46(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = (unsigned char)domain[i];
    if (c >= 0x80) return true;
    if (c == '.') label_start = i + 1;
    if (i == label_start + 3 && (domain[label_start] | 0x20) == 'x' &&
        (domain[label_start + 1] | 0x20) == 'n' && domain[label_start + 2] == '-' &&
        domain[label_start + 3] == '-') {
      return true;
    }
  }
  return false;
}

} // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  static constexpr auto kTable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
      table[c] = c <= 0x20 || c == 0x7F || c == '%' || c == '#' || c == '/' || c == ':' ||
                 c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
                 c == ']' || c == '^' || c == '|';
    }
    return table;
  }();
  return kTable[c];
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii
bool append_domain_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  if (!needs_uts46(domain)) {
    // OPTIMIZATION: with beStrict false, for an ASCII domain with no label starting with
    // "xn--" ToASCII is ASCII lowercasing, which this does without ICU.
    out.append(domain);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] | 0x20);
    }
  } else if (!append_uts46_to_ascii(domain, out)) {
    // 1. Let result be the result of running Unicode ToASCII with the URL Standard's flags.
    // 2. If result is a failure value, validation error, return failure.
    return false;
  }
  const std::string_view result = std::string_view(out).substr(start);
  // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
  // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation
  //    error, return failure.
  bool ok = !result.empty();
  for (unsigned char c : result) ok = ok && !is_forbidden_domain_code_point(c);
  if (!ok) out.resize(start);
  // 5. Return result.
  return ok;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!append_domain_to_ascii(domain, result)) return std::nullopt;
  return result;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  // 2. If the last item in parts is the empty string: validation error; if parts's size is
  //    greater than 1, then remove the last item from parts.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return
  //    failure.
  // 4. Let numbers be an empty list.
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  // 5. For each part of parts: parse it as an IPv4 number; on failure return failure.
  std::size_t start = 0;
  while (true) {
    if (count == 4) return std::nullopt;
    std::size_t dot = input.find('.', start);
    const bool last_part = dot == std::string_view::npos;
    if (last_part) dot = input.size();
    std::optional<std::uint64_t> n = parse_ipv4_number(input.substr(start, dot - start));
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (last_part) break;
    start = dot + 1;
  }
  // 6. An item above 255 is a validation error.
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. If the last item in numbers is greater than or equal to 256^(5 - numbers's size),
  //    then return failure.
  const std::uint64_t limit = std::uint64_t(1) << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  // 9. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = numbers[count - 1];
  // 10-12. Remove it, then add each remaining number n times 256^(3 - counter).
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 13. Return ipv4.
  return std::uint32_t(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<IPv6Address> parse_ipv6(std::string_view input) {
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? (unsigned char)input[i] : -1; };
  // 1. Let address be a new IPv6 address whose pieces are all 0.
  IPv6Address address{};
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  // 5. If c is ':': if remaining does not start with ':', return failure; increase pointer
  //    by 2, increase pieceIndex by 1 and set compress to pieceIndex.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (at(pointer) != -1) {
    // 6.1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return std::nullopt;
    // 6.2. If c is ':': if compress is non-null, return failure; otherwise increase pointer
    //      and pieceIndex by 1, set compress to pieceIndex, and continue.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3. Let value and length be 0.
    unsigned value = 0;
    std::size_t length = 0;
    // 6.4. While length is less than 4 and c is an ASCII hex digit, add it to value.
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + hex_value(input[pointer]);
      ++pointer;
      ++length;
    }
    // 6.5. If c is '.': an IPv4 address ends the input.
    if (at(pointer) == '.') {
      // 6.5.1. If length is 0, return failure.
      if (length == 0) return std::nullopt;
      // 6.5.2. Decrease pointer by length.
      pointer -= length;
      // 6.5.3. If pieceIndex is greater than 6, return failure.
      if (piece_index > 6) return std::nullopt;
      // 6.5.4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 6.5.5. While c is not the EOF code point:
      while (at(pointer) != -1) {
        // 6.5.5.1. Let ipv4Piece be null.
        int ipv4_piece = -1;
        // 6.5.5.2. If numbersSeen is greater than 0: if c is '.' and numbersSeen is less
        //          than 4, increase pointer by 1; otherwise return failure.
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 6.5.5.3. If c is not an ASCII digit, return failure.
        if (at(pointer) == -1 || !is_ascii_digit(input[pointer])) return std::nullopt;
        // 6.5.5.4. While c is an ASCII digit: no leading zeros, at most 255.
        while (at(pointer) != -1 && is_ascii_digit(input[pointer])) {
          const int number = input[pointer] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // 6.5.5.5. Set address[pieceIndex] to address[pieceIndex] * 0x100 + ipv4Piece.
        address[piece_index] = std::uint16_t(address[piece_index] * 0x100 + ipv4_piece);
        // 6.5.5.6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 6.5.5.7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6.5.6. If numbersSeen is not 4, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 6.5.7. Break.
      break;
    }
    if (at(pointer) == ':') {
      // 6.6. Otherwise, if c is ':': increase pointer by 1; if c is EOF, return failure.
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      // 6.7. Otherwise, if c is not the EOF code point, return failure.
      return std::nullopt;
    }
    // 6.8. Set address[pieceIndex] to value.
    address[piece_index] = std::uint16_t(value);
    // 6.9. Increase pieceIndex by 1.
    ++piece_index;
  }
  if (compress) {
    // 7. If compress is non-null: move the pieces after compress to the end.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, return failure.
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    const unsigned octet = (address >> (8 * i)) & 0xFF;
    char digits[3];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, octet).ptr);
    if (i != 0) out += '.';
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const IPv6Address& address, std::string& out) {
  // 2. Let compress be the index of the first piece of the first longest run of 2 or more
  //    zero pieces, or null.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  // 3-4. Serialise the pieces in lowercase hex, "::" at compress.
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  char text[40];
  char* p = text;
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      *p++ = ':';
      if (piece_index == 0) *p++ = ':';
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[piece_index];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      *p++ = kHex[digit];
    }
    if (piece_index != 7) *p++ = ':';
  }
  out.append(text, std::size_t(p - text));
}

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<URL::HostType> parse_host(std::string_view input, Opaque opaque,
                                        std::string& out) {
  // 1. If input starts with '[': it must end with ']'; return the IPv6 parse of what lies
  //    between.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    std::optional<IPv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    out += '[';
    serialize_ipv6(*address, out);
    out += ']';
    return URL::HostType::IPv6;
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (opaque == Opaque::Yes) return parse_opaque_host(input, out);
  // 3. Assert: input is not the empty string.
  assert(!input.empty());
  // OPTIMIZATION: an ASCII host without '%' and without a label starting with "xn--" goes
  // through domain to ASCII as plain lowercasing (see domain_to_ascii), written in place.
  bool has_x = false;
  if (is_lowercase_ldh(input, has_x) && !(has_x && has_xn_label(input))) {
    // Already lower case: copied as it is, unless it is an IPv4 address to reserialise.
    if (is_canonical_dotted_quad(input)) {
      out.append(input);
      return URL::HostType::IPv4;
    }
    if (!ends_in_a_number(input)) {
      out.append(input);
      return URL::HostType::Domain;
    }
  }
  std::uint8_t seen = 0;
  for (unsigned char c : input) seen |= kHostBytes[c];
  bool simple = (seen & kNotSimple) == 0;
  if (simple && (seen & kLetterX) != 0) {
    // A label that starts with "xn--" needs ToASCII.
    for (std::size_t i = 0; i + 3 < input.size(); ++i) {
      if ((i == 0 || input[i - 1] == '.') && (input[i] | 0x20) == 'x' &&
          (input[i + 1] | 0x20) == 'n' && input[i + 2] == '-' && input[i + 3] == '-') {
        simple = false;
        break;
      }
    }
  }
  const bool upper = (seen & kUpper) != 0;
  if (simple) {
    const std::size_t start = out.size();
    out.append(input);
    if (upper) {
      for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] | 0x20);
      }
    }
    const std::string_view written = std::string_view(out).substr(start);
    if (!ends_in_a_number(written)) return URL::HostType::Domain;
    std::optional<std::uint32_t> address = parse_ipv4(written);
    if (!address) return std::nullopt;
    out.resize(start);
    serialize_ipv4(*address, out);
    return URL::HostType::IPv4;
  }
  // A forbidden code point in an ASCII host without '%' fails whatever ToASCII does.
  for (unsigned char c : input) {
    if (c < 0x80 && c != '%' && is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding
  //    of input. (ICU reads ill-formed UTF-8 as U+FFFD, which it then rejects.)
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
  // 6. If asciiDomain is failure, then return failure.
  const std::size_t start = out.size();
  if (!append_domain_to_ascii(domain, out)) return std::nullopt;
  const std::string_view ascii_domain = std::string_view(out).substr(start);
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(ascii_domain)) {
    std::optional<std::uint32_t> address = parse_ipv4(ascii_domain);
    if (!address) return std::nullopt;
    out.resize(start);
    serialize_ipv4(*address, out);
    return URL::HostType::IPv4;
  }
  // 8. Return asciiDomain.
  return URL::HostType::Domain;
}

} // namespace url::detail
