// The URL Pattern compiler and matcher. Input, split at NUL bytes: a constructor string, an
// address to match and an optional base for both; the low bit of the first byte turns on
// ignore-case. The matcher must answer alike for an address as text and as a URL, and alike
// to the pattern built again from the component strings when that gives the same strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

std::vector<std::string_view> split_at_nul(std::string_view text, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  parts.push_back(text);
  return parts;
}

url::URLPatternInit components_of(const url::URLPattern& p) {
  url::URLPatternInit init;
  init.protocol = p.protocol();
  init.username = p.username();
  init.password = p.password();
  init.hostname = p.hostname();
  init.port = p.port();
  init.pathname = p.pathname();
  init.search = p.search();
  init.hash = p.hash();
  return init;
}

// The same as a dictionary to build from. A dictionary's protocol loses one trailing ":", its
// search one leading "?" and its hash one leading "#", so each gets its separator back first.
url::URLPatternInit dictionary_of(const url::URLPattern& p) {
  url::URLPatternInit init = components_of(p);
  *init.protocol += ':';
  init.search = "?" + *init.search;
  init.hash = "#" + *init.hash;
  return init;
}

void check_groups_are_part_of_the_input(const url::URLPatternComponentResult& component,
                                        std::string_view input) {
  for (const auto& [name, value] : component.groups) {
    FUZZ_CHECK(!name.empty(), input);
    if (value) FUZZ_CHECK(component.input.find(*value) != std::string::npos, input);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  url::URLPatternOptions options;
  options.ignore_case = (data[0] & 1) != 0;
  const auto parts = split_at_nul(input.substr(1), 3);
  const std::string_view constructor = parts[0];
  const std::string_view address = parts.size() > 1 ? parts[1] : std::string_view();
  std::optional<std::string_view> base;
  if (parts.size() > 2) base = parts[2];

  // Every wildcard and group becomes a backtracking group of the regular expression, so a
  // pattern of a hundred of them can take seconds to match, as in any engine of the standard.
  // The program only matches its own few fixed patterns; such inputs teach the fuzzer nothing.
  std::size_t groups = 0;
  for (char c : constructor) groups += (c == '*' || c == '(' || c == ':') ? 1 : 0;
  if (groups > 16) return 0;

  (void)url::parse_constructor_string(constructor);
  auto pattern = url::URLPattern::create(constructor, base, options);
  if (!pattern) {
    FUZZ_CHECK(!pattern.error().reason.empty(), input);
    return 0;
  }

  // Built again from its component strings, a pattern mostly compiles to the same strings.
  // Not always, by the standard's own steps: a dictionary's default port is dropped for a
  // special scheme compared before case folding ("Ftp://x:21"), and a lone "[" is read as an
  // IPv6 host only when the constructor string escapes it. Where it does, both must match
  // alike; except when fixed text held a tab or line break, which canonicalises to an empty
  // part that the component string cannot show ("/*<LF>**" writes as "/***", whose last "*"
  // then reads as a modifier of the first wildcard).
  auto again = url::URLPattern::create(dictionary_of(*pattern), options);
  const bool same = again && components_of(*again) == components_of(*pattern) &&
                    constructor.find_first_of("\t\n\r") == std::string_view::npos;
  if (same) FUZZ_CHECK(again->has_regexp_groups() == pattern->has_regexp_groups(), input);

  const bool matched = pattern->test(address, base);
  auto result = pattern->exec(address, base);
  FUZZ_CHECK(matched == result.has_value(), input);

  std::optional<url::URL> parsed;
  if (base) {
    parsed = url::parse(address, *base);
  } else {
    parsed = url::parse(address);
  }
  if (!parsed) {
    FUZZ_CHECK(!matched, input);
    return 0;
  }
  FUZZ_CHECK(pattern->test(*parsed) == matched, input);
  if (same) FUZZ_CHECK(again->test(*parsed) == matched, input);
  if (result) {
    for (const auto* component : {&result->protocol, &result->username, &result->password,
                                  &result->hostname, &result->port, &result->pathname,
                                  &result->search, &result->hash}) {
      check_groups_are_part_of_the_input(*component, input);
    }
    FUZZ_CHECK(result->hostname.input == parsed->hostname(), input);
  }
  return 0;
}
