#include "component.h"

namespace url::detail {

std::optional<std::vector<std::optional<std::string>>> Component::exec(
    std::string_view input) const {
  switch (shape) {
    case Shape::FullWildcard:
      return std::vector<std::optional<std::string>>{std::string(input)};
    case Shape::FixedText:
      if (input != fixed_text) return std::nullopt;
      return std::vector<std::optional<std::string>>{};
    case Shape::WildcardThenFixed:
      if (!input.ends_with(fixed_text)) return std::nullopt;
      return std::vector<std::optional<std::string>>{
          std::string(input.substr(0, input.size() - fixed_text.size()))};
    case Shape::General:
      break;
  }
  std::optional<std::vector<std::optional<std::string>>> groups = regular_expression->exec(input);
  if (!groups) return groups;
  for (std::size_t i = 0; i < groups->size() && i < empty_means_unmatched.size(); ++i) {
    if (empty_means_unmatched[i] && (*groups)[i] && (*groups)[i]->empty()) (*groups)[i].reset();
  }
  return groups;
}

bool Component::matches(std::string_view input) const {
  switch (shape) {
    case Shape::FullWildcard:
      return true;
    case Shape::FixedText:
      return input == fixed_text;
    case Shape::WildcardThenFixed:
      return input.ends_with(fixed_text);
    case Shape::General:
      break;
  }
  return regular_expression->matches(input);
}

namespace {

bool is_plain_wildcard(const Part& part) {
  return part.type == PartType::FullWildcard && part.modifier == PartModifier::None &&
         part.prefix.empty() && part.suffix.empty();
}

bool is_plain_fixed_text(const Part& part) {
  return part.type == PartType::FixedText && part.modifier == PartModifier::None;
}

// The shape a part list can be matched in without the regex.
Component::Shape shape_of(const std::vector<Part>& parts, const PatternOptions& options) {
  if (parts.size() == 1 && is_plain_wildcard(parts[0])) return Component::Shape::FullWildcard;
  // Fixed text compares case and all; without case it goes through the regex.
  if (options.ignore_case) return Component::Shape::General;
  if (parts.empty() || (parts.size() == 1 && is_plain_fixed_text(parts[0]))) {
    return Component::Shape::FixedText;
  }
  if (parts.size() == 2 && is_plain_wildcard(parts[0]) && is_plain_fixed_text(parts[1])) {
    return Component::Shape::WildcardThenFixed;
  }
  return Component::Shape::General;
}

} // namespace

// https://urlpattern.spec.whatwg.org/#compile-a-component
ComponentOrError compile_component(std::string_view input,
                                   const EncodingCallback& encoding_callback,
                                   const PatternOptions& options) {
  ComponentOrError out;
  // 1. Let part list be the result of running parse a pattern string given input, options,
  //    and encoding callback.
  PartListOrError parsed = parse_pattern_string(input, options, encoding_callback);
  if (parsed.error) {
    out.error = parsed.error->reason;
    return out;
  }
  const std::vector<Part>& parts = parsed.parts;
  // 2. Let (regular expression string, name list) be the result of running generate a
  //    regular expression and name list given part list and options.
  RegexAndNames generated = generate_regular_expression_and_name_list(parts, options);
  // 3-6. Let regular expression be RegExpCreate(regular expression string, "v" or "vi");
  //      if this throws, throw a TypeError. (Not for the shapes matched without it.)
  const Component::Shape shape = shape_of(parts, options);
  std::optional<Regex> regex;
  if (shape == Component::Shape::General) {
    regex = Regex::compile(generated.regular_expression, options.ignore_case, out.error);
    if (!regex) return out;
  }
  // 7. Let pattern string be the result of running generate a pattern string given part
  //    list and options.
  std::string pattern_string = generate_pattern_string(parts, options);
  // 8-9. Let has regexp groups be true if any part's type is "regexp".
  bool has_regexp_groups = false;
  for (const Part& part : parts) {
    if (part.type == PartType::Regexp) has_regexp_groups = true;
  }
  // 10. Return a new component.
  Component component;
  component.pattern_string = std::move(pattern_string);
  component.regular_expression_string = std::move(generated.regular_expression);
  component.regular_expression = std::move(regex);
  component.group_name_list = std::move(generated.names);
  component.has_regexp_groups = has_regexp_groups;
  component.shape = shape;
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) continue;
    component.empty_means_unmatched.push_back(part.modifier == PartModifier::Optional &&
                                              part.prefix.empty() && part.suffix.empty());
  }
  if (component.shape == Component::Shape::FixedText && !parts.empty()) {
    component.fixed_text = parts[0].value;
  } else if (component.shape == Component::Shape::WildcardThenFixed) {
    component.fixed_text = parts[1].value;
  }
  out.component = std::move(component);
  return out;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol) {
  // 1-2. For each special scheme: if the protocol's regular expression matches it, true.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  // 3. Return false.
  return false;
}

} // namespace url::detail
