// Remote grant patterns: compiled from their text so that any path, query and fragment pass.
#include <string>

#include <gtest/gtest.h>

#include "context/permissions.h"
#include "url/url.h"

namespace {

struct PatternCase {
  const char* pattern;
  const char* address;
  bool matches;
};

TEST(RemotePattern, AcceptsAnyPathQueryAndFragmentOnItsOrigin) {
  const PatternCase cases[] = {
      {"https://host.example", "https://host.example/", true},
      {"https://host.example", "https://host.example/a/b?c=d#e", true},
      {"https://host.example", "https://host.example:443/x", true},
      {"https://host.example", "https://host.example:8443/x", false},
      {"https://host.example", "http://host.example/", false},
      {"https://host.example", "https://other.example/", false},
      // A "/" path and empty query and fragment widen just like absent ones.
      {"https://host.example/", "https://host.example/deep/path?q#f", true},
      {"https://host.example/?#", "https://host.example/deep/path?q#f", true},
      // A path, query or fragment that the text does give stays as given.
      {"https://host.example/app", "https://host.example/app?q#f", true},
      {"https://host.example/app", "https://host.example/other", false},
      {"https://host.example/app?mode=x", "https://host.example/app?mode=x#f", true},
      {"https://host.example/app?mode=x", "https://host.example/app?mode=y", false},
      {"https://host.example/*#top", "https://host.example/a?q#top", true},
      {"https://host.example/*#top", "https://host.example/a#bottom", false},
      // An explicit port is kept.
      {"https://host.example:8443", "https://host.example:8443/x?y", true},
      {"https://host.example:8443", "https://host.example/x", false},
      // "*." and a domain: every subdomain at any depth, not the bare domain.
      {"https://*.maker.example", "https://a.maker.example/", true},
      {"https://*.maker.example", "https://a.b.c.maker.example/x", true},
      {"https://*.maker.example", "https://maker.example/", false},
      {"https://*.maker.example", "https://evilmaker.example/", false},
      {"https://*.maker.example", "https://maker.example.evil.example/", false},
  };
  for (const auto& c : cases) {
    const auto remote = zelvo::context::compile_remote_pattern(c.pattern);
    EXPECT_EQ(remote.text, c.pattern);
    const auto address = url::parse(c.address);
    ASSERT_TRUE(address.has_value()) << c.address;
    EXPECT_EQ(remote.pattern.test(*address), c.matches) << c.pattern << " on " << c.address;
  }
}

TEST(RemotePatternDeathTest, APatternThatDoesNotCompileIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(zelvo::context::compile_remote_pattern("https://host.example:99999"),
               "invalid remote address pattern \"https://host.example:99999\"");
  EXPECT_DEATH(zelvo::context::compile_remote_pattern("https://(host"),
               "invalid remote address pattern");
}

} // namespace
