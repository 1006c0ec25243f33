// The built-in panel address and the address rule of the own-page check.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panel/panel.h"
#include "zelvo/build_config.h"

namespace zelvo {
namespace {

const std::string kHost = build::kServiceHost;

TEST(PanelUrl, IsBuiltFromTheServiceHost) {
  EXPECT_EQ(PANEL_URL, std::string("https://") + build::kServiceHost +
                           "/app/padrel?standalone=1&sv=1.0.0.15");
}

TEST(IsOwnPageAt, Table) {
  const std::string service = "https://" + kHost;
  struct Case {
    std::string label;
    std::string address;
    std::string frame;  // the calling frame's origin
    bool own;
  };
  const std::vector<Case> cases = {
      {"main", std::string(PANEL_URL), service, true},
      {"main", service + "/", service, true},
      {"main", service + "/other/path?q=1#frag", service, true},
      {"main", service + ":8443/app/padrel", service + ":8443", true},  // port not compared
      {"main", "https://user:pw@" + kHost + "/app/padrel", service, true},
      {"main", "HTTPS://" + kHost + "/app/padrel", service, true},  // as the parser writes it
      {"main", "http://" + kHost + "/app/padrel", "http://" + kHost, false},
      {"main", "wss://" + kHost + "/", service, false},
      {"main", "https://x." + kHost + "/app/padrel", "https://x." + kHost, false},
      {"main", "https://" + std::string(build::kMakerDomain) + "/app/padrel",
       "https://" + std::string(build::kMakerDomain), false},
      {"main", "https://" + std::string(build::kSecondHost) + "/app/padrel",
       "https://" + std::string(build::kSecondHost), false},
      {"main", service + ".evil.example/", service + ".evil.example", false},
      {"main", "app://localhost/index.html", "app://localhost", false},
      {"main", "", service, false},  // no address yet
      {"main", "/app/padrel", service, false},
      {"Main", std::string(PANEL_URL), service, false},
      {"main ", std::string(PANEL_URL), service, false},
      {"zelvo-battle-1", std::string(PANEL_URL), service, false},
      {"private-x", std::string(PANEL_URL), service, false},
      // Frames inside the panel: only one of the panel's own origin is the own page.
      {"main", std::string(PANEL_URL), "https://a." + std::string(build::kMakerDomain), false},
      {"main", std::string(PANEL_URL), "https://x." + kHost, false},
      {"main", std::string(PANEL_URL), "https://evil.example", false},
      {"main", std::string(PANEL_URL), service + ":8443", false},
      {"main", service + ":8443/app/padrel", service, false},
      {"main", std::string(PANEL_URL), "http://" + kHost, false},
      {"main", std::string(PANEL_URL), "null", false},
      {"main", std::string(PANEL_URL), "", false},
      {"main", std::string(PANEL_URL), "app://localhost", false},
      {"main", std::string(PANEL_URL), service + "/", false},  // an origin has no path
      // The panel framed by a foreign page: the window does not show the service.
      {"main", "https://evil.example/", service, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_own_page_at(c.label, c.address, c.frame), c.own)
        << c.label << " " << c.address << " from " << c.frame;
  }
}

// The parsed address comes back as the parser writes it, so callers judge and use one form.
TEST(ParseServiceAddress, GivesTheParsedFormOfServiceAddressesOnly) {
  struct Case {
    std::string address;
    std::optional<std::string> href;
  };
  const std::vector<Case> cases = {
      {std::string(PANEL_URL), std::string(PANEL_URL)},
      {" HTTPS://" + kHost + "/a b", "https://" + kHost + "/a%20b"},
      {"https://" + kHost + ":8443", "https://" + kHost + ":8443/"},
      {"http://" + kHost + "/", std::nullopt},
      {"https://x." + kHost + "/", std::nullopt},
      {"/app/padrel", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<url::URL> parsed = parse_service_address(c.address);
    ASSERT_EQ(parsed.has_value(), c.href.has_value()) << c.address;
    if (parsed) {
      EXPECT_EQ(parsed->href(), *c.href) << c.address;
    }
  }
}

} // namespace
} // namespace zelvo
