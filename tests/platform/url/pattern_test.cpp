// URL patterns as the access check builds them from "https://" + host texts, and what the
// WPT data does not pin: error reasons and sharing a compiled pattern between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "url/pattern.h"
#include "url/url.h"

namespace {

// The remote grant's pattern: any path, query and fragment on the given origin.
url::URLPattern remote_pattern(const std::string& text) {
  // Absent and empty both have to be handled below, because an empty component pattern matches
  // just an empty component, while "*" matches whatever the address holds.
  auto init = url::parse_constructor_string(text);
  EXPECT_TRUE(init.has_value()) << text;
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = url::URLPattern::create(*init);
  EXPECT_TRUE(pattern.has_value()) << text << ": " << pattern.error().reason;
  return *pattern;
}

// The parsed dictionary keeps "not mentioned" (nullopt) apart from "empty" (""). Components left
// at nullopt become "*" when the pattern is created, while the empty port stays a condition that
// the address must meet.
TEST(RemotePattern, ConstructorStringSetsOriginComponentsOnly) {
  auto init = url::parse_constructor_string("https://app.zelvo.ir");
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "app.zelvo.ir");
  EXPECT_EQ(init->port, "");  // a hostname without port means the default port
  EXPECT_FALSE(init->username.has_value());
  EXPECT_FALSE(init->password.has_value());
  EXPECT_FALSE(init->pathname.has_value());
  EXPECT_FALSE(init->search.has_value());
  EXPECT_FALSE(init->hash.has_value());
  EXPECT_FALSE(init->base_url.has_value());

  // The "*" in the host is carried through as pattern text; it gets its meaning when the pattern
  // is compiled.
  auto wildcard = url::parse_constructor_string("https://*.zelvo.ir");
  ASSERT_TRUE(wildcard.has_value());
  EXPECT_EQ(wildcard->hostname, "*.zelvo.ir");
}

// The pattern is the text handed to remote_pattern. The address must be a parseable URL even in
// rows that expect no match, since the test asserts that before matching.
struct MatchCase {
  const char* pattern;
  const char* address;
  bool matches;
};

const MatchCase kMatchCases[] = {
    {"https://app.zelvo.ir", "https://app.zelvo.ir/app/padrel?standalone=1&sv=1.0.0.15", true},
    {"https://app.zelvo.ir", "https://app.zelvo.ir", true},
    {"https://app.zelvo.ir", "https://APP.ZELVO.IR/x#y", true},
    {"https://app.zelvo.ir", "https://app.zelvo.ir:443/", true},
    {"https://app.zelvo.ir", "https://user:pw@app.zelvo.ir/", true},
    {"https://app.zelvo.ir", "https://app.zelvo.ir:8443/", false},
    {"https://app.zelvo.ir", "http://app.zelvo.ir/", false},
    {"https://app.zelvo.ir", "https://x.app.zelvo.ir/", false},
    {"https://app.zelvo.ir", "https://app.zelvo.ir.evil.example/", false},
    {"https://app.zelvo.ir", "https://app.zelvo.ir@evil.example/", false},
    {"https://app.zelvo.ir", "wss://app.zelvo.ir/", false},
    {"https://*.zelvo.ir", "https://a.b.zelvo.ir/x?y#z", true},
    {"https://*.zelvo.ir", "https://app.zelvo.ir/", true},
    {"https://*.zelvo.ir", "https://zelvo.ir/", false},
    {"https://*.zelvo.ir", "https://evilzelvo.ir/", false},
    {"https://*.zelvo.ir", "https://zelvo.ir.evil.example/", false},
    {"https://*.zelvo.ir", "http://a.zelvo.ir/", false},
    {"https://*.zelvo.ir", "https://a.zelvo.ir:444/", false},
    {"https://wexa.app", "https://wexa.app/play", true},
    {"https://wexa.app", "https://wexa.apps/", false},
};

// Names the case in test names.
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.pattern << (c.matches ? " matches " : " does not match ") << c.address;
}

class RemotePatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RemotePatternMatch, MatchesParsedAddress) {
  const MatchCase& c = GetParam();
  const url::URLPattern pattern = remote_pattern(c.pattern);
  const std::optional<url::URL> address = url::parse(c.address);
  // Fatal, because the next check dereferences the address.
  ASSERT_TRUE(address.has_value()) << c.address;
  EXPECT_EQ(pattern.test(*address), c.matches) << c.pattern << " vs " << c.address;
  // The string form parses the address itself and agrees.
  EXPECT_EQ(pattern.test(c.address), c.matches);
}

// No name generator is passed, so gtest numbers the cases by their row: inserting a row in the
// middle renames the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, RemotePatternMatch, testing::ValuesIn(kMatchCases));

// Reads back what remote_pattern compiled. User name and password are "*" without being set there,
// which is why an address with credentials still matches.
TEST(RemotePattern, ComponentPatternStrings) {
  const url::URLPattern pattern = remote_pattern("https://*.zelvo.ir");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.username(), "*");
  EXPECT_EQ(pattern.password(), "*");
  EXPECT_EQ(pattern.hostname(), "*.zelvo.ir");
  EXPECT_EQ(pattern.port(), "");
  EXPECT_EQ(pattern.pathname(), "*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_EQ(pattern.hash(), "*");
  // Plain wildcards do not count as regular expression groups; a custom "(...)" part does, as
  // GroupsByName shows.
  EXPECT_FALSE(pattern.has_regexp_groups());
}

// The second field is a fragment to be found within the reason, so the rest of the message may
// change freely.
struct ErrorCase {
  const char* constructor_string;
  const char* reason_part;
};

// Each row breaks one rule: an unclosed "(" or "{", a group body that is no valid expression, the
// name "a" used twice, a space in the host, a port above 65535, or a path with no origin to
// complete it.
const ErrorCase kErrorCases[] = {
    {"https://app.zelvo.ir/(", "not a well-formed pattern"},
    {"https://app.zelvo.ir/:id(\\m)", "invalid regular expression"},
    {"https://app.zelvo.ir/:id([)", "invalid regular expression"},
    {"https://app.zelvo.ir/:a/:a", "duplicate group name"},
    {"https://bad host/", "hostname: "},
    {"https://app.zelvo.ir:99999/", "port: "},
    {"/relative/only", "needs a base URL"},
    {"https://app.zelvo.ir/{a", "missing '}'"},
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.constructor_string << " fails with " << c.reason_part;
}

class PatternErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PatternErrors, FailWithReason) {
  auto pattern = url::URLPattern::create(GetParam().constructor_string);
  // Fatal, since error() is read next and exists just for a failed result.
  ASSERT_FALSE(pattern.has_value());
  EXPECT_NE(pattern.error().reason.find(GetParam().reason_part), std::string::npos)
      << pattern.error().reason;
}

INSTANTIATE_TEST_SUITE_P(Table, PatternErrors, testing::ValuesIn(kErrorCases));

TEST(PatternExec, GroupsByName) {
  // This has one group of each kind: a plain name, a name with its own expression and a bare
  // wildcard.
  auto pattern = url::URLPattern::create("https://:sub.zelvo.ir/games/:id(\\d+)/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;
  EXPECT_TRUE(pattern->has_regexp_groups());
  auto result = pattern->exec("https://battle.zelvo.ir/games/42/lobby/1");
  ASSERT_TRUE(result.has_value());
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Groups are compared as a list, so their order counts too. The unnamed wildcard gets a number
  // as its name, starting at "0", and takes "lobby/1" across the slash.
  EXPECT_EQ(result->hostname.groups, (Groups{{"sub", "battle"}}));
  EXPECT_EQ(result->pathname.groups, (Groups{{"id", "42"}, {"0", "lobby/1"}}));
  // "x" does not satisfy \d+, so the whole match fails and no partial result is returned.
  EXPECT_FALSE(pattern->exec("https://battle.zelvo.ir/games/x/lobby").has_value());
}

TEST(PatternExec, NestedRepetitionGivesUpInsteadOfHanging) {
  // "*+*+" nests repetition; a failing match would backtrack for an exponential time.
  url::URLPatternInit init;
  init.pathname = "/*+*+b";
  auto pattern = url::URLPattern::create(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;
  url::URLPatternInit input;
  // Forty letters without the final "b" force a failure after every way of splitting them between
  // the two wildcards has been ruled out.
  input.pathname = "/" + std::string(40, 'a');
  EXPECT_FALSE(pattern->test(input));
  EXPECT_FALSE(pattern->exec(input).has_value());
  // The matching counterpart: without it, a pattern that rejected everything would pass this test.
  input.pathname = "/aab";
  EXPECT_TRUE(pattern->test(input));
}

TEST(PatternSharing, CopiesMatchConcurrently) {
  const url::URLPattern original = remote_pattern("https://*.zelvo.ir");
  const std::optional<url::URL> inside = url::parse("https://a.zelvo.ir/p?q#h");
  const std::optional<url::URL> outside = url::parse("https://zelvo.ir/");
  ASSERT_TRUE(inside && outside);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The init-capture copies the pattern on the main thread before the new thread starts. The
    // remaining names are captured by reference, which holds because all threads are joined before
    // those locals go out of scope.
    threads.emplace_back([&, copy = original] {
      for (int i = 0; i < 500; ++i) {
        // Checks one hit and one miss per round, so a mix-up of match state in either direction is
        // counted. The counter is atomic because the threads share it, and gtest checks are left
        // to the main thread.
        if (!copy.test(*inside) || copy.test(*outside)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
