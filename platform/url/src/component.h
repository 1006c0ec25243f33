#pragma once
// One compiled component of a URL pattern.
// https://urlpattern.spec.whatwg.org/#component
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_syntax.h"
#include "regex.h"

namespace url::detail {

struct Component {
  std::string pattern_string;
  // The generated expression. OPTIMIZATION: the shapes most components take are matched
  // without it, with the same result: a lone "*" matches any input (inputs are canonical URL
  // components and never hold a line terminator), fixed text matches itself, and "*" before
  // fixed text (a host pattern such as "*.example.com") matches any input that ends with that
  // text. Their expressions are escaped text around ".*", which always compiles, so only the
  // general shape compiles it (the regex engine then stays unloaded for such patterns).
  std::string regular_expression_string;
  std::optional<Regex> regular_expression;
  std::vector<std::string> group_name_list;
  bool has_regexp_groups = false;
  enum class Shape { General, FullWildcard, FixedText, WildcardThenFixed } shape = Shape::General;
  std::string fixed_text;
  // Per group: generated as "(...)?". ECMAScript rejects an iteration of a quantifier that
  // matches the empty string, so such a group that ICU reports as "" took no part.
  std::vector<bool> empty_means_unmatched;

  // RegExpBuiltinExec on the component's regular expression: the groups, or nullopt.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
  bool matches(std::string_view input) const;
};

struct ComponentOrError {
  std::optional<Component> component;
  std::string error;
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
[[nodiscard]] ComponentOrError compile_component(std::string_view input,
                                                 const EncodingCallback& encoding_callback,
                                                 const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol);

} // namespace url::detail
