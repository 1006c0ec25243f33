#include "idna.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace url::detail {
namespace {

// The ICU object is immutable once opened and safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Errors that only the options we leave off (CheckHyphens, VerifyDnsLength) would raise.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

enum class Convert { ToAscii, ToUnicode };

// Runs one ICU conversion, appending its result to out; false on an ICU failure. errors
// receives ToASCII's error bits.
// OPTIMIZATION: ICU's UTF-16 entry point works on the caller's buffers, where the UTF-8 one
// builds strings of its own; for a domain that fits the stack buffers, convert here and
// call that instead. Ill-formed UTF-8 becomes U+FFFD either way.
constexpr int32_t kStackUnits = 1024;

std::optional<bool> to_ascii_via_utf16(std::string_view input, std::string& out,
                                       std::uint32_t& errors) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || input.size() > std::size_t(kStackUnits) / 2) return std::nullopt;
  UChar source[kStackUnits];
  int32_t source_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(source, kStackUnits, &source_length, input.data(), int32_t(input.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  UChar result[kStackUnits];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII(idna, source, source_length, result, kStackUnits, &info, &status);
  if (U_FAILURE(status) || length > kStackUnits) return std::nullopt;
  errors = info.errors;
  bool ascii = true;
  for (int32_t i = 0; i < length; ++i) ascii = ascii && result[i] < 0x80;
  if (ascii) {
    const std::size_t start = out.size();
    out.resize(start + std::size_t(length));
    for (int32_t i = 0; i < length; ++i) out[start + std::size_t(i)] = char(result[i]);
    return true;
  }
  char utf8[kStackUnits * 3];
  int32_t utf8_length = 0;
  u_strToUTF8WithSub(utf8, int32_t(sizeof utf8), &utf8_length, result, length, 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.append(utf8, std::size_t(utf8_length));
  return true;
}

bool convert_into(std::string_view input, Convert direction, std::string& out,
                  std::uint32_t& errors) {
  if (direction == Convert::ToAscii) {
    if (std::optional<bool> done = to_ascii_via_utf16(input, out, errors)) return *done;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr || input.size() > INT32_MAX / 4) return false;
  const std::size_t start = out.size();
  std::size_t room = input.size() * 2 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + room);
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto run = direction == Convert::ToAscii ? uidna_nameToASCII_UTF8
                                                   : uidna_nameToUnicodeUTF8;
    const int32_t length = run(idna, input.data(), int32_t(input.size()), out.data() + start,
                               int32_t(room), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      room = std::size_t(length) + 1;
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(start + std::size_t(length));
    errors = info.errors;
    return true;
  }
  out.resize(start);
  return false;
}

std::vector<UCharDirection> directions(std::string_view label) {
  std::vector<UCharDirection> result;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
  const auto length = int32_t(label.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    result.push_back(u_charDirection(c));
  }
  return result;
}

bool any_of(UCharDirection d, std::initializer_list<UCharDirection> set) {
  for (UCharDirection s : set) {
    if (d == s) return true;
  }
  return false;
}

// The six conditions of the Bidi Rule for one non-empty label.
// https://www.rfc-editor.org/rfc/rfc5893#section-2
bool satisfies_bidi_rule(const std::vector<UCharDirection>& dirs) {
  // 1. The first character must be L, R or AL.
  const UCharDirection first = dirs.front();
  const bool rtl = first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC;
  if (!rtl && first != U_LEFT_TO_RIGHT) return false;
  // The last character that is not NSM.
  std::size_t last = dirs.size();
  while (last > 0 && dirs[last - 1] == U_DIR_NON_SPACING_MARK) --last;
  if (last == 0) return false;
  const UCharDirection end = dirs[last - 1];
  if (rtl) {
    // 2. Only R, AL, AN, EN, ES, CS, ET, ON, BN and NSM.
    bool has_en = false;
    bool has_an = false;
    for (UCharDirection d : dirs) {
      if (!any_of(d, {U_RIGHT_TO_LEFT, U_RIGHT_TO_LEFT_ARABIC, U_ARABIC_NUMBER,
                      U_EUROPEAN_NUMBER, U_EUROPEAN_NUMBER_SEPARATOR,
                      U_COMMON_NUMBER_SEPARATOR, U_EUROPEAN_NUMBER_TERMINATOR, U_OTHER_NEUTRAL,
                      U_BOUNDARY_NEUTRAL, U_DIR_NON_SPACING_MARK})) {
        return false;
      }
      has_en = has_en || d == U_EUROPEAN_NUMBER;
      has_an = has_an || d == U_ARABIC_NUMBER;
    }
    // 3. It ends in R, AL, EN or AN, then any NSM.
    if (!any_of(end, {U_RIGHT_TO_LEFT, U_RIGHT_TO_LEFT_ARABIC, U_EUROPEAN_NUMBER,
                      U_ARABIC_NUMBER})) {
      return false;
    }
    // 4. Not both EN and AN.
    return !(has_en && has_an);
  }
  // 5. Only L, EN, ES, CS, ET, ON, BN and NSM.
  for (UCharDirection d : dirs) {
    if (!any_of(d, {U_LEFT_TO_RIGHT, U_EUROPEAN_NUMBER, U_EUROPEAN_NUMBER_SEPARATOR,
                    U_COMMON_NUMBER_SEPARATOR, U_EUROPEAN_NUMBER_TERMINATOR, U_OTHER_NEUTRAL,
                    U_BOUNDARY_NEUTRAL, U_DIR_NON_SPACING_MARK})) {
      return false;
    }
  }
  // 6. It ends in L or EN, then any NSM.
  return end == U_LEFT_TO_RIGHT || end == U_EUROPEAN_NUMBER;
}

bool is_ldh_label(std::string_view label) {
  for (unsigned char c : label) {
    const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (!alnum && c != '-') return false;
  }
  return true;
}

// ICU holds every label of a Bidi domain name to the Bidi Rule, so "1.<arabic>" fails there.
// The rule's own guarantee (RFC 5893, section 2) also covers a domain of LDH labels and labels
// that satisfy the rule, as long as no label that starts with an ASCII digit comes after a
// right-to-left label; that is what URL parsing expects. unicode_domain is ToUnicode's form.
bool bidi_acceptable(std::string_view unicode_domain) {
  bool after_rtl = false;
  std::size_t start = 0;
  while (start <= unicode_domain.size()) {
    std::size_t dot = unicode_domain.find('.', start);
    if (dot == std::string_view::npos) dot = unicode_domain.size();
    const std::string_view label = unicode_domain.substr(start, dot - start);
    start = dot + 1;
    if (label.empty()) continue;
    const std::vector<UCharDirection> dirs = directions(label);
    if (is_ldh_label(label)) {
      if (after_rtl && label[0] >= '0' && label[0] <= '9') return false;
      continue;
    }
    if (!satisfies_bidi_rule(dirs)) return false;
    for (UCharDirection d : dirs) {
      if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER) {
        after_rtl = true;
      }
    }
  }
  return true;
}

} // namespace

// NOTE: ICU's Punycode encoder refuses labels of more than about 1000 code points, which
// then fail here although ToASCII without VerifyDnsLength would accept them.
bool append_uts46_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  std::uint32_t errors = 0;
  if (!convert_into(domain, Convert::ToAscii, out, errors)) return false;
  errors &= ~kIgnoredErrors;
  if (errors == 0) return true;
  if (errors == UIDNA_ERROR_BIDI) {
    std::string unicode;
    std::uint32_t unicode_errors = 0;
    const std::string_view ascii = std::string_view(out).substr(start);
    if (convert_into(ascii, Convert::ToUnicode, unicode, unicode_errors) &&
        (unicode_errors & ~kIgnoredErrors & ~std::uint32_t(UIDNA_ERROR_BIDI)) == 0 &&
        bidi_acceptable(unicode)) {
      return true;
    }
  }
  out.resize(start);
  return false;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  std::string ascii;
  if (!append_uts46_to_ascii(domain, ascii)) return std::nullopt;
  return ascii;
}

} // namespace url::detail
