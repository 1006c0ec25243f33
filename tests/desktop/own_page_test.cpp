// The address rule of the own-page check and of the commands that open service pages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/gates.h"
#include "main/own_page.h"
#include "main/start.h"

namespace zelvo {
namespace {

// Held as a std::string so that the tables below can join it to literals with +.
const std::string kHost = build::kServiceHost;

// An address counts as own only when the label is exactly "main", the scheme is https and the host
// equals kHost. The port, user info, path, query and fragment do not matter. The rows with other
// labels reuse PANEL_URL, which the first row accepts, so the label alone makes them fail.
TEST(IsOwnPageAt, Table) {
  struct Case {
    std::string label;
    std::string address;
    bool own;
  };
  const std::vector<Case> cases = {
      {"main", std::string(PANEL_URL), true},
      {"main", "https://" + kHost + "/", true},
      {"main", "https://" + kHost + "/other/path?q=1#frag", true},
      {"main", "https://" + kHost + ":8443/app/padrel", true},  // the port is not compared
      {"main", "https://user:pw@" + kHost + "/app/padrel", true},
      {"main", "HTTPS://" + kHost + "/app/padrel", true},  // as the parser writes it
      {"main", "http://" + kHost + "/app/padrel", false},
      {"main", "wss://" + kHost + "/", false},
      {"main", "https://x." + kHost + "/app/padrel", false},
      {"main", "https://" + std::string(build::kMakerDomain) + "/app/padrel", false},
      {"main", "https://" + std::string(build::kSecondHost) + "/app/padrel", false},
      {"main", "https://" + kHost + ".evil.example/", false},
      {"main", "app://localhost/index.html", false},
      {"main", "", false},  // no address yet
      {"main", "/app/padrel", false},
      {"Main", std::string(PANEL_URL), false},
      {"main ", std::string(PANEL_URL), false},
      {"zelvo-battle-1", std::string(PANEL_URL), false},
      {"private-x", std::string(PANEL_URL), false},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the message names the row.
    EXPECT_EQ(is_own_page_at(c.label, c.address), c.own) << c.label << " " << c.address;
  }
}

TEST(OpenAppWindow, RefusesBeforeStartingAnything) {
  struct Case {
    std::string address;
    std::string text;
  };
  // Text that is no absolute address is "bad address": "app.zelvo.ir/app/padrel" lacks a scheme,
  // so it never gets as far as the host rule. What does parse but is not https on the service host
  // is "foreign host refused", even plain http on that very host. Keep acceptable addresses out of
  // this table, since they would go on to start a child.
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
    // Stops the test at the first accepted address, so error() is read only after a refusal.
    ASSERT_FALSE(child.has_value()) << c.address;
    EXPECT_EQ(child.error(), c.text) << c.address;
  }
}

} // namespace
} // namespace zelvo
