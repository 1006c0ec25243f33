// Arbitrary bytes, invalid UTF-8 included, give a URL or a failure, never a crash, a hang or
// an exception; and every URL that comes out is a proper serialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "url/pattern.h"
#include "url/url.h"

namespace {

// Pieces that steer the parser into its less common states.
const std::vector<std::string> kPieces = {
    "http:", "https:", "file:", "ws:", "blob:", "foo:", "//", "/", "\\", "@", ":", "::", "[",
    "]", "[::1]", "%", "%2e", "%2E.", "..", ".", "?", "#", "xn--", "xn--a", "ß", "\xd9\x8a",
    "\xe2\x80\x8d", "\xef\xbc\x8e", "C|", "c:", "0x", "255", "256", "1.2.3", "localhost",
    "\t", "\n", " ", "\x00", "\x7f", "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
    "{", "}", "(", ")", "*", "+", "\\d", ":name", "a", "Z", "9", "-", "~",
};

std::string random_bytes(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  for (int i = length(rng); i > 0; --i) s += char(byte(rng));
  return s;
}

std::string random_pieces(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 14);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string s;
  for (int i = length(rng); i > 0; --i) s += kPieces[pick(rng)];
  return s;
}

// A serialised URL is printable ASCII (an opaque path may hold spaces), and parsing it again
// gives it back.
void expect_well_formed(const url::URL& u, const std::string& input) {
  for (unsigned char c : u.href()) {
    ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << u.href()
                                       << " from input of " << input.size() << " bytes";
  }
  // Parsing the serialisation again (often through the canonical-form shortcut) gives the
  // same components.
  const std::optional<url::URL> again = url::parse(u.href());
  ASSERT_TRUE(again.has_value()) << u.href();
  EXPECT_EQ(again->href(), u.href());
  EXPECT_EQ(again->protocol(), u.protocol()) << u.href();
  EXPECT_EQ(again->username(), u.username()) << u.href();
  EXPECT_EQ(again->password(), u.password()) << u.href();
  EXPECT_EQ(again->host(), u.host()) << u.href();
  EXPECT_EQ(again->hostname(), u.hostname()) << u.href();
  EXPECT_EQ(again->port(), u.port()) << u.href();
  EXPECT_EQ(again->pathname(), u.pathname()) << u.href();
  EXPECT_EQ(again->query(), u.query()) << u.href();
  EXPECT_EQ(again->fragment(), u.fragment()) << u.href();
  EXPECT_EQ(again->host_type(), u.host_type()) << u.href();
  EXPECT_EQ(again->has_opaque_path(), u.has_opaque_path()) << u.href();
  EXPECT_EQ(again->origin(), u.origin()) << u.href();
  EXPECT_EQ(std::string(u.protocol()) + (u.has_host() ? "//" : ""),
            std::string(u.href().substr(0, u.protocol().size() + (u.has_host() ? 2 : 0))));
}

TEST(BadInput, RandomBytesParseOrFail) {
  std::mt19937 rng(20261231);
  const std::optional<url::URL> base = url::parse("https://user@example.com:8080/a/b?q#f");
  const std::optional<url::URL> file_base = url::parse("file:///C:/dir/file");
  ASSERT_TRUE(base && file_base);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = i % 2 ? random_bytes(rng) : random_pieces(rng);
    for (const url::URL* b : {static_cast<const url::URL*>(nullptr), &*base, &*file_base}) {
      const std::optional<url::URL> parsed = url::parse(input, b);
      if (parsed) expect_well_formed(*parsed, input);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(BadInput, InvalidUtf8ReadsAsReplacementCharacter) {
  // Lone continuation byte, truncated sequence, surrogate and out-of-range code point.
  const struct {
    std::string input;
    const char* href;
  } cases[] = {
      {"https://example.com/\x80", "https://example.com/%EF%BF%BD"},
      {"https://example.com/a\xc3", "https://example.com/a%EF%BF%BD"},
      {"https://example.com/?\xed\xa0\x80", "https://example.com/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://example.com/#\xf4\x90\x80\x80",
       "https://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    const std::optional<url::URL> parsed = url::parse(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.href;
    EXPECT_EQ(parsed->href(), c.href);
  }
  // In a host the replacement character is not allowed.
  EXPECT_FALSE(url::parse("https://exa\xffmple.com/").has_value());
  EXPECT_FALSE(url::parse("https://exa%FFmple.com/").has_value());
}

TEST(BadInput, LongInputsDoNotHang) {
  const std::string many_dots = "https://example.com/" + std::string(200000, '.') + "/x";
  EXPECT_EQ(url::parse(many_dots)->pathname(), "/" + std::string(200000, '.') + "/x");
  std::string climbing = "https://example.com";
  for (int i = 0; i < 50000; ++i) climbing += "/a/..";
  EXPECT_EQ(url::parse(climbing)->pathname(), "/");
  const std::string long_host = "https://" + std::string(100000, 'a') + ".com/";
  EXPECT_TRUE(url::parse(long_host).has_value());
  // ICU's Punycode encoder stops at labels of about 1000 code points; shorter ones convert.
  const std::string long_idn = "https://" + std::string(900, 'a') + "\xc3\x9f.com/";
  EXPECT_TRUE(url::parse(long_idn).has_value());
  EXPECT_FALSE(url::parse("https://" + std::string(30000, 'a') + "\xc3\x9f.com/").has_value());
}

TEST(BadInput, HostOfOnlyADot) {
  // "." is one empty label and no number; the check must not read before the host.
  const std::optional<url::URL> parsed = url::parse("https://./");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->hostname(), ".");
  url::URLPatternInit init;
  init.hostname = ".";
  auto pattern = url::URLPattern::create(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;
  EXPECT_TRUE(pattern->test(*parsed));
}

TEST(BadInput, RandomPatternsCompileOrFail) {
  std::mt19937 rng(7);
  const std::optional<url::URL> target = url::parse("https://a.zelvo.ir/x/y?q=1#h");
  ASSERT_TRUE(target.has_value());
  for (int i = 0; i < 3000; ++i) {
    const std::string text = i % 3 == 0 ? random_bytes(rng) : random_pieces(rng);
    auto from_string = url::URLPattern::create(text, std::string_view("https://base.example/"));
    if (from_string) {
      (void)from_string->test(*target);
      (void)from_string->exec(text, std::string_view("https://base.example/"));
    }
    url::URLPatternInit init;
    init.hostname = random_pieces(rng);
    init.pathname = text;
    auto from_init = url::URLPattern::create(init);
    if (from_init) (void)from_init->test(init);
    (void)url::parse_constructor_string(text);
  }
}

} // namespace
