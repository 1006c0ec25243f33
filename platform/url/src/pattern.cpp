// URL patterns: creation from a dictionary or a constructor string, and matching.
// https://urlpattern.spec.whatwg.org/#url-pattern-struct
#include "url/pattern.h"

#include <array>

#include "canon.h"
#include "component.h"
#include "pattern_syntax.h"
#include "scheme.h"

namespace url {
namespace detail {

struct CompiledPattern {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

enum class InitType { Pattern, Url };

// Where a step throws, the reason; steps that cannot fail leave it empty.
using Text = std::optional<std::string>;

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // 1. Assert: input is not null.
  // 2. If type is not "pattern" return input.
  if (type != InitType::Pattern) return std::string(input);
  // 3. Return the result of escaping a pattern string given input.
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  // 1. If input is the empty string, then return false.
  if (input.empty()) return false;
  // 2. If input[0] is '/', then return true.
  if (input[0] == '/') return true;
  // 3. If type is "url", then return false.
  if (type == InitType::Url) return false;
  // 4. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 5-6. "\/" and "{/" start an absolute pathname pattern.
  if ((input[0] == '\\' || input[0] == '{') && input[1] == '/') return true;
  // 7. Return false.
  return false;
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Text process_protocol_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be value with a single trailing ':' removed, if any.
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::Pattern) return std::string(value);
  // 3. Return the result of running canonicalize a protocol given strippedValue.
  return canonicalize_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init and
// https://urlpattern.spec.whatwg.org/#process-password-for-init
Text process_userinfo_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_username(value);
}

// https://urlpattern.spec.whatwg.org/#process-hostname-for-init
Text process_hostname_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_hostname(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Text process_port_for_init(std::string_view port, std::string_view protocol, InitType type) {
  if (type == InitType::Pattern) return std::string(port);
  return canonicalize_port(port, protocol);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Text process_pathname_for_init(std::string_view pathname, std::string_view protocol,
                               InitType type) {
  // 1. If type is "pattern" then return pathnameValue.
  if (type == InitType::Pattern) return std::string(pathname);
  // 2. If protocolValue is a special scheme or the empty string, then return the result of
  //    running canonicalize a pathname given pathnameValue.
  if (protocol.empty() || is_special(classify_scheme(protocol))) {
    return canonicalize_pathname(pathname);
  }
  // 3. Return the result of running canonicalize an opaque pathname given pathnameValue.
  return canonicalize_opaque_pathname(pathname);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
Text process_search_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be value with a single leading '?' removed, if any.
  if (!value.empty() && value.front() == '?') value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_search(value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
Text process_hash_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be value with a single leading '#' removed, if any.
  if (!value.empty() && value.front() == '#') value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_hash(value);
}

struct ProcessedInit {
  std::optional<URLPatternInit> init;
  std::string error;
};

ProcessedInit fail(std::string reason) { return ProcessedInit{std::nullopt, std::move(reason)}; }

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit. `result` holds the protocol
// to hash values the caller passes (null or a string); base_url is ignored there.
ProcessedInit process_init(const URLPatternInit& init, InitType type, URLPatternInit result) {
  // 1-9. Let result be a new URLPatternInit holding the given component values.
  result.base_url.reset();
  // 10. Let baseURL be null.
  std::optional<URL> base_url;
  // 11. If init["baseURL"] exists:
  if (init.base_url) {
    // 11.1. Set baseURL to the result of running the basic URL parser on init["baseURL"].
    base_url = parse(*init.base_url);
    // 11.2. If baseURL is failure, then throw a TypeError.
    if (!base_url) return fail("the base URL \"" + *init.base_url + "\" does not parse");
    const URL& base = *base_url;
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    // 11.3. Without a protocol, the base URL's scheme.
    if (!has_protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // 11.4. For a URL without protocol, hostname, port and username: the base's username.
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    // 11.5. The same for the password, also without a username and password.
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    // 11.6. Without protocol and hostname: the base's host, serialised ("" when null).
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base.hostname(), type);
    }
    // 11.7. Without protocol, hostname and port: the base's port ("" when null).
    if (!has_protocol && !has_hostname && !has_port) result.port = std::string(base.port());
    const bool has_pathname = init.pathname.has_value();
    // 11.8. Without protocol, hostname, port and pathname: the base's path.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    // 11.9. Without those and search: the base's query ("" when null).
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !init.search) {
      result.search = process_base_url_string(base.query().value_or(""), type);
    }
    // 11.10. Without those and hash: the base's fragment ("" when null).
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base.fragment().value_or(""), type);
    }
  }
  auto apply = [](std::optional<std::string>& field, Text value) {
    if (!value) return false;
    field = std::move(*value);
    return true;
  };
  // 12-15. Process each given protocol, username, password and hostname.
  if (init.protocol && !apply(result.protocol, process_protocol_for_init(*init.protocol, type))) {
    return fail("invalid protocol \"" + *init.protocol + "\"");
  }
  if (init.username && !apply(result.username, process_userinfo_for_init(*init.username, type))) {
    return fail("invalid username \"" + *init.username + "\"");
  }
  if (init.password && !apply(result.password, process_userinfo_for_init(*init.password, type))) {
    return fail("invalid password \"" + *init.password + "\"");
  }
  if (init.hostname && !apply(result.hostname, process_hostname_for_init(*init.hostname, type))) {
    return fail("invalid hostname \"" + *init.hostname + "\"");
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists; otherwise "".
  const std::string result_protocol = result.protocol.value_or("");
  // 17. Process the port against that protocol.
  if (init.port &&
      !apply(result.port, process_port_for_init(*init.port, result_protocol, type))) {
    return fail("invalid port \"" + *init.port + "\"");
  }
  // 18. If init["pathname"] exists:
  if (init.pathname) {
    // 18.1. Set result["pathname"] to init["pathname"].
    std::string pathname = *init.pathname;
    // 18.2. A relative pathname resolves against a base URL whose path is not opaque.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // 18.3. Set result["pathname"] to the result of process pathname for init.
    if (!apply(result.pathname, process_pathname_for_init(pathname, result_protocol, type))) {
      return fail("invalid pathname \"" + *init.pathname + "\"");
    }
  }
  // 19-20. Process the search and the hash.
  if (init.search && !apply(result.search, process_search_for_init(*init.search, type))) {
    return fail("invalid search \"" + *init.search + "\"");
  }
  if (init.hash && !apply(result.hash, process_hash_for_init(*init.hash, type))) {
    return fail("invalid hash \"" + *init.hash + "\"");
  }
  // 21. Return result.
  return ProcessedInit{std::move(result), {}};
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // 1. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 3-5. "[", "{[" and "\[" start an IPv6 address pattern.
  if (input[0] == '[') return true;
  if ((input[0] == '{' || input[0] == '\\') && input[1] == '[') return true;
  // 6. Return false.
  return false;
}

// The eight component values a URL or a processed dictionary gives for matching, as views
// of the URL or the dictionary, which outlive the match.
using MatchInput = std::array<std::string_view, 8>;

MatchInput from_url(const URL& url) {
  return {url.scheme(),   url.username(), url.password(),
          url.hostname(), url.port(),     url.pathname(),
          url.query().value_or(""), url.fragment().value_or("")};
}

std::optional<URLPatternInit> process_match_init(const URLPatternInit& init) {
  // match, step 11.2: process the dictionary as a URL, with every component defaulting to
  // the empty string; a failure there means no match.
  const std::string empty;
  ProcessedInit processed =
      process_init(init, InitType::Url,
                   URLPatternInit{empty, empty, empty, empty, empty, empty, empty, empty, {}});
  return std::move(processed.init);
}

// The components of a processed dictionary, every one of them present.
MatchInput from_init(const URLPatternInit& r) {
  return {*r.protocol, *r.username, *r.password, *r.hostname,
          *r.port,     *r.pathname, *r.search,   *r.hash};
}

std::array<const Component*, 8> components_of(const CompiledPattern& p) {
  return {&p.protocol, &p.username, &p.password, &p.hostname,
          &p.port,     &p.pathname, &p.search,   &p.hash};
}

bool matches_all(const CompiledPattern& pattern, const MatchInput& in) {
  const auto components = components_of(pattern);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!components[i]->matches(in[i])) return false;
  }
  return true;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, from step 13 on.
std::optional<URLPatternResult> exec_all(const CompiledPattern& pattern, const MatchInput& in,
                                         std::vector<URLPatternInput> inputs) {
  URLPatternResult result;
  result.inputs = std::move(inputs);
  std::array<URLPatternComponentResult*, 8> outputs = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  const auto components = components_of(pattern);
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::optional<std::vector<std::optional<std::string>>> groups =
        components[i]->exec(in[i]);
    if (!groups) return std::nullopt;
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
    URLPatternComponentResult& out = *outputs[i];
    out.input = std::string(in[i]);
    const std::vector<std::string>& names = components[i]->group_name_list;
    for (std::size_t index = 0; index < groups->size(); ++index) {
      std::string name = index < names.size() ? names[index] : std::to_string(index);
      out.groups.emplace_back(std::move(name), std::move((*groups)[index]));
    }
  }
  return result;
}

} // namespace
} // namespace detail

URLPattern::URLPattern(std::shared_ptr<const detail::CompiledPattern> compiled)
    : compiled_(std::move(compiled)) {}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
base::Result<URLPattern, PatternError> URLPattern::create(const URLPatternInit& init,
                                                          URLPatternOptions options) {
  using namespace detail;
  // 4. Let processedInit be the result of process a URLPatternInit given init, "pattern",
  //    and null for every component.
  ProcessedInit processed = process_init(init, InitType::Pattern, URLPatternInit{});
  if (!processed.init) return base::Failure{PatternError{processed.error}};
  URLPatternInit& p = *processed.init;
  // 5. Every component that is not there is "*".
  for (std::optional<std::string>* field : {&p.protocol, &p.username, &p.password, &p.hostname,
                                            &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*field) *field = "*";
  }
  // 6. A special scheme's default port, written in decimal, is the empty port.
  const Scheme scheme = classify_scheme(*p.protocol);
  if (is_special(scheme) && *p.port == std::to_string(default_port(scheme))) p.port = "";

  std::string error;
  auto compile = [&error](std::string_view name, const std::string& input,
                          const EncodingCallback& callback,
                          const PatternOptions& component_options) -> std::optional<Component> {
    if (!error.empty()) return std::nullopt;
    ComponentOrError compiled = compile_component(input, callback, component_options);
    if (!compiled.component) error = std::string(name) + ": " + compiled.error;
    return std::move(compiled.component);
  };
  auto port_callback = [](std::string_view value) { return canonicalize_port(value); };
  // 8-13. Compile protocol, username, password, hostname and port with the default or
  //       hostname options.
  std::optional<Component> protocol =
      compile("protocol", *p.protocol, canonicalize_protocol, default_options());
  std::optional<Component> username =
      compile("username", *p.username, canonicalize_username, default_options());
  std::optional<Component> password =
      compile("password", *p.password, canonicalize_password, default_options());
  std::optional<Component> hostname =
      hostname_pattern_is_ipv6_address(*p.hostname)
          ? compile("hostname", *p.hostname, canonicalize_ipv6_hostname, hostname_options())
          : compile("hostname", *p.hostname, canonicalize_hostname, hostname_options());
  std::optional<Component> port = compile("port", *p.port, port_callback, default_options());
  if (!error.empty()) return base::Failure{PatternError{error}};
  // 14. Let compileOptions be the default options with ignore case set as asked.
  PatternOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // 15-16. The pathname is a path pattern when the protocol can match a special scheme,
  //        otherwise an opaque path pattern.
  std::optional<Component> pathname;
  if (protocol_component_matches_special_scheme(*protocol)) {
    PatternOptions path_compile_options = pathname_options();
    path_compile_options.ignore_case = options.ignore_case;
    pathname = compile("pathname", *p.pathname, canonicalize_pathname, path_compile_options);
  } else {
    pathname = compile("pathname", *p.pathname, canonicalize_opaque_pathname, compile_options);
  }
  // 17-18. Compile search and hash.
  std::optional<Component> search = compile("search", *p.search, canonicalize_search, compile_options);
  std::optional<Component> hash = compile("hash", *p.hash, canonicalize_hash, compile_options);
  if (!error.empty()) return base::Failure{PatternError{error}};
  // 19. Return urlPattern.
  return URLPattern(std::make_shared<const CompiledPattern>(
      CompiledPattern{std::move(*protocol), std::move(*username), std::move(*password),
                      std::move(*hostname), std::move(*port), std::move(*pathname),
                      std::move(*search), std::move(*hash)}));
}

base::Result<URLPattern, PatternError> URLPattern::create(
    std::string_view constructor_string, std::optional<std::string_view> base_url,
    URLPatternOptions options) {
  // create, step 2: a string input.
  // 2.1. Set init to the result of running parse a constructor string given input.
  URLPatternInit init = TRY(parse_constructor_string(constructor_string));
  // 2.2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
  if (!base_url && !init.protocol) {
    return base::Failure{PatternError{"a relative pattern needs a base URL"}};
  }
  // 2.3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init.base_url = std::string(*base_url);
  return create(init, options);
}

bool URLPattern::test(const URL& input) const {
  return detail::matches_all(*compiled_, detail::from_url(input));
}

bool URLPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  // match, step 12.2: parse the base, then the input against it; a failure is no match.
  std::optional<URL> base;
  if (base_url) {
    base = parse(*base_url);
    if (!base) return false;
  }
  std::optional<URL> url = parse(input, base ? &*base : nullptr);
  return url && test(*url);
}

bool URLPattern::test(const URLPatternInit& input) const {
  std::optional<URLPatternInit> processed = detail::process_match_init(input);
  return processed && detail::matches_all(*compiled_, detail::from_init(*processed));
}

std::optional<URLPatternResult> URLPattern::exec(const URL& input) const {
  return detail::exec_all(*compiled_, detail::from_url(input),
                          {URLPatternInput(std::string(input.href()))});
}

std::optional<URLPatternResult> URLPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  std::vector<URLPatternInput> inputs{URLPatternInput(std::string(input))};
  std::optional<URL> base;
  if (base_url) {
    base = parse(*base_url);
    if (!base) return std::nullopt;
    inputs.emplace_back(std::string(*base_url));
  }
  std::optional<URL> url = parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return detail::exec_all(*compiled_, detail::from_url(*url), std::move(inputs));
}

std::optional<URLPatternResult> URLPattern::exec(const URLPatternInit& input) const {
  std::optional<URLPatternInit> processed = detail::process_match_init(input);
  if (!processed) return std::nullopt;
  return detail::exec_all(*compiled_, detail::from_init(*processed), {URLPatternInput(input)});
}

const std::string& URLPattern::protocol() const { return compiled_->protocol.pattern_string; }
const std::string& URLPattern::username() const { return compiled_->username.pattern_string; }
const std::string& URLPattern::password() const { return compiled_->password.pattern_string; }
const std::string& URLPattern::hostname() const { return compiled_->hostname.pattern_string; }
const std::string& URLPattern::port() const { return compiled_->port.pattern_string; }
const std::string& URLPattern::pathname() const { return compiled_->pathname.pattern_string; }
const std::string& URLPattern::search() const { return compiled_->search.pattern_string; }
const std::string& URLPattern::hash() const { return compiled_->hash.pattern_string; }

bool URLPattern::has_regexp_groups() const {
  for (const detail::Component* component : detail::components_of(*compiled_)) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

} // namespace url
