// The lenient base64 decoder of the update chunks, against the plain bit-at-a-time decoder it
// must equal: a 16-bit accumulator, blanks skipped, "=" ends the text, any other byte outside
// the alphabet fails the whole chunk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rules/updater.h"

namespace {

std::optional<std::vector<std::uint8_t>> plain_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint16_t accumulator = 0;
  int pending = 0;
  for (unsigned char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return std::nullopt;
    accumulator = static_cast<std::uint16_t>(((accumulator << 6) | value) & 0xFFFF);
    if (pending < 2) {
      pending += 6;
    } else {
      pending -= 2;
      out.push_back(static_cast<std::uint8_t>((accumulator >> pending) & 0xFF));
    }
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = zelvo::decode_base64_lenient(input);
  auto expected = plain_decode(input);
  FUZZ_CHECK(decoded.has_value() == expected.has_value(), input);
  if (!decoded) {
    FUZZ_CHECK(decoded.error() == "bad base64", input);
    return 0;
  }
  FUZZ_CHECK(*decoded == *expected, input);
  FUZZ_CHECK(decoded->size() <= size / 4 * 3 + 3, input);
  return 0;
}
