// The shared sign-in switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "signin/switch.h"

namespace zelvo::app_signin {
namespace {

TEST(SharedSigninSwitch, OffOnlyForATrimmedZero) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"1", true},
      {"00", true},
      {"false", true},
      {"off", true},
      {"0x", true},
      {"0 0", true},
      {"\xff" "0", true},          // not UTF-8
      {"0\xc0", true},             // not UTF-8 after the zero
      {"0", false},
      {" 0", false},
      {"0\n", false},
      {"\t0\t", false},
      {"\u00a00\u3000", false},    // Unicode blanks around it
      {"\u200b0", true},           // a zero-width space is not White_Space
  };
  for (const Case& c : cases) {
    const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(switch_value_enabled(value), c.enabled) << (c.value ? "[" + *c.value + "]" : "unset");
  }
}

// The value goes from unset to off and on again within one process, so a result cached at the
// first call would fail. The last unsetenv keeps the setting from reaching later tests.
TEST(SharedSigninSwitch, ReadsTheEnvironmentAtEveryCall) {
  ::unsetenv("ZELVO_SHARED_SIGNIN");
  EXPECT_TRUE(shared_signin_enabled());
  ::setenv("ZELVO_SHARED_SIGNIN", " 0 ", 1);
  EXPECT_FALSE(shared_signin_enabled());
  ::setenv("ZELVO_SHARED_SIGNIN", "off", 1);
  EXPECT_TRUE(shared_signin_enabled());
  ::unsetenv("ZELVO_SHARED_SIGNIN");
}

} // namespace
} // namespace zelvo::app_signin
