// How the parser reads the kinds of start address the program is given on its command line:
// capitals, blanks and control characters around it, an explicit port, credentials, relative
// input and other hosts. The start-up code compares scheme and host of these results.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "url/url.h"

namespace {

// A string literal with its embedded NULs.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // The array length includes the closing NUL, which is taken off. Building the string from a
  // plain pointer would stop at the first NUL, so "\x00\x01" would become empty.
  return std::string(literal, N - 1);
}

// The defaults let a row that must fail end after its third value. The input is a std::string
// rather than a pointer so that embedded NULs survive.
struct StartAddressCase {
  // Must stay unique after punctuation is replaced by "_", since it becomes the test's name.
  const char* name;
  std::string input;
  bool parses;
  const char* scheme = "";
  const char* hostname = "";
  const char* port = "";
  const char* href = "";
};

// The rows show which spellings end up at the same host. Tabs and newlines vanish wherever they
// stand, so "app.\nzelvo.ir/a\rb" gives "app.zelvo.ir/ab". DEL (0x7F) is not a C0 control, so it
// stays in the path as "%7F". The bytes EF BD 81 are the full-width "a", which host mapping turns
// into a plain "a". A trailing dot is kept, so "app.zelvo.ir." compares unequal to "app.zelvo.ir".
// Inputs without a scheme fail because no base is given.
const StartAddressCase kCases[] = {
    {"panel address", "https://app.zelvo.ir/app/padrel?standalone=1&sv=1.0.0.15", true, "https",
     "app.zelvo.ir", "", "https://app.zelvo.ir/app/padrel?standalone=1&sv=1.0.0.15"},
    {"port path query fragment", "https://app.zelvo.ir:8443/x/y?q=1#frag", true, "https",
     "app.zelvo.ir", "8443", "https://app.zelvo.ir:8443/x/y?q=1#frag"},
    {"default port is dropped", "https://app.zelvo.ir:443/", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/"},
    {"capitals", "HTTPS://APP.Zelvo.IR/App/Padrel", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/App/Padrel"},
    {"blanks around", "   https://app.zelvo.ir/   ", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/"},
    {"C0 controls around", bytes("\x00\x01\x1f https://app.zelvo.ir/\x1b\x00"), true, "https",
     "app.zelvo.ir", "", "https://app.zelvo.ir/"},
    {"DEL is not trimmed", "https://app.zelvo.ir/\x7f", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/%7F"},
    {"tabs and newlines inside", "ht\ttps://app.\nzelvo.ir/a\rb", true, "https",
     "app.zelvo.ir", "", "https://app.zelvo.ir/ab"},
    {"credentials", "https://user:pw@app.zelvo.ir/", true, "https", "app.zelvo.ir", "",
     "https://user:pw@app.zelvo.ir/"},
    {"service host as user name", "https://app.zelvo.ir@evil.example/", true, "https",
     "evil.example", "", "https://app.zelvo.ir@evil.example/"},
    {"missing slashes", "https:app.zelvo.ir/x", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/x"},
    {"backslashes", "https:\\\\app.zelvo.ir\\x", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/x"},
    {"percent-encoded host", "https://%61pp.zelvo.ir/", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/"},
    {"full-width host", "https://\xef\xbd\x81pp.zelvo.ir/", true, "https", "app.zelvo.ir", "",
     "https://app.zelvo.ir/"},
    {"trailing dot", "https://app.zelvo.ir./", true, "https", "app.zelvo.ir.", "",
     "https://app.zelvo.ir./"},
    {"http", "http://app.zelvo.ir/", true, "http", "app.zelvo.ir", "", "http://app.zelvo.ir/"},
    {"subdomain", "https://sub.app.zelvo.ir/", true, "https", "sub.app.zelvo.ir", "",
     "https://sub.app.zelvo.ir/"},
    {"suffix host", "https://app.zelvo.ir.evil.example/", true, "https",
     "app.zelvo.ir.evil.example", "", "https://app.zelvo.ir.evil.example/"},
    {"another host", "https://other.example/app/padrel", true, "https", "other.example", "",
     "https://other.example/app/padrel"},
    {"relative path", "/app/padrel?standalone=1", false},
    {"host without scheme", "app.zelvo.ir/app/padrel", false},
    {"command-line option", "--zelvo-unknown", false},
    {"empty", "", false},
    {"port out of range", "https://app.zelvo.ir:65536/", false},
    {"port with letters", "https://app.zelvo.ir:44x/", false},
    {"space in host", "https://app .zelvo.ir/", false},
    {"empty host", "https:///", false},
};

// Names the case in test names; the input may hold control characters.
void PrintTo(const StartAddressCase& c, std::ostream* out) { *out << c.name; }

class StartAddress : public testing::TestWithParam<StartAddressCase> {};

TEST_P(StartAddress, ParsesAsExpected) {
  const StartAddressCase& c = GetParam();
  const std::optional<url::URL> parsed = url::parse(c.input);
  // Fatal, so that a wrong outcome does not go on to compare the row's unused default fields.
  ASSERT_EQ(parsed.has_value(), c.parses);
  // Reached without a value just when the row expects failure, and then there is nothing more to
  // compare.
  if (!parsed) return;
  // This is the bare scheme, "https", without the colon that protocol() adds.
  EXPECT_EQ(parsed->scheme(), c.scheme);
  EXPECT_TRUE(parsed->has_host());
  EXPECT_EQ(parsed->hostname(), c.hostname);
  // Empty when the address names its scheme's default port, even if it was written out, as with
  // ":443" for https.
  EXPECT_EQ(parsed->port(), c.port);
  // Also covers what the fields above leave out, such as the credentials, path, query and
  // fragment.
  EXPECT_EQ(parsed->href(), c.href);
}

// gtest allows just letters, digits and underscores in a parameterised test name and requires the
// names to differ, so "percent-encoded host" becomes "percent_encoded_host".
INSTANTIATE_TEST_SUITE_P(Table, StartAddress, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StartAddressCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             name += std::isalnum((unsigned char)*p) ? *p : '_';
                           }
                           return name;
                         });

} // namespace
