#pragma once
// Pattern strings: the tokenizer, the parser into parts, and the two generators (regular
// expression and normalised pattern string).
// https://urlpattern.spec.whatwg.org/#pattern-strings
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::detail {

// https://urlpattern.spec.whatwg.org/#token
enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk,
                       End, InvalidChar };

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;  // in code points
  std::string value;      // UTF-8
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { Strict, Lenient };

// Decodes UTF-8 into code points; ill-formed bytes become U+FFFD.
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);

// https://urlpattern.spec.whatwg.org/#tokenize; nullopt where the strict policy throws.
[[nodiscard]] std::optional<std::vector<Token>> tokenize(std::u32string_view input,
                                                         TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

// https://urlpattern.spec.whatwg.org/#part
enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options-header
struct PatternOptions {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// https://urlpattern.spec.whatwg.org/#encoding-callback; nullopt where it throws.
using EncodingCallback = std::function<std::optional<std::string>(std::string_view)>;

struct ParseError {
  std::string reason;
};

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
struct PartListOrError {
  std::vector<Part> parts;
  std::optional<ParseError> error;
};
[[nodiscard]] PartListOrError parse_pattern_string(std::string_view input,
                                                   const PatternOptions& options,
                                                   const EncodingCallback& encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
// The expression is in the ECMAScript syntax the standard uses.
struct RegexAndNames {
  std::string regular_expression;
  std::vector<std::string> names;
};
RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                        const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

} // namespace url::detail
