/*
 * Turns a semantic version text into its three numbers, pre-release and build metadata, or a
 * failure text that names the offending part. The parser cuts the text from the back: build
 * metadata goes first, then the pre-release, and what remains must be the three-number core. The
 * two suffixes are checked identifier by identifier but stored as text, while the core numbers are
 * converted to 64-bit integers.
 */
#include "context/semver.h"

#include <limits>
#include <string>

namespace zelvo::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// <numeric identifier> ::= "0" | <positive digit> | <positive digit> <digits>
base::Result<std::uint64_t> parse_numeric(std::string_view text, std::string_view what) {
  // The empty test is needed because all_digits is true for an empty text, as in the middle of
  // "1..3".
  if (text.empty() || !all_digits(text)) {
    return base::fail(std::string(what) + " is not a number");
  }
  if (text.size() > 1 && text[0] == '0') {
    return base::fail(std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 still fits and gives the 64-bit maximum, while a 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return base::fail(std::string(what) + " is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty. In a pre-release, an all-digit
// identifier is a number and must not start with a zero; build identifiers may.
base::Status<> check_identifiers(std::string_view text, bool pre_release) {
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return base::fail(std::string(what) + " has an empty identifier");
    for (char c : identifier) {
      if (!is_identifier_char(c)) return base::fail(std::string(what) + " has a bad character");
    }
    // A lone "0" passes, and so does "0a", which is not a number.
    if (pre_release && all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return base::fail(std::string(what) + " has a number with a leading zero");
    }
    if (dot == std::string_view::npos) return base::Ok{};
    // After a trailing dot the text is now empty, so the next round reports an empty identifier.
    text.remove_prefix(dot + 1);
  }
}

} // namespace

base::Result<shell::SemanticVersion> parse_semantic_version(std::string_view text) {
  shell::SemanticVersion version;

  // <valid semver> ::= <version core> [ "-" <pre-release> ] [ "+" <build> ]
  const std::size_t plus = text.find('+');
  // Build metadata must go before the search for "-", because it may hold one itself: "1.0.0+a-b"
  // has no pre-release.
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    TRY(check_identifiers(version.build, false));
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    TRY(check_identifiers(version.pre_release, true));
    text = text.substr(0, dash);
  }

  // <version core> ::= <major> "." <minor> "." <patch>
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  constexpr std::string_view kNames[] = {"major version", "minor version", "patch version"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      return base::fail("version core needs three numbers");
    }
    *parts[i] = TRY(parse_numeric(text.substr(0, dot), kNames[i]));
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return version;
}

} // namespace zelvo::context
