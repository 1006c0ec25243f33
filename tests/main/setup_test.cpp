/*
 * Checks how the options of the main window are built from a window address, a title, a start
 * address and a language, and which host is derived from a start address. The window address
 * decides the page: one that parses as http or https is loaded in its parsed form, other text
 * falls back to the packaged index.html, and text that begins with "http" but does not parse ends
 * the process. The start address goes into the page script instead.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <variant>

#include "main/setup.h"
#include "page_script/page_script.h"
#include "panel/panel.h"
#include "zelvo/build_config.h"

namespace zelvo {
namespace {

// Must be in lower case, since the cases below compare it with hosts that the parser has
// lower-cased.
const std::string kService = build::kServiceHost;

std::string upper(std::string text) {
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(MainWindowOptions, FixedOptions) {
  const std::string start = "https://" + kService + "/app/padrel?from=start";
  shell::WindowOptions options = main_window_options(start, "A title", start, "fa");
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, "A title");
  EXPECT_EQ(options.inner_size.width, 1280);
  EXPECT_EQ(options.inner_size.height, 800);
  // Stops the test before the two lines below would read an empty optional.
  ASSERT_TRUE(options.min_inner_size.has_value());
  EXPECT_EQ(options.min_inner_size->width, 480);
  EXPECT_EQ(options.min_inner_size->height, 360);
  EXPECT_TRUE(options.maximized);
  EXPECT_TRUE(options.focused);
  EXPECT_EQ(options.drag_drop, shell::DragDrop::Off);
}

TEST(MainWindowOptions, PageScriptCarriesTheStartAddressNotTheWindowAddress) {
  const std::string start = "https://" + kService + "/app/padrel?from=start";
  const std::string hand_off = "https://" + kService + "/api/sso/session?ticket=t&next=%2F";
  // The two addresses differ here, so a mix-up of the parameters shows. The test above passes the
  // same address for both and could not notice it.
  shell::WindowOptions options = main_window_options(hand_off, "t", start, "de");
  EXPECT_EQ(options.init_script, page_script::main_window_script(start, "de"));
  const auto* page = std::get_if<shell::ExternalPage>(&options.page);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->url, hand_off);
}

TEST(MainWindowOptions, PageToLoad) {
  struct Case {
    std::string window_address;
    std::optional<std::string> external;  // none: the packaged index.html
  };
  // Beginning with "http" is not enough to be loaded: "httpx:opaque" parses, but as another
  // scheme, and gets the packaged page. Blanks and line breaks around an address are removed by
  // the parser, so they do not lead to the fallback.
  const Case cases[] = {
      {std::string(PANEL_URL), std::string(PANEL_URL)},
      // The parsed form is loaded: the host lower-cased, the blank percent-encoded.
      {"https://" + kService + ":8443/a b?q#f", "https://" + kService + ":8443/a%20b?q#f"},
      {"http://" + kService + "/", "http://" + kService + "/"},
      // Other spellings that the parser reads as the same web address load that address.
      {"HTTPS://" + upper(kService) + "/app/padrel?Q=1", "https://" + kService + "/app/padrel?Q=1"},
      {" https://" + kService + "/", "https://" + kService + "/"},
      {"\t\nHttps://" + kService + "/x\n", "https://" + kService + "/x"},
      {"Http://" + kService + "/", "http://" + kService + "/"},
      {"", std::nullopt},
      {"htt", std::nullopt},
      {"httpx:opaque", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"wss://" + kService + "/", std::nullopt},
  };
  for (const Case& c : cases) {
    shell::WindowOptions options = main_window_options(c.window_address, "t", c.window_address, "");
    if (c.external) {
      // get_if gives null for the other kind of page, so a wrong choice fails with the address in
      // the message instead of throwing.
      const auto* page = std::get_if<shell::ExternalPage>(&options.page);
      ASSERT_NE(page, nullptr) << c.window_address;
      EXPECT_EQ(page->url, *c.external);
    } else {
      const auto* page = std::get_if<shell::LocalPage>(&options.page);
      ASSERT_NE(page, nullptr) << c.window_address;
      EXPECT_EQ(page->path, "index.html");
    }
  }
}

TEST(MainWindowOptionsDeathTest, HttpTextThatDoesNotParseIsFatal) {
  // In this style the child process runs the test binary afresh instead of going on from a fork,
  // which matters if threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Text such as "htt" falls back to the packaged page. This one begins with "http", so its
  // failure to parse is fatal.
  EXPECT_DEATH(static_cast<void>(main_window_options("http no address", "t", PANEL_URL, "")),
               "invalid start address");
}

TEST(ExpectedHost, Table) {
  struct Case {
    std::string start;
    std::optional<std::string> host;
  };
  // The host comes back in lower case, without user or port, and an IPv6 address keeps its
  // brackets. Here text that does not parse gives no host instead of ending the process.
  const Case cases[] = {
      {std::string(PANEL_URL), kService},
      {"https://APP.Example.COM:444/x?y#z", "app.example.com"},
      {"http://[::1]:8080/", "[::1]"},
      {"https://user@127.0.0.1/", "127.0.0.1"},
      {"http not a url", std::nullopt},
      {"httpx:opaque", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(expected_host(c.start), c.host) << c.start;
}

} // namespace
} // namespace zelvo
