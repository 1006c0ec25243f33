// The cleaner of page-chosen window labels: the result is always 1 to 48 of A-Z a-z 0-9 _ -,
// so no label can carry glob, path or separator characters into the access check, and it
// equals the rule written out plainly. The first input byte tells whether a label is given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rules/window_limits.h"

namespace {

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-';
}

std::string plain_label(const std::optional<std::string>& label) {
  std::string kept;
  if (label) {
    for (unsigned char c : *label) {
      if (kept.size() == 48) break;
      if (is_kept(c)) kept += static_cast<char>(c);
    }
  }
  return kept.empty() ? std::string("zelvo-game") : kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> label;
  if (size > 0 && (data[0] & 1) != 0) label = std::string(input.substr(1));
  const std::string cleaned = zelvo::sanitize_window_label(label);
  FUZZ_CHECK(cleaned == plain_label(label), input);
  FUZZ_CHECK(!cleaned.empty() && cleaned.size() <= 48, input);
  for (unsigned char c : cleaned) FUZZ_CHECK(is_kept(c), input);
  return 0;
}
