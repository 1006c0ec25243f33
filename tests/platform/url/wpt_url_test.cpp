// The web-platform-tests URL parsing data: urltestdata.json and toascii.json.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"
#include "wpt_data.h"

namespace {

using nlohmann::json;

std::string describe(const json& entry) { return entry.dump(); }

TEST(WptUrl, UrlTestData) {
  const std::optional<json> data = url_test::load_wpt("urltestdata.json");
  ASSERT_TRUE(data.has_value()) << "cannot read " << url_test::wpt_path("urltestdata.json");
  int checked = 0;
  for (const json& entry : *data) {
    if (!entry.is_object()) continue;  // comments
    ++checked;
    // Attaches the whole entry to each failure reported in this round of the loop, since the
    // checks below do not say which entry they belong to.
    SCOPED_TRACE(describe(entry));
    const std::string input = entry.at("input").get<std::string>();
    // Stays empty when the entry's base is null or missing, and the input is then parsed on its
    // own through a null pointer.
    std::optional<url::URL> base;
    if (entry.contains("base") && entry["base"].is_string()) {
      base = url::parse(entry["base"].get<std::string>());
      ASSERT_TRUE(base.has_value()) << "base does not parse";
    }
    const std::optional<url::URL> parsed = url::parse(input, base ? &*base : nullptr);
    // Entries that should parse usually carry no such key, which counts as false.
    if (entry.value("failure", false)) {
      // The message is evaluated just when the check fails, that is when a value is present, so
      // the dereference in it is valid.
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << "failed to parse";
    EXPECT_EQ(parsed->href(), entry.at("href").get<std::string>());
    EXPECT_EQ(parsed->protocol(), entry.at("protocol").get<std::string>());
    EXPECT_EQ(parsed->username(), entry.at("username").get<std::string>());
    EXPECT_EQ(parsed->password(), entry.at("password").get<std::string>());
    EXPECT_EQ(parsed->host(), entry.at("host").get<std::string>());
    EXPECT_EQ(parsed->hostname(), entry.at("hostname").get<std::string>());
    EXPECT_EQ(parsed->port(), entry.at("port").get<std::string>());
    EXPECT_EQ(parsed->pathname(), entry.at("pathname").get<std::string>());
    EXPECT_EQ(parsed->search(), entry.at("search").get<std::string>());
    EXPECT_EQ(parsed->hash(), entry.at("hash").get<std::string>());
    // Not all entries state an origin, so it is compared where the data has one.
    if (entry.contains("origin")) {
      EXPECT_EQ(parsed->origin(), entry["origin"].get<std::string>());
    }
    // The serialisation parses back to the same components.
    const std::optional<url::URL> again = url::parse(parsed->href());
    // No base is given for the second parse, even if the first had one: a serialised URL has to
    // stand alone.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), parsed->href());
    EXPECT_EQ(again->host(), parsed->host());
    EXPECT_EQ(again->port(), parsed->port());
    EXPECT_EQ(again->pathname(), parsed->pathname());
    EXPECT_EQ(again->query(), parsed->query());
    EXPECT_EQ(again->fragment(), parsed->fragment());
    EXPECT_EQ(again->origin(), parsed->origin());
  }
  // A floor rather than an exact count, so the data can grow. It catches a file that loads but
  // holds few usable entries, for which the loop would otherwise pass without testing much.
  EXPECT_GT(checked, 800);
}

TEST(WptUrl, ToAscii) {
  const std::optional<json> data = url_test::load_wpt("toascii.json");
  ASSERT_TRUE(data.has_value()) << "cannot read " << url_test::wpt_path("toascii.json");
  int checked = 0;
  for (const json& entry : *data) {
    if (!entry.is_object()) continue;
    ++checked;
    SCOPED_TRACE(describe(entry));
    const std::string input = entry.at("input").get<std::string>();
    // The data holds bare host names, so each is wrapped into a full URL; the known "/x" behind it
    // shows that the host ended where it should.
    const std::optional<url::URL> parsed = url::parse("https://" + input + "/x");
    // A null output means the name has no valid ASCII form, and the whole URL must then be
    // refused.
    if (entry.at("output").is_null()) {
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
      continue;
    }
    const std::string output = entry["output"].get<std::string>();
    ASSERT_TRUE(parsed.has_value()) << "failed to parse";
    // With no port in the input, host and hostname must be the same text.
    EXPECT_EQ(parsed->host(), output);
    EXPECT_EQ(parsed->hostname(), output);
    EXPECT_EQ(parsed->pathname(), "/x");
    EXPECT_EQ(parsed->href(), "https://" + output + "/x");
  }
  EXPECT_GT(checked, 40);
}

} // namespace
