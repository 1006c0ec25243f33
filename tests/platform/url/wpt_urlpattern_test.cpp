// The web-platform-tests URL Pattern data: urlpatterntestdata.json, checked the way the WPT
// harness checks it (component pattern strings, test() and exec()).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "url/pattern.h"
#include "url/url.h"
#include "wpt_data.h"

namespace {

using nlohmann::json;

// These names serve both as JSON keys and as selectors for the helpers below. A new name needs a
// branch in each helper and a row in kEarlier, whose at() throws for an unknown key.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Entries this API cannot express. A dictionary never comes with a separate base URL
// argument here: create() and test()/exec() on a URLPatternInit take no base URL, so the
// TypeError that the JavaScript overloads raise for that pairing has no C++ counterpart.
const char* const kDictionaryWithBaseArgument =
    "a dictionary passed together with a separate base URL argument";

// Keeps a missing key as nullopt and an empty string as "", a difference that matters to pattern
// creation: the first is open to defaults, the second is a value.
url::URLPatternInit to_init(const json& object) {
  url::URLPatternInit init;
  auto read = [&](const char* key, std::optional<std::string>& field) {
    // A value that is not a string is treated like a missing key.
    if (object.contains(key) && object[key].is_string()) field = object[key].get<std::string>();
  };
  read("protocol", init.protocol);
  read("username", init.username);
  read("password", init.password);
  read("hostname", init.hostname);
  read("port", init.port);
  read("pathname", init.pathname);
  read("search", init.search);
  read("hash", init.hash);
  read("baseURL", init.base_url);
  return init;
}

// Any key not named here selects the base URL, so callers must pass a known component name.
std::optional<std::string> init_field(const url::URLPatternInit& init, std::string_view key) {
  if (key == "protocol") return init.protocol;
  if (key == "username") return init.username;
  if (key == "password") return init.password;
  if (key == "hostname") return init.hostname;
  if (key == "port") return init.port;
  if (key == "pathname") return init.pathname;
  if (key == "search") return init.search;
  if (key == "hash") return init.hash;
  return init.base_url;
}

// The reference points into the given pattern and must not outlive it. An unlisted name ends up at
// the hash.
const std::string& pattern_component(const url::URLPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const url::URLPatternComponentResult& result_component(const url::URLPatternResult& r,
                                                       std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// The URL API's value of a component, separators stripped as the WPT harness does.
std::string url_component(const url::URL& u, std::string_view name) {
  // scheme() comes without the colon, which is how pattern strings spell the protocol.
  if (name == "protocol") return std::string(u.scheme());
  if (name == "hostname") return std::string(u.hostname());
  if (name == "port") return std::string(u.port());
  if (name == "pathname") return std::string(u.pathname());
  // Drops the leading "?", so "?q=1" becomes "q=1". The emptiness test comes first because there
  // is no separator to drop from an empty value.
  if (name == "search") return u.search().empty() ? "" : std::string(u.search().substr(1));
  if (name == "hash") return u.hash().empty() ? "" : std::string(u.hash().substr(1));
  // Credentials end up here. expected_component keeps them away from this function, as they are
  // not inherited from a base URL.
  return "";
}

// Answers false for anything but an array, so callers may pass the null that stands for a missing
// list.
bool contains(const json& list, std::string_view value) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const json& item) { return item.is_string() && item == value; });
}

// Builds the pattern the way the JavaScript constructor overloads would.
struct Constructed {
  // Empty exactly when not_expressible is set, so that pointer must be checked before this is
  // dereferenced.
  std::optional<base::Result<url::URLPattern, url::PatternError>> result;
  const char* not_expressible = nullptr;
};

// Chooses the overload by the number and JSON types of the arguments. A leading object means a
// dictionary, a leading string means a constructor string, and the second argument is either a
// base URL or an options object.
Constructed construct(const json& args) {
  Constructed out;
  url::URLPatternOptions options;
  auto read_options = [&](const json& value) {
    options.ignore_case = value.value("ignoreCase", false);
  };
  if (args.empty()) {
    // No arguments behave like an empty dictionary, which leaves all components as wildcards.
    out.result = url::URLPattern::create(url::URLPatternInit{});
    return out;
  }
  const json& input = args[0];
  if (input.is_object()) {
    // (input, options) or (input, baseURL, options).
    if (args.size() >= 2 && args[1].is_string()) {
      // Returned as a marker rather than a failure, so the test can count such entries and notice
      // if their number changes.
      out.not_expressible = kDictionaryWithBaseArgument;
      return out;
    }
    if (args.size() >= 2 && args[1].is_object()) read_options(args[1]);
    out.result = url::URLPattern::create(to_init(input), options);
    return out;
  }
  const std::string text = input.get<std::string>();
  if (args.size() == 1) {
    out.result = url::URLPattern::create(text);
  } else if (args[1].is_string()) {
    if (args.size() >= 3 && args[2].is_object()) read_options(args[2]);
    out.result = url::URLPattern::create(text, args[1].get<std::string>(), options);
  } else if (args.size() >= 3) {
    // (input, options, baseURL): JavaScript reads the options object as the base URL string.
    out.result = url::URLPattern::create(text, std::string("[object Object]"), options);
  } else {
    // The second of exactly two arguments, and not a string, so it must be the options object;
    // value() would throw on another type.
    read_options(args[1]);
    out.result = url::URLPattern::create(text, std::nullopt, options);
  }
  return out;
}

// The expected pattern string of a component, by the WPT harness's rules.
std::string expected_component(const json& entry, std::string_view component) {
  // The conditional yields a temporary copy, which this reference keeps alive to the end of the
  // function.
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  if (expected_obj.is_object() && expected_obj.contains(std::string(component))) {
    return expected_obj[std::string(component)].get<std::string>();
  }
  const json& pattern = entry["pattern"];
  static const std::map<std::string_view, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  std::optional<url::URL> base_url;
  // The base comes either from inside the dictionary or from a second string argument. If it does
  // not parse, base_url stays empty and the last rule applies.
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    base_url = url::parse(pattern[0]["baseURL"].get<std::string>());
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base_url = url::parse(pattern[1].get<std::string>());
  }
  // Must come before the wildcard rules, which would otherwise answer "*" for a component that has
  // to be empty.
  if (contains(entry.value("exactly_empty_components", json()), component)) return "";
  if (!pattern.empty() && pattern[0].is_object()) {
    const json& dict = pattern[0];
    const std::string key(component);
    // An empty string in the dictionary is not returned here but passes on to the rules below.
    if (dict.contains(key) && dict[key].is_string() && !dict[key].get<std::string>().empty()) {
      return dict[key].get<std::string>();
    }
    for (const std::string& earlier : kEarlier.at(component)) {
      if (dict.contains(earlier)) return "*";
    }
  }
  // Credentials are left out of inheritance, so they stay "*" even when a base URL is present.
  if (base_url && component != "username" && component != "password") {
    return url_component(*base_url, component);
  }
  return "*";
}

// Needs an entry whose expected_match is an object. The inputs given are those passed to exec(),
// used as the expected echo unless the entry states its own.
void check_exec(const json& entry, const url::URLPatternResult& result, const json& inputs) {
  const json& expected = entry["expected_match"];
  const json& expected_inputs = expected.contains("inputs") ? expected["inputs"] : inputs;
  // Fatal, because the loop uses the same index in both lists.
  ASSERT_EQ(result.inputs.size(), expected_inputs.size()) << "exec() inputs";
  for (std::size_t i = 0; i < result.inputs.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&result.inputs[i])) {
      EXPECT_EQ(*text, expected_inputs[i].get<std::string>()) << "exec() inputs[" << i << "]";
      continue;
    }
    const auto& init = std::get<url::URLPatternInit>(result.inputs[i]);
    for (const char* component : kComponents) {
      // Stays nullopt for a missing key, so exec() must echo the dictionary as it was given and
      // not fill in empty strings.
      std::optional<std::string> want;
      if (expected_inputs[i].contains(component)) want = expected_inputs[i][component];
      EXPECT_EQ(init_field(init, component), want) << "exec() inputs[" << i << "]." << component;
    }
  }
  const json empty_list = json::array();
  // value() returns a copy here, kept alive by the reference.
  const json& exactly_empty = entry.value("exactly_empty_components", empty_list);
  for (const char* component : kComponents) {
    json want = expected.contains(component) ? expected[component] : json();
    // A component that the data leaves out is expected to have matched empty input. With a "*"
    // pattern that still records one group, {"0": ""}; with an exactly empty pattern there is no
    // wildcard and so no group.
    if (want.is_null()) {
      want = {{"input", ""}, {"groups", json::object()}};
      if (!contains(exactly_empty, component)) want["groups"]["0"] = "";
    }
    const url::URLPatternComponentResult& got = result_component(result, component);
    EXPECT_EQ(got.input, want["input"].get<std::string>()) << "exec() " << component << ".input";
    // Both sides go into maps, so the order of the groups does not matter here.
    std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(),
                                                                 got.groups.end());
    std::map<std::string, std::optional<std::string>> want_groups;
    for (const auto& [name, value] : want["groups"].items()) {
      // JSON null marks a group that took no part in the match, which is different from one that
      // matched an empty string.
      want_groups[name] = value.is_null() ? std::nullopt
                                          : std::optional<std::string>(value.get<std::string>());
    }
    EXPECT_EQ(got_groups, want_groups) << "exec() " << component << ".groups";
  }
}

TEST(WptUrlPattern, UrlPatternTestData) {
  const std::optional<json> data = url_test::load_wpt("urlpatterntestdata.json");
  ASSERT_TRUE(data.has_value()) << "cannot read " << url_test::wpt_path("urlpatterntestdata.json");
  int checked = 0;
  int not_expressible = 0;
  // Each entry goes through up to three stages: construction, comparison of the component
  // patterns, then test() and exec() on the inputs. It adds to exactly one of the two counters, at
  // the point where it leaves the loop body or reaches the matching stage.
  for (const json& entry : *data) {
    SCOPED_TRACE(entry.dump());
    const Constructed constructed = construct(entry["pattern"]);
    if (constructed.not_expressible != nullptr) {
      ++not_expressible;
      continue;
    }
    const auto& pattern = *constructed.result;
    // The null default compares unequal to "error", so entries without this key continue as
    // patterns that must compile.
    if (entry.value("expected_obj", json()) == "error") {
      EXPECT_FALSE(pattern.has_value()) << "the pattern compiled";
      ++checked;
      continue;
    }
    ASSERT_TRUE(pattern.has_value()) << "does not compile: " << pattern.error().reason;
    for (const char* component : kComponents) {
      EXPECT_EQ(pattern_component(*pattern, component), expected_component(entry, component))
          << "pattern component " << component;
    }
    // Such entries check construction alone and are complete at this point.
    if (!entry.contains("inputs")) {
      ++checked;
      continue;
    }
    const json& inputs = entry["inputs"];
    if (entry["expected_match"] == "error") {
      // Only a dictionary with a base URL argument throws here.
      ASSERT_TRUE(inputs.size() == 2 && inputs[0].is_object());
      ++not_expressible;
      continue;
    }
    ++checked;
    bool tested = false;
    std::optional<url::URLPatternResult> executed;
    // No inputs stands for a call without arguments, expressed here as an empty dictionary.
    if (inputs.empty()) {
      tested = pattern->test(url::URLPatternInit{});
      executed = pattern->exec(url::URLPatternInit{});
    } else if (inputs[0].is_object()) {
      tested = pattern->test(to_init(inputs[0]));
      executed = pattern->exec(to_init(inputs[0]));
    } else {
      // Stays nullopt for a single input, so a relative address is then not resolved against
      // anything.
      std::optional<std::string> base;
      if (inputs.size() > 1) base = inputs[1].get<std::string>();
      const std::string input = inputs[0].get<std::string>();
      tested = pattern->test(input, base);
      executed = pattern->exec(input, base);
    }
    // An object describes the match in detail, while null says that the input must not match.
    const bool expected = entry["expected_match"].is_object();
    EXPECT_EQ(tested, expected) << "test()";
    // Fatal, since check_exec would read an expected_match that is not an object if an unexpected
    // match went on.
    ASSERT_EQ(executed.has_value(), expected) << "exec()";
    if (executed) {
      // For an empty list, exec() was really given one empty dictionary, so the echo to expect is
      // [{}] and not [].
      const json given_inputs = inputs.empty() ? json::array({json::object()}) : inputs;
      check_exec(entry, *executed, given_inputs);
    }
  }
  // Guards against a shortened data file or a skipping rule that has become too wide, either of
  // which would leave few entries tested.
  EXPECT_GT(checked, 340);
  // The two entries listed above (one constructor, one test() call), and no others.
  EXPECT_EQ(not_expressible, 2);
}

} // namespace
