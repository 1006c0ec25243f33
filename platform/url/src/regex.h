#pragma once
// The regular expressions of URL pattern components, on ICU's regex engine.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::detail {

struct RegexProgram;

class Regex {
 public:
  // Compiles an expression written in the ECMAScript syntax that URL patterns generate
  // (with the "v" flag; "i" too when ignore_case). nullopt, with a reason, when it does not
  // compile.
  [[nodiscard]] static std::optional<Regex> compile(std::string_view expression,
                                                    bool ignore_case, std::string& error);

  // Matches the whole input. Gives the capture groups 1..n (nullopt for a group that took no
  // part), or nullopt when it does not match. A match that runs too long (nested repetition
  // can take exponential time) is given up and counts as no match.
  [[nodiscard]] std::optional<std::vector<std::optional<std::string>>> exec(
      std::string_view input) const;
  [[nodiscard]] bool matches(std::string_view input) const;

 private:
  explicit Regex(std::shared_ptr<const RegexProgram> program);
  std::shared_ptr<const RegexProgram> program_;
};

// Rewrites an ECMAScript expression (with the "v" flag) into ICU's syntax: the forms ICU
// reads differently ("[^]", "[]", \d \w \s and their negations, \v, \u{...}) become their
// ICU spelling, and escapes that the "v" flag forbids (such as "\m") fail with nullopt.
std::optional<std::string> to_icu_syntax(std::string_view expression);

} // namespace url::detail
