// The parser's shortcuts for common address shapes must give exactly what the full state
// machine gives. Every combination of the pieces below, with and without a base, is parsed
// both ways and compared component by component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The library's private parser header, for its state machine on its own.
#include "../../../platform/url/src/parser.h"
#include "url/url.h"

namespace {

// Covers schemes with a default port, one in capitals, "file" with its own host and path rules,
// and "foo", for which backslashes are ordinary characters.
const std::vector<std::string> kSchemes = {"http", "https", "ws", "wss", "ftp", "HTTPS", "file",
                                           "foo"};
const std::vector<std::string> kSlashes = {"://", ":///", ":/", ":\\\\", "://\\"};
const std::vector<std::string> kUserinfo = {"", "u:p@", "@", "u@"};
const std::vector<std::string> kHosts = {
    "example.com", "EXAMPLE.com", "a_b-c.d9", "xn--nxasmq6b.com", "x.xn--e", "192.168.0.1",
    "0x7f.1", "1.2.3.4.5", "256.1.1.1", "01.1.1.1", "1.2.3", "1.2.3.4.", "foo.09", "foo.0x",
    "[::1]", "[::1]x", "[0:0::1]", "[1.2.3.4]", "ex%41mple.com", "a%", "a b", "a<b", "",
    ".", "localhost", "a]b", "[::1"};
// ":0080" equals port 80, which http drops and https keeps; ":65536" is one past the largest port.
const std::vector<std::string> kPorts = {"", ":", ":80", ":443", ":0080", ":65535", ":65536",
                                         ":8a", ":1", ":21"};
const std::vector<std::string> kRests = {
    "", "/", "/a/b", "/a/../b", "/a/./b", "/..", "/%2e/", "/%2E%2e", "/a%2Eb", "/a.b/c.",
    "?q=1", "/p?q 1", "/p?q'x", "/p?q\"", "#f", "/p#f g", "/p#f`", "/p?q#f#g", "/.x", "/a\\b",
    "\\a", "/a^b", "/{}", "/a|b", "/c:/d", "/%zz", "/a\x7f", "/0123456789abcdef/0123456789"};

// The ASSERT leaves this helper alone, not the calling test, so the caller has to look at
// HasFailure itself.
void expect_same(const std::optional<url::URL>& fast, const std::optional<url::URL>& full,
                 const std::string& input) {
  ASSERT_EQ(fast.has_value(), full.has_value()) << input;
  if (!fast) return;
  // Equal serialisations do not prove that the component boundaries agree, hence the comparison of
  // each getter as well.
  EXPECT_EQ(fast->href(), full->href()) << input;
  EXPECT_EQ(fast->protocol(), full->protocol()) << input;
  EXPECT_EQ(fast->username(), full->username()) << input;
  EXPECT_EQ(fast->password(), full->password()) << input;
  EXPECT_EQ(fast->host(), full->host()) << input;
  EXPECT_EQ(fast->hostname(), full->hostname()) << input;
  EXPECT_EQ(fast->port(), full->port()) << input;
  EXPECT_EQ(fast->port_number(), full->port_number()) << input;
  EXPECT_EQ(fast->pathname(), full->pathname()) << input;
  EXPECT_EQ(fast->query(), full->query()) << input;
  EXPECT_EQ(fast->fragment(), full->fragment()) << input;
  EXPECT_EQ(fast->host_type(), full->host_type()) << input;
  EXPECT_EQ(fast->has_opaque_path(), full->has_opaque_path()) << input;
}

TEST(Shortcut, GivesWhatTheStateMachineGives) {
  const std::optional<url::URL> base = url::parse("https://base.example:8443/dir/file?x#y");
  ASSERT_TRUE(base.has_value());
  // The lists multiply to about 1.2 million inputs, each parsed four times, so one more entry in a
  // list adds many thousands of parses.
  for (const std::string& scheme : kSchemes) {
    for (const std::string& slashes : kSlashes) {
      for (const std::string& userinfo : kUserinfo) {
        for (const std::string& host : kHosts) {
          for (const std::string& port : kPorts) {
            for (const std::string& rest : kRests) {
              const std::string input = scheme + slashes + userinfo + host + port + rest;
              // parse_cleaned is the state machine alone; these inputs need no cleaning.
              expect_same(url::parse(input), url::detail::parse_cleaned(input, nullptr), input);
              expect_same(url::parse(input, &*base), url::detail::parse_cleaned(input, &*base),
                          input);
              // Stops at the first differing input; otherwise one mistake could be reported for a
              // huge number of combinations.
              if (HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

} // namespace
