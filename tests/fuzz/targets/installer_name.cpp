// The cleaner of the page's installer file name. Whatever it accepts must be a plain file
// name of the work directory (no separator, no dot name, no leading or trailing dot) with an
// installer ending, and it must equal the steps written out one by one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rules/updater.h"

namespace {

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "" for "bad installer name", "?" for "unsupported installer kind", else the name.
std::string plain_clean(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\");
  if (last != std::string_view::npos) name.remove_prefix(last + 1);
  std::string kept;
  for (unsigned char c : name) {
    if (is_kept(c)) kept += static_cast<char>(c);
  }
  while (!kept.empty() && kept.front() == '.') kept.erase(0, 1);
  while (!kept.empty() && kept.back() == '.') kept.pop_back();
  if (kept.empty() || kept.size() > 128) return "";
  const std::string l = lower(kept);
  for (std::string_view ending : {".exe", ".msi", ".appimage", ".deb"}) {
    if (l.ends_with(ending)) return kept;
  }
  return "?";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cleaned = zelvo::sanitize_installer_name(input);
  const std::string expected = plain_clean(input);
  if (!cleaned) {
    FUZZ_CHECK(cleaned.error() == (expected.empty() ? "bad installer name"
                                                    : "unsupported installer kind"),
               input);
    FUZZ_CHECK(expected.empty() || expected == "?", input);
    return 0;
  }
  const std::string& name = *cleaned;
  FUZZ_CHECK(name == expected, input);
  FUZZ_CHECK(!name.empty() && name.size() <= 128, input);
  FUZZ_CHECK(name.front() != '.' && name.back() != '.', input);
  for (unsigned char c : name) FUZZ_CHECK(is_kept(c), input);
  return 0;
}
