#include "pattern_syntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

namespace url::detail {
namespace {

bool is_ascii(char32_t c) { return c < 0x80; }
bool is_ascii_digit_char(char c) { return c >= '0' && c <= '9'; }

char32_t first_code_point(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT_OR_FFFD(bytes, i, int32_t(utf8.size()), c);
  return char32_t(c);
}

char32_t last_code_point(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t i = int32_t(utf8.size());
  UChar32 c;
  U8_PREV_OR_FFFD(bytes, 0, i, c);
  return char32_t(c);
}

// The tokenizer's state.
// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::optional<std::vector<Token>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(Token{type, index_, to_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error; false where it throws.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    // 1. If tokenizer's policy is "strict", then throw a TypeError.
    if (policy_ == TokenizePolicy::Strict) return false;
    // 3. Run add a token with default length given "invalid-char".
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  bool tokenize_name();
  bool tokenize_regexp();

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

bool Tokenizer::tokenize_name() {
  // 1. Let name position be tokenizer's next index. 2. Let name start be name position.
  std::size_t name_position = next_index_;
  const std::size_t name_start = name_position;
  // 3. While name position is less than tokenizer's input's code point length:
  while (name_position < input_.size()) {
    // 3.1. Run seek and get the next code point given tokenizer and name position.
    seek_and_get_next_code_point(name_position);
    // 3.2-3.4. If the code point is not a valid name code point, break.
    if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
    // 3.5. Set name position to tokenizer's next index.
    name_position = next_index_;
  }
  // 4. If name position is less than or equal to name start: tokenizing error.
  if (name_position <= name_start) return process_tokenizing_error(name_start, index_);
  // 5. Run add a token with default length given "name", name position, and name start.
  add_token_with_default_length(TokenType::Name, name_position, name_start);
  return true;
}

bool Tokenizer::tokenize_regexp() {
  // 1-4. Let depth be 1, regexp position and regexp start be tokenizer's next index, and
  //      error be false.
  std::size_t depth = 1;
  std::size_t regexp_position = next_index_;
  const std::size_t regexp_start = regexp_position;
  bool error = false;
  // 5. While regexp position is less than tokenizer's input's code point length:
  while (regexp_position < input_.size()) {
    // 5.1. Run seek and get the next code point given tokenizer and regexp position.
    seek_and_get_next_code_point(regexp_position);
    // 5.2. A code point that is not ASCII is an error.
    if (!is_ascii(code_point_)) {
      if (!process_tokenizing_error(regexp_start, index_)) return false;
      error = true;
      break;
    }
    // 5.3. A regexp may not start with '?'.
    if (regexp_position == regexp_start && code_point_ == U'?') {
      if (!process_tokenizing_error(regexp_start, index_)) return false;
      error = true;
      break;
    }
    // 5.4. A '\' escapes the next code point, which must be ASCII and must exist.
    if (code_point_ == U'\\') {
      if (regexp_position == input_.size() - 1) {
        if (!process_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      get_next_code_point();
      if (!is_ascii(code_point_)) {
        if (!process_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      regexp_position = next_index_;
      continue;
    }
    if (code_point_ == U')') {
      // 5.5. If the code point is ')': decrement depth; at 0, set regexp position to next
      //      index and break.
      --depth;
      if (depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (code_point_ == U'(') {
      // 5.6. Otherwise, if the code point is '(': increment depth; it must be followed by '?'.
      ++depth;
      if (regexp_position == input_.size() - 1) {
        if (!process_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      const std::size_t temporary_position = next_index_;
      get_next_code_point();
      if (code_point_ != U'?') {
        if (!process_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      next_index_ = temporary_position;
    }
    // 5.7. Set regexp position to tokenizer's next index.
    regexp_position = next_index_;
  }
  // 6. If error is true, continue.
  if (error) return true;
  // 7. If depth is not zero: tokenizing error.
  if (depth != 0) return process_tokenizing_error(regexp_start, index_);
  // 8. Let regexp length be regexp position - regexp start - 1.
  const std::size_t regexp_length = regexp_position - regexp_start - 1;
  // 9. If regexp length is zero: tokenizing error.
  if (regexp_length == 0) return process_tokenizing_error(regexp_start, index_);
  // 10. Run add a token given "regexp", regexp position, regexp start, and regexp length.
  add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  return true;
}

// https://urlpattern.spec.whatwg.org/#tokenize
std::optional<std::vector<Token>> Tokenizer::run() {
  // 4. While tokenizer's index is less than tokenizer's input's code point length:
  while (index_ < input_.size()) {
    // 4.1. Run seek and get the next code point given tokenizer and tokenizer's index.
    seek_and_get_next_code_point(index_);
    switch (code_point_) {
      case U'*':
        // 4.2. '*': an "asterisk" token.
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      case U'+':
      case U'?':
        // 4.3. '+' or '?': an "other-modifier" token.
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      case U'\\': {
        // 4.4. '\': an "escaped-char" token for the next code point; a trailing '\' is an
        //      error.
        if (index_ == input_.size() - 1) {
          if (!process_tokenizing_error(next_index_, index_)) return std::nullopt;
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      case U'{':
        // 4.5. '{': an "open" token.
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      case U'}':
        // 4.6. '}': a "close" token.
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      case U':':
        // 4.7. ':': a "name" token.
        if (!tokenize_name()) return std::nullopt;
        continue;
      case U'(':
        // 4.8. '(': a "regexp" token.
        if (!tokenize_regexp()) return std::nullopt;
        continue;
      default:
        // 4.9. Anything else: a "char" token.
        add_token_with_default_position_and_length(TokenType::Char);
        continue;
    }
  }
  // 5. Run add a token with default length given "end", index, and index.
  add_token_with_default_length(TokenType::End, index_, index_);
  // 6. Return tokenizer's token list.
  return std::move(tokens_);
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}': case '(':
      case ')': case '[': case ']': case '|': case '/': case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  // 1-4. "[^" + the escaped delimiter code point + "]+?".
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
constexpr std::string_view kFullWildcardRegexpValue = ".*";

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::ZeroOrMore: return "*";
    case PartModifier::Optional: return "?";
    case PartModifier::OneOrMore: return "+";
    case PartModifier::None: break;
  }
  return "";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encoding_callback)
      : tokens_(std::move(tokens)),
        options_(options),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  PartListOrError run();

 private:
  const Token* try_consume_token(TokenType type);
  const Token* try_consume_modifier_token();
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token);
  bool consume_required_token(TokenType type);
  std::string consume_text();
  bool maybe_add_part_from_pending_fixed_value();
  bool add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard,
                std::string suffix, const Token* modifier_token);
  bool is_duplicate_name(std::string_view name) const;
  std::optional<std::string> encode(std::string_view value) {
    std::optional<std::string> encoded = encoding_callback_(value);
    if (!encoded) fail(std::string("\"").append(value) + "\" is not valid in this component");
    return encoded;
  }
  void fail(std::string reason) {
    if (!error_) error_ = ParseError{std::move(reason)};
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::optional<ParseError> error_;
};

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
const Token* PatternParser::try_consume_token(TokenType type) {
  // 1. Assert: parser's index is less than parser's token list size.
  if (index_ >= tokens_.size()) return nullptr;
  // 2-3. If the next token's type is not type, return null.
  const Token& next = tokens_[index_];
  if (next.type != type) return nullptr;
  // 4-5. Increment parser's index by 1 and return the token.
  ++index_;
  return &next;
}

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
const Token* PatternParser::try_consume_modifier_token() {
  if (const Token* token = try_consume_token(TokenType::OtherModifier)) return token;
  return try_consume_token(TokenType::Asterisk);
}

// https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
const Token* PatternParser::try_consume_regexp_or_wildcard_token(const Token* name_token) {
  const Token* token = try_consume_token(TokenType::Regexp);
  if (name_token == nullptr && token == nullptr) token = try_consume_token(TokenType::Asterisk);
  return token;
}

// https://urlpattern.spec.whatwg.org/#consume-a-required-token
bool PatternParser::consume_required_token(TokenType type) {
  if (try_consume_token(type) != nullptr) return true;
  const bool in_range = index_ < tokens_.size();
  const std::string at = std::to_string(in_range ? tokens_[index_].index : 0);
  const std::string found = in_range ? tokens_[index_].value : std::string();
  fail(type == TokenType::End ? "unexpected \"" + found + "\" at position " + at
                              : "missing '}' at position " + at);
  return false;
}

// https://urlpattern.spec.whatwg.org/#consume-text
std::string PatternParser::consume_text() {
  std::string result;
  while (true) {
    const Token* token = try_consume_token(TokenType::Char);
    if (token == nullptr) token = try_consume_token(TokenType::EscapedChar);
    if (token == nullptr) break;
    result += token->value;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
bool PatternParser::maybe_add_part_from_pending_fixed_value() {
  // 1. If parser's pending fixed value is the empty string, then return.
  if (pending_fixed_value_.empty()) return true;
  // 2. Let encoded value be the result of running the encoding callback on it.
  std::optional<std::string> encoded_value = encode(pending_fixed_value_);
  if (!encoded_value) return false;
  // 3. Set parser's pending fixed value to the empty string.
  pending_fixed_value_.clear();
  // 4-5. Append a "fixed-text" part with the encoded value and modifier "none".
  parts_.push_back(Part{PartType::FixedText, std::move(*encoded_value), PartModifier::None,
                        {}, {}, {}});
  return true;
}

// https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
bool PatternParser::is_duplicate_name(std::string_view name) const {
  for (const Part& part : parts_) {
    if (part.name == name) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#add-a-part
bool PatternParser::add_part(std::string prefix, const Token* name_token,
                             const Token* regexp_or_wildcard, std::string suffix,
                             const Token* modifier_token) {
  // 1-2. Let modifier be the modifier the modifier token spells, or "none".
  PartModifier modifier = PartModifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") modifier = PartModifier::Optional;
    else if (modifier_token->value == "*") modifier = PartModifier::ZeroOrMore;
    else if (modifier_token->value == "+") modifier = PartModifier::OneOrMore;
  }
  // 3. A "{foo}" grouping without modifier joins the pending fixed value.
  if (name_token == nullptr && regexp_or_wildcard == nullptr &&
      modifier == PartModifier::None) {
    pending_fixed_value_ += prefix;
    return true;
  }
  // 4. Run maybe add a part from the pending fixed value given parser.
  if (!maybe_add_part_from_pending_fixed_value()) return false;
  // 5. A "{foo}?" grouping becomes a fixed-text part with its modifier.
  if (name_token == nullptr && regexp_or_wildcard == nullptr) {
    // 5.1. Assert: suffix is the empty string.
    // 5.2. If prefix is the empty string, then return.
    if (prefix.empty()) return true;
    // 5.3-5.5. Append a "fixed-text" part with the encoded prefix and modifier.
    std::optional<std::string> encoded_value = encode(prefix);
    if (!encoded_value) return false;
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded_value), modifier, {}, {}, {}});
    return true;
  }
  // 6-9. Let regexp value be the segment wildcard regexp, the full wildcard regexp value or
  //      the regexp token's value.
  std::string regexp_value;
  if (regexp_or_wildcard == nullptr) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
    regexp_value = kFullWildcardRegexpValue;
  } else {
    regexp_value = regexp_or_wildcard->value;
  }
  // 10-12. A regexp equal to a wildcard's is that wildcard.
  PartType type = PartType::Regexp;
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::SegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  // 13-15. Let name be the name token's value, or the next numeric name.
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard != nullptr) {
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // 16. If the result of running is a duplicate name given parser and name is true, then
  //     throw a TypeError.
  if (is_duplicate_name(name)) {
    fail("duplicate group name \"" + name + "\"");
    return false;
  }
  // 17-18. Encode the prefix and the suffix.
  std::optional<std::string> encoded_prefix = encode(prefix);
  if (!encoded_prefix) return false;
  std::optional<std::string> encoded_suffix = encode(suffix);
  if (!encoded_suffix) return false;
  // 19-20. Append the part.
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                        std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return true;
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string, step 3 onwards.
PartListOrError PatternParser::run() {
  // 3. While parser's index is less than parser's token list's size:
  while (index_ < tokens_.size() && !error_) {
    // 3.1-3.3. Look for <prefix char><name><regexp or wildcard>.
    const Token* char_token = try_consume_token(TokenType::Char);
    const Token* name_token = try_consume_token(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard_token(name_token);
    // 3.4. If there is a matching group, add the part at once.
    if (name_token != nullptr || regexp_or_wildcard != nullptr) {
      std::string prefix = char_token != nullptr ? char_token->value : std::string();
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (!maybe_add_part_from_pending_fixed_value()) break;
      const Token* modifier_token = try_consume_modifier_token();
      if (!add_part(std::move(prefix), name_token, regexp_or_wildcard, {}, modifier_token)) {
        break;
      }
      continue;
    }
    // 3.5-3.7. Without a matching group, buffer fixed text.
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_consume_token(TokenType::EscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // 3.8-3.9. Look for <open><char prefix><name><regexp><char suffix><close><modifier>.
    if (try_consume_token(TokenType::Open) != nullptr) {
      std::string prefix = consume_text();
      name_token = try_consume_token(TokenType::Name);
      regexp_or_wildcard = try_consume_regexp_or_wildcard_token(name_token);
      std::string suffix = consume_text();
      if (!consume_required_token(TokenType::Close)) break;
      const Token* modifier_token = try_consume_modifier_token();
      if (!add_part(std::move(prefix), name_token, regexp_or_wildcard, std::move(suffix),
                    modifier_token)) {
        break;
      }
      continue;
    }
    // 3.10. Run maybe add a part from the pending fixed value given parser.
    if (!maybe_add_part_from_pending_fixed_value()) break;
    // 3.11. Run consume a required token given parser and "end".
    if (!consume_required_token(TokenType::End)) break;
  }
  // 4. Return parser's part list.
  PartListOrError result;
  result.error = error_;
  if (!error_) result.parts = std::move(parts_);
  return result;
}

} // namespace

std::u32string to_code_points(std::string_view utf8) {
  std::u32string result;
  result.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = int32_t(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    result += char32_t(c);
  }
  return result;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string result;
  result.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    uint8_t buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, UChar32(c));
    result.append(reinterpret_cast<const char*>(buffer), std::size_t(length));
  }
  return result;
}

std::optional<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first) {
  // ECMAScript's IdentifierStart is ID_Start, '$' and '_'; IdentifierPart is ID_Continue,
  // '$', U+200C and U+200D.
  if (code_point == U'$') return true;
  if (first) {
    return code_point == U'_' || u_hasBinaryProperty(UChar32(code_point), UCHAR_ID_START);
  }
  return code_point == 0x200C || code_point == 0x200D ||
         u_hasBinaryProperty(UChar32(code_point), UCHAR_ID_CONTINUE);
}

PatternOptions default_options() { return PatternOptions{"", "", false}; }
PatternOptions hostname_options() { return PatternOptions{".", "", false}; }
PatternOptions pathname_options() { return PatternOptions{"/", "/", false}; }

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
PartListOrError parse_pattern_string(std::string_view input, const PatternOptions& options,
                                     const EncodingCallback& encoding_callback) {
  // 1-2. A new pattern parser with the strict token list of input.
  std::optional<std::vector<Token>> tokens =
      tokenize(to_code_points(input), TokenizePolicy::Strict);
  if (!tokens) {
    PartListOrError result;
    result.error = ParseError{std::string("\"").append(input) + "\" is not a well-formed pattern"};
    return result;
  }
  return PatternParser(std::move(*tokens), options, encoding_callback).run();
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                        const PatternOptions& options) {
  // 1. Let result be "^". 2. Let name list be a new list.
  RegexAndNames out;
  std::string& result = out.regular_expression;
  result = "^";
  // 3. For each part of part list:
  for (const Part& part : parts) {
    // 3.1. A "fixed-text" part.
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        // 3.1.1. Without a modifier: the escaped value.
        result += escape_regexp_string(part.value);
      } else {
        // 3.1.2. Otherwise: "(?:" value ")" modifier.
        result += "(?:";
        result += escape_regexp_string(part.value);
        result += ")";
        result += modifier_to_string(part.modifier);
      }
      continue;
    }
    // 3.2-3.3. Append part's name to name list.
    out.names.push_back(part.name);
    // 3.4-3.6. Let regexp value be the part's value, or the wildcard it stands for.
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    // 3.7. Without prefix and suffix: "(" regexp ")" modifier, or for a repeating modifier
    //      "((?:" regexp ")" modifier ")".
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
        result += "(" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
        result += ")";
      }
      continue;
    }
    // 3.8. Non-repeating with prefix or suffix: "(?:" prefix "(" regexp ")" suffix ")"
    //      modifier.
    if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // 3.9-3.22. Repeating with prefix or suffix:
    //   "(?:" prefix "((?:" regexp ")(?:" suffix prefix "(?:" regexp "))*)" suffix ")" and
    //   "?" for zero-or-more.
    result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value + ")(?:" +
              escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) + "(?:" +
              regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  // 4. Append "$" to the end of result. 5. Return (result, name list).
  result += "$";
  return out;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const PatternOptions& options) {
  // 1. Let result be the empty string.
  std::string result;
  // 2-3. For each index of part list:
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // 3.1-3.3. Let part, previous part and next part be the parts around index.
    const Part& part = parts[index];
    const Part* previous_part = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next_part = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    // 3.4. A "fixed-text" part: its escaped value, in braces with its modifier if any.
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result.append("{").append(escape_pattern_string(part.value)).append("}");
      result += modifier_to_string(part.modifier);
      continue;
    }
    // 3.5. Let custom name be true if part's name[0] is not an ASCII digit.
    const bool custom_name = !part.name.empty() && !is_ascii_digit_char(part.name[0]);
    // 3.6. Let needs grouping be true if part has a suffix, or a prefix that is not the
    //      prefix code point.
    bool needs_grouping = !part.suffix.empty() ||
                          (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // 3.7. A plain named segment wildcard followed by a part without prefix or suffix needs
    //      grouping when the next part could read as part of its name.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next_part != nullptr &&
        next_part->prefix.empty() && next_part->suffix.empty()) {
      if (next_part->type == PartType::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit_char(next_part->name[0]);
      }
    }
    // 3.8. A part without prefix after fixed text ending in the prefix code point needs
    //      grouping.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::FixedText && !options.prefix_code_point.empty() &&
        last_code_point(previous_part->value) == first_code_point(options.prefix_code_point)) {
      needs_grouping = true;
    }
    // 3.9. Assert: part's name is not the empty string or null.
    // 3.10. If needs grouping is true, then append "{".
    if (needs_grouping) result += "{";
    // 3.11. Append the escaped prefix.
    result += escape_pattern_string(part.prefix);
    // 3.12. If custom name is true: append ":" and the name.
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      // 3.13. A "regexp" part: "(" value ")".
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // 3.14. An unnamed segment wildcard: "(" the segment wildcard regexp ")".
      result.append("(").append(generate_segment_wildcard_regexp(options)).append(")");
    } else if (part.type == PartType::FullWildcard) {
      // 3.15. A full wildcard: "*" where unambiguous, else "(.*)".
      if (!custom_name &&
          (previous_part == nullptr || previous_part->type == PartType::FixedText ||
           previous_part->modifier != PartModifier::None || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // 3.16. A named segment wildcard whose suffix starts with a name code point gets a '\'.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    // 3.17. Append the escaped suffix.
    result += escape_pattern_string(part.suffix);
    // 3.18. If needs grouping is true, then append "}".
    if (needs_grouping) result += "}";
    // 3.19. Append the modifier.
    result += modifier_to_string(part.modifier);
  }
  // 4. Return result.
  return result;
}

} // namespace url::detail
