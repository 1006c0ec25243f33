// The constructor string parser.
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#include <cassert>

#include "canon.h"
#include "component.h"
#include "pattern_syntax.h"
#include "url/pattern.h"

namespace url {
namespace {

using detail::Token;
using detail::TokenType;

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname,
                     Search, Hash, Done };

  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  base::Result<URLPatternInit, PatternError> run();

 private:
  void change_state(State new_state, std::size_t skip);
  void rewind();
  void rewind_and_set_state(State state);
  const Token& get_safe_token(std::size_t index) const;
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const;
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const;
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_search_prefix() const;
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }
  std::string make_component_string() const;
  bool compute_protocol_matches_special_scheme_flag();
  std::optional<std::string>& result_field(State state);

  std::u32string input_;
  std::vector<Token> tokens_;
  URLPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_flag_ = false;
  State state_ = State::Init;
  std::string error_;
};

std::optional<std::string>& ConstructorStringParser::result_field(State state) {
  switch (state) {
    case State::Protocol: return result_.protocol;
    case State::Username: return result_.username;
    case State::Password: return result_.password;
    case State::Hostname: return result_.hostname;
    case State::Port: return result_.port;
    case State::Pathname: return result_.pathname;
    case State::Search: return result_.search;
    case State::Hash: return result_.hash;
    default: break;
  }
  assert(false && "state has no component");
  return result_.hash;
}

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  // 1. If state is not "init", "authority" or "done", set result[state] to the result of
  //    running make a component string given parser.
  if (state_ != State::Init && state_ != State::Authority && state_ != State::Done) {
    result_field(state_) = make_component_string();
  }
  // 2. If state is not "init" and new state is not "done":
  if (state_ != State::Init && new_state != State::Done) {
    const bool from_before_hostname = state_ == State::Protocol ||
                                      state_ == State::Authority ||
                                      state_ == State::Username || state_ == State::Password;
    const bool from_before_pathname =
        from_before_hostname || state_ == State::Hostname || state_ == State::Port;
    // 2.1. From protocol, authority, username or password to port, pathname, search or hash
    //      without a hostname: the hostname is the empty string.
    if (from_before_hostname &&
        (new_state == State::Port || new_state == State::Pathname ||
         new_state == State::Search || new_state == State::Hash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    // 2.2. From any of those, hostname or port to search or hash without a pathname: the
    //      pathname is "/" when the protocol matches a special scheme, else empty.
    if (from_before_pathname && (new_state == State::Search || new_state == State::Hash) &&
        !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_flag_ ? "/" : "";
    }
    // 2.3. From any of those or pathname to hash without a search: the search is empty.
    if ((from_before_pathname || state_ == State::Pathname) && new_state == State::Hash &&
        !result_.search) {
      result_.search = "";
    }
  }
  // 3. Set parser's state to new state.
  state_ = new_state;
  // 4. Increment parser's token index by skip.
  token_index_ += skip;
  // 5. Set parser's component start to parser's token index.
  component_start_ = token_index_;
  // 6. Set parser's token increment to 0.
  token_increment_ = 0;
}

// https://urlpattern.spec.whatwg.org/#rewind
void ConstructorStringParser::rewind() {
  token_index_ = component_start_;
  token_increment_ = 0;
}

// https://urlpattern.spec.whatwg.org/#rewind-and-set-state
void ConstructorStringParser::rewind_and_set_state(State state) {
  rewind();
  state_ = state;
}

// https://urlpattern.spec.whatwg.org/#get-a-safe-token
const Token& ConstructorStringParser::get_safe_token(std::size_t index) const {
  // 1. If index is less than parser's token list's size, then return it.
  if (index < tokens_.size()) return tokens_[index];
  // 2-6. Otherwise return the last token, which is the "end" token.
  assert(!tokens_.empty() && tokens_.back().type == TokenType::End);
  return tokens_.back();
}

// https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
bool ConstructorStringParser::is_non_special_pattern_char(std::size_t index,
                                                          std::string_view value) const {
  // 1. Let token be the result of running get a safe token given parser and index.
  const Token& token = get_safe_token(index);
  // 2. If token's value is not value, then return false.
  if (token.value != value) return false;
  // 3. A "char", "escaped-char" or "invalid-char" token is a non-special pattern char.
  return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
         token.type == TokenType::InvalidChar;
}

// https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
bool ConstructorStringParser::next_is_authority_slashes() const {
  return is_non_special_pattern_char(token_index_ + 1, "/") &&
         is_non_special_pattern_char(token_index_ + 2, "/");
}

// https://urlpattern.spec.whatwg.org/#is-a-search-prefix
bool ConstructorStringParser::is_search_prefix() const {
  // 1. A non-special '?' is a search prefix.
  if (is_non_special_pattern_char(token_index_, "?")) return true;
  // 2. If the token's value is not "?", then return false.
  if (tokens_[token_index_].value != "?") return false;
  // 3-4. At the very start, a '?' modifier is a search prefix too.
  if (token_index_ == 0) return true;
  // 5-6. After a name, regexp, close or asterisk it is a modifier instead.
  const Token& previous = get_safe_token(token_index_ - 1);
  return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
           previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
}

// https://urlpattern.spec.whatwg.org/#make-a-component-string
std::string ConstructorStringParser::make_component_string() const {
  // 1. Assert: parser's token index is less than parser's token list's size.
  assert(token_index_ < tokens_.size());
  // 2. Let token be parser's token list[parser's token index].
  const Token& token = tokens_[token_index_];
  // 3-4. Let component start input index be the index of the component start token.
  const std::size_t start = get_safe_token(component_start_).index;
  // 5. Let end index be token's index.
  const std::size_t end = token.index;
  // 6. Return the code point substring from component start input index to end index.
  if (end <= start) return std::string();
  return detail::to_utf8(std::u32string_view(input_).substr(start, end - start));
}

// https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
bool ConstructorStringParser::compute_protocol_matches_special_scheme_flag() {
  // 1. Let protocol string be the result of running make a component string given parser.
  const std::string protocol_string = make_component_string();
  // 2. Let protocol component be the result of compiling a component given protocol string,
  //    canonicalize a protocol, and default options.
  detail::ComponentOrError protocol = detail::compile_component(
      protocol_string, detail::canonicalize_protocol, detail::default_options());
  if (!protocol.component) {
    error_ = protocol.error;
    return false;
  }
  // 3. If it matches a special scheme, then set the flag to true.
  if (detail::protocol_component_matches_special_scheme(*protocol.component)) {
    protocol_matches_special_scheme_flag_ = true;
  }
  return true;
}

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string, step 2 onwards.
base::Result<URLPatternInit, PatternError> ConstructorStringParser::run() {
  // 2. While parser's token index is less than parser's token list size:
  while (token_index_ < tokens_.size()) {
    // 2.1. Set parser's token increment to 1.
    token_increment_ = 1;
    // 2.2. If the token is "end":
    if (tokens_[token_index_].type == TokenType::End) {
      if (state_ == State::Init) {
        // 2.2.1. No protocol terminator was found: this is a relative constructor string.
        rewind();
        if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else {
          change_state(State::Pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::Authority) {
        // 2.2.2. No '@' was found, so there is no username or password.
        rewind_and_set_state(State::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      // 2.2.3. Run change state given parser, "done" and 0. 2.2.4. Break.
      change_state(State::Done, 0);
      break;
    }
    // 2.3. Code points within "{ ... }" groupings are skipped.
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // 2.4. If parser's group depth is greater than 0:
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    // 2.5. Switch on parser's state and run the associated steps:
    switch (state_) {
      case State::Init:
        if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          if (!compute_protocol_matches_special_scheme_flag()) return base::Failure{PatternError{error_}};
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_flag_) {
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::Authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) change_state(State::Hash, 1);
        break;
      case State::Hash:
        break;
      case State::Done:
        assert(false && "the done state is never reached here");
        break;
    }
    // 2.6. Increment parser's token index by parser's token increment.
    token_index_ += token_increment_;
  }
  // 3. If result contains "hostname" and not "port", then set result["port"] to "".
  if (result_.hostname && !result_.port) result_.port = "";
  // 4. Return parser's result.
  return result_;
}

} // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
base::Result<URLPatternInit, PatternError> parse_constructor_string(std::string_view input) {
  // 1. Let parser be a new constructor string parser whose input is input and token list is
  //    the result of running tokenize given input and "lenient".
  std::u32string code_points = detail::to_code_points(input);
  std::optional<std::vector<Token>> tokens =
      detail::tokenize(code_points, detail::TokenizePolicy::Lenient);
  if (!tokens) return base::Failure{PatternError{"the constructor string does not tokenize"}};
  return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

} // namespace url
