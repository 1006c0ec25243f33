#include <gtest/gtest.h>

#include <string>

#include "context/semver.h"

namespace zelvo::context {
namespace {

TEST(ParseSemanticVersion, Accepted) {
  struct Case {
    std::string text;
    shell::SemanticVersion version;
  };
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", {1, 2, 3, "0.3.7", ""}},
      {"1.2.3-x.7.z.92", {1, 2, 3, "x.7.z.92", ""}},
      {"1.2.3-x-y-z.--", {1, 2, 3, "x-y-z.--", ""}},
      {"1.2.3-0alpha", {1, 2, 3, "0alpha", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.version) << c.text;
  }
}

TEST(ParseSemanticVersion, Refused) {
  const char* cases[] = {
      "",          "1",          "1.0",         "1.0.0.0",      "01.0.0",
      "1.02.0",    "1.0.00",     "1.0.0-",      "1.0.0+",       "1.0.0-01",
      "1.0.0-a..b", "1.0.0-a_b", "1.0.0+a+b",   "1.0.0-é",      " 1.0.0",
      "1.0.0 ",    "v1.0.0",     "1..0",        "-1.0.0",       "1.0.-1",
      "1.0.0-+a",  "+1.0.0",     "18446744073709551616.0.0",    "1.0.0+a.",
      "1.0.0-.a",  "1.0.x",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_semantic_version(text).has_value()) << "[" << text << "]";
  }
}

} // namespace
} // namespace zelvo::context
