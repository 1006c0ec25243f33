#include <gtest/gtest.h>

#include <string>

#include "shared_signin/net/signin_client.h"
#include "shared_signin/url/handoff.h"
#include "shared_signin/url/locale.h"
#include "zelvo/build_config.h"

namespace zelvo::signin {
namespace {

const std::string kPanelUrl =
    std::string("https://") + build::kServiceHost + "/app/padrel?standalone=1&sv=1.0.0.15";

TEST(NextPath, Cases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {kPanelUrl, "/app/padrel?standalone=1&sv=1.0.0.15"},
      {"https://app.zelvo.ir", "/"},
      {"https://app.zelvo.ir?a=1&b=2", "/?a=1&b=2"},
      {"https://app.zelvo.ir#frag/x", "/#frag/x"},
      {"https://app.zelvo.ir///a//b", "/a//b"},
      {"https://app.zelvo.ir:8443/p?q#f", "/p?q#f"},
      {"//evil.example/path", "/evil.example/path"},
      {"////", "/"},
      {"", "/"},
      {"   \t", "/"},
      {"word", "/"},
      {"/app?next=https://evil.example/x", "/x"},
      {"/app?next=https://evil.example", "/"},
      {"  /app/padrel?x=1  \n", "/app/padrel?x=1"},
      {"\xE2\x80\x83/a\xC2\xA0", "/a"},  // em space and no-break space are White_Space
      {"?q=1", "/?q=1"},
      {"#top", "/#top"},
      {"/a b", "/a b"},
      // A browser reads a backslash as a slash and drops tabs and line breaks, so these would
      // name another host if the run were kept.
      {"https://app.zelvo.ir/\\evil.example/x", "/evil.example/x"},
      {"/\\\\evil.example", "/evil.example"},
      {"/\t/evil.example", "/evil.example"},
      {"/\n/evil.example", "/evil.example"},
      {"/\r\n/\\evil.example?q", "/evil.example?q"},
      {"/\\\t\r\n", "/"},
      {"/a\\b", "/a\\b"},  // only the leading run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_path(c.input), c.expected) << "[" << c.input << "]";
  }
}

TEST(PercentEncode, Cases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"\xC3\xA9", "%C3%A9"},
      {" /?&%+=#", "%20%2F%3F%26%25%2B%3D%23"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.input), c.expected) << "[" << c.input << "]";
  }
}

TEST(SessionUrl, EncodesBothValuesInFull) {
  const std::string origin = std::string("https://") + build::kServiceHost;
  EXPECT_EQ(service_origin(), origin);
  EXPECT_EQ(session_url("abcDEF0123456789", "/"),
            origin + "/api/sso/session?ticket=abcDEF0123456789&next=%2F");
  EXPECT_EQ(session_url("t&next=/evil#x", next_path(kPanelUrl)),
            origin + "/api/sso/session?ticket=t%26next%3D%2Fevil%23x"
                     "&next=%2Fapp%2Fpadrel%3Fstandalone%3D1%26sv%3D1.0.0.15");
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"\xC2\x85x\xE3\x80\x80", "x"},              // NEL, ideographic space
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},    // zero-width space is not White_Space
      {" a b ", "a b"},
      {" \xFF ", "\xFF"},                          // a broken byte stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << "[" << c.input << "]";
  }
}

} // namespace
} // namespace zelvo::signin
