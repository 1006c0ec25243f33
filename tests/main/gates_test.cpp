// The address rule of the command that starts the program again on a service page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/gates.h"
#include "zelvo/build_config.h"

namespace zelvo {
namespace {

const std::string kHost = build::kServiceHost;

TEST(OpenAppWindow, RefusesBeforeStartingAnything) {
  struct Case {
    std::string address;
    std::string text;
  };
  // Text without a scheme does not parse as an address of its own, hence "bad address". The others
  // parse and fail the host rule: http is refused even on the right host, a subdomain is not the
  // host, and a file address has none.
  const std::vector<Case> cases = {
      {"/app/padrel", "bad address"},
      {"", "bad address"},
      {"app.zelvo.ir/app/padrel", "bad address"},
      {"http://" + kHost + "/app/padrel", "foreign host refused"},
      {"https://evil.example/app/padrel", "foreign host refused"},
      {"https://x." + kHost + "/", "foreign host refused"},
      {"file:///etc/passwd", "foreign host refused"},
  };
  for (const Case& c : cases) {
    auto child = open_app_window(c.address);
    // Stops here on an unexpected success, since error() may be read only from a failed result.
    ASSERT_FALSE(child.has_value()) << c.address;
    EXPECT_EQ(child.error(), c.text) << c.address;
  }
}

} // namespace
} // namespace zelvo
