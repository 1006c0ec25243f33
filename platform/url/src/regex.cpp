#include "regex.h"

#include <atomic>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace url::detail {

namespace {

// Nested repetition ("**" gives "((?:.*)*)") can make a backtracking match take exponential
// time. A match that runs past this many engine steps (ICU's unit, of the order of a
// millisecond each) stops and counts as no match.
constexpr int32_t kMatchStepLimit = 200;

std::unique_ptr<icu::RegexMatcher> bounded_matcher(const icu::RegexPattern& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  if (U_FAILURE(status) || !matcher) return nullptr;
  matcher->setTimeLimit(kMatchStepLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// The input as UTF-16 in `text`, reusing its buffer; ill-formed bytes become U+FFFD, as
// UnicodeString::fromUTF8 makes them.
bool set_utf8(icu::UnicodeString& text, std::string_view input) {
  const auto length = static_cast<int32_t>(input.size());
  char16_t* buffer = text.getBuffer(length + 1);
  if (buffer == nullptr) return false;
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer, text.getCapacity(), &written, input.data(), length, 0xFFFD,
                       nullptr, &status);
  text.releaseBuffer(U_SUCCESS(status) ? written : 0);
  return U_SUCCESS(status);
}

} // namespace

// The compiled pattern and one matcher with its input buffer, kept for the next match:
// building a matcher costs more than most matches. Matching runs on one thread (the access
// check runs on the GUI thread), so the kept matcher is almost always free; a caller that
// finds it taken, from another thread, matches with a matcher of its own.
struct RegexProgram {
  std::unique_ptr<icu::RegexPattern> pattern;
  mutable std::atomic<bool> kept_in_use{false};
  mutable std::unique_ptr<icu::RegexMatcher> kept_matcher;
  mutable icu::UnicodeString kept_text;
};

namespace {

// A matcher reset to one input: the program's kept one when it is free, else a new one.
class MatcherLease {
 public:
  MatcherLease(const RegexProgram& program, std::string_view input) {
    if (!program.kept_in_use.exchange(true, std::memory_order_acquire)) {
      kept_ = &program;
      if (!program.kept_matcher) program.kept_matcher = bounded_matcher(*program.pattern);
      matcher_ = program.kept_matcher.get();
      text_ = &program.kept_text;
    } else {
      own_matcher_ = bounded_matcher(*program.pattern);
      matcher_ = own_matcher_.get();
      text_ = &own_text_;
    }
    if (matcher_ == nullptr || !set_utf8(*text_, input)) {
      matcher_ = nullptr;
      return;
    }
    matcher_->reset(*text_);
  }
  ~MatcherLease() {
    if (kept_ != nullptr) kept_->kept_in_use.store(false, std::memory_order_release);
  }
  MatcherLease(const MatcherLease&) = delete;
  MatcherLease& operator=(const MatcherLease&) = delete;

  // nullptr when no matcher could be made.
  icu::RegexMatcher* get() const { return matcher_; }

 private:
  const RegexProgram* kept_ = nullptr;
  std::unique_ptr<icu::RegexMatcher> own_matcher_;
  icu::UnicodeString own_text_;
  icu::RegexMatcher* matcher_ = nullptr;
  icu::UnicodeString* text_ = nullptr;
};

} // namespace

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// ECMAScript's \s: WhiteSpace and LineTerminator.
constexpr std::string_view kWhiteSpace =
    "\\t\\n\\x{0B}\\f\\r\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}";

// One escape at expression[i] == '\\'. Appends its ICU form and gives the length it took, or
// 0 when the "v" flag does not allow it.
std::size_t translate_escape(std::string_view expression, std::size_t i, bool in_class,
                             std::string& out) {
  if (i + 1 >= expression.size()) return 0;
  const char c = expression[i + 1];
  switch (c) {
    case 'd': out += "[0-9]"; return 2;
    case 'D': out += "[^0-9]"; return 2;
    case 'w': out += "[a-zA-Z0-9_]"; return 2;
    case 'W': out += "[^a-zA-Z0-9_]"; return 2;
    case 's': out += "[" + std::string(kWhiteSpace) + "]"; return 2;
    case 'S': out += "[^" + std::string(kWhiteSpace) + "]"; return 2;
    case 'v': out += "\\x{0B}"; return 2;
    case 'b':
      out += in_class ? "\\x{08}" : "\\b";
      return 2;
    case 'B':
      if (in_class) return 0;
      out += "\\B";
      return 2;
    case 'f': case 'n': case 'r': case 't':
      out.append(expression.substr(i, 2));
      return 2;
    case 'c':
      if (i + 2 < expression.size() && ((expression[i + 2] | 0x20) >= 'a' &&
                                        (expression[i + 2] | 0x20) <= 'z')) {
        out.append(expression.substr(i, 3));
        return 3;
      }
      return 0;
    case '0':
      if (i + 2 < expression.size() && expression[i + 2] >= '0' && expression[i + 2] <= '9') {
        return 0;
      }
      out += "\\x{0}";
      return 2;
    case 'x':
      if (i + 3 < expression.size() && is_hex(expression[i + 2]) && is_hex(expression[i + 3])) {
        out.append(expression.substr(i, 4));
        return 4;
      }
      return 0;
    case 'u': {
      if (i + 2 < expression.size() && expression[i + 2] == '{') {
        const std::size_t close = expression.find('}', i + 3);
        if (close == std::string_view::npos || close == i + 3) return 0;
        for (std::size_t j = i + 3; j < close; ++j) {
          if (!is_hex(expression[j])) return 0;
        }
        out += "\\x{";
        out.append(expression.substr(i + 3, close - i - 3));
        out += "}";
        return close - i + 1;
      }
      if (i + 5 < expression.size() && is_hex(expression[i + 2]) &&
          is_hex(expression[i + 3]) && is_hex(expression[i + 4]) && is_hex(expression[i + 5])) {
        out.append(expression.substr(i, 6));
        return 6;
      }
      return 0;
    }
    case 'p': case 'P': case 'k': {
      const char open = c == 'k' ? '<' : '{';
      const char close_char = c == 'k' ? '>' : '}';
      if (i + 2 >= expression.size() || expression[i + 2] != open) return 0;
      const std::size_t close = expression.find(close_char, i + 3);
      if (close == std::string_view::npos) return 0;
      out.append(expression.substr(i, close - i + 1));
      return close - i + 1;
    }
    default:
      break;
  }
  if (c >= '1' && c <= '9') {
    std::size_t j = i + 1;
    while (j < expression.size() && expression[j] >= '0' && expression[j] <= '9') ++j;
    out.append(expression.substr(i, j - i));
    return j - i;
  }
  // Identity escapes: syntax characters and '/', and in a class '-' and the "v" flag's
  // reserved punctuators.
  constexpr std::string_view kSyntax = "^$\\.*+?()[]{}|/";
  constexpr std::string_view kClassPunctuators = "-&!#%,:;<=>@`~";
  if (kSyntax.find(c) != std::string_view::npos ||
      (in_class && kClassPunctuators.find(c) != std::string_view::npos)) {
    out += '\\';
    out += c;
    return 2;
  }
  return 0;
}

} // namespace

std::optional<std::string> to_icu_syntax(std::string_view expression) {
  std::string result;
  result.reserve(expression.size());
  int class_depth = 0;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const char c = expression[i];
    if (c == '\\') {
      const std::size_t used = translate_escape(expression, i, class_depth > 0, result);
      if (used == 0) return std::nullopt;
      i += used - 1;
      continue;
    }
    if (class_depth == 0 && c == '[') {
      if (expression.substr(i, 3) == "[^]") {
        result += "[\\x{0}-\\x{10FFFF}]";
        i += 2;
        continue;
      }
      if (expression.substr(i, 2) == "[]") {
        result += "(?!)";
        i += 1;
        continue;
      }
    }
    // The "v" flag nests classes, as ICU's sets do.
    if (c == '[') ++class_depth;
    if (c == ']' && class_depth > 0) --class_depth;
    result += c;
  }
  return result;
}

Regex::Regex(std::shared_ptr<const RegexProgram> program) : program_(std::move(program)) {}

std::optional<Regex> Regex::compile(std::string_view expression, bool ignore_case,
                                    std::string& error) {
  const std::optional<std::string> icu_syntax = to_icu_syntax(expression);
  if (!icu_syntax) {
    error = "invalid regular expression /" + std::string(expression) + "/: invalid escape";
    return std::nullopt;
  }
  const icu::UnicodeString translated = icu::UnicodeString::fromUTF8(*icu_syntax);
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  uint32_t flags = ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
  auto program = std::make_shared<RegexProgram>();
  program->pattern.reset(icu::RegexPattern::compile(translated, flags, parse_error, status));
  if (U_FAILURE(status) || !program->pattern) {
    error = "invalid regular expression /" + std::string(expression) + "/: " +
            u_errorName(status);
    return std::nullopt;
  }
  return Regex(std::move(program));
}

std::optional<std::vector<std::optional<std::string>>> Regex::exec(
    std::string_view input) const {
  const MatcherLease lease(*program_, input);
  icu::RegexMatcher* matcher = lease.get();
  if (matcher == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  const int32_t count = matcher->groupCount();
  groups.reserve(std::size_t(count));
  for (int32_t i = 1; i <= count; ++i) {
    if (matcher->start(i, status) < 0 || U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      groups.emplace_back(std::nullopt);
      continue;
    }
    std::string value;
    matcher->group(i, status).toUTF8String(value);
    groups.emplace_back(std::move(value));
  }
  return groups;
}

bool Regex::matches(std::string_view input) const {
  const MatcherLease lease(*program_, input);
  icu::RegexMatcher* matcher = lease.get();
  if (matcher == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool matched = matcher->matches(status);
  return matched && U_SUCCESS(status);
}

} // namespace url::detail
