#pragma once
// URL patterns as the WHATWG URL Pattern Standard defines them.
// https://urlpattern.spec.whatwg.org/
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace url {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit; an absent member is nullopt.
struct URLPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const URLPatternInit&) const = default;
};

// Where the standard throws a TypeError: the reason, in words.
struct PatternError {
  std::string reason;
};
inline std::string operator+(std::string text, const PatternError& error) {
  return std::move(text) + error.reason;
}

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct URLPatternOptions {
  bool ignore_case = false;
};

using URLPatternInput = std::variant<std::string, URLPatternInit>;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct URLPatternComponentResult {
  std::string input;
  // Group name and value in pattern order; nullopt for a group that took no part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct URLPatternResult {
  std::vector<URLPatternInput> inputs;
  URLPatternComponentResult protocol;
  URLPatternComponentResult username;
  URLPatternComponentResult password;
  URLPatternComponentResult hostname;
  URLPatternComponentResult port;
  URLPatternComponentResult pathname;
  URLPatternComponentResult search;
  URLPatternComponentResult hash;
};

// The constructor-string parser: gives the components the string sets.
// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
[[nodiscard]] base::Result<URLPatternInit, PatternError> parse_constructor_string(
    std::string_view input);

namespace detail {
struct CompiledPattern;
}

// A compiled URL pattern. Copies share the compiled, immutable state, so a pattern may be
// copied freely and used from several threads at once.
class URLPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create from a dictionary.
  [[nodiscard]] static base::Result<URLPattern, PatternError> create(
      const URLPatternInit& init, URLPatternOptions options = {});
  // The same from a constructor string, relative to base_url when given.
  [[nodiscard]] static base::Result<URLPattern, PatternError> create(
      std::string_view constructor_string, std::optional<std::string_view> base_url = {},
      URLPatternOptions options = {});

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
  bool test(const URL& input) const;
  bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
  bool test(const URLPatternInit& input) const;

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec; nullopt when it does not match.
  std::optional<URLPatternResult> exec(const URL& input) const;
  std::optional<URLPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = {}) const;
  std::optional<URLPatternResult> exec(const URLPatternInit& input) const;

  // The normalised component pattern strings.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-hasregexpgroups
  bool has_regexp_groups() const;

 private:
  explicit URLPattern(std::shared_ptr<const detail::CompiledPattern> compiled);
  std::shared_ptr<const detail::CompiledPattern> compiled_;
};

} // namespace url
