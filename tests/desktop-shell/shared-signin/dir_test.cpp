#include <gtest/gtest.h>

#include "shared_signin/signin_dir.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using testing::EnvGuard;

TEST(HomeHash, LowHalfOf64BitFnv1a) {
  // Reference: the full 64-bit FNV-1a, cut to its low 32 bits.
  auto fnv1a64_low = [](std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
      h = (h ^ b) * 0x100000001b3ull;
    }
    return static_cast<uint32_t>(h);
  };
  for (std::string_view home : {"", "/home/user", "/root", "/home/\xD8\xB9\xD9\x84\xDB\x8C",
                                "/a/very/long/home/directory/path/that/keeps/going"}) {
    EXPECT_EQ(home_hash(home), fnv1a64_low(home)) << home;
  }
  EXPECT_EQ(home_hash("/home/user"), 0x09ba673du);
  EXPECT_EQ(signin_dir_name(0x09ba673du), "zelvo-signin-09ba673d");
  EXPECT_EQ(signin_dir_name(0), "zelvo-signin-00000000");
}

TEST(SigninDir, FromTheEnvironment) {
  using Value = std::optional<std::string>;
  const Value unset;
  struct Case {
    const char* what;
    Value signin_dir, runtime, tmpdir, home;
    std::string expected;
  };
  const Case cases[] = {
      {"example", unset, "/run/user/1000", unset, "/home/user",
       "/run/user/1000/zelvo-signin-09ba673d"},
      {"home unset", unset, "/run/user/1000", unset, unset,
       "/run/user/1000/zelvo-signin-84222325"},
      {"home empty", unset, "/run/user/1000", unset, "", "/run/user/1000/zelvo-signin-84222325"},
      {"home not UTF-8", unset, "/run/user/1000", unset, "/home/\xFF",
       "/run/user/1000/zelvo-signin-84222325"},
      {"runtime dir with a trailing slash", unset, "/run/user/1000/", unset, "/home/user",
       "/run/user/1000/zelvo-signin-09ba673d"},
      {"empty runtime dir, no TMPDIR", unset, "", unset, "/home/user",
       "/tmp/zelvo-signin-09ba673d"},
      {"no runtime dir, TMPDIR", unset, unset, "/var/tmp/x", "/home/user",
       "/var/tmp/x/zelvo-signin-09ba673d"},
      {"empty TMPDIR is kept", unset, "", "", "/home/user", "zelvo-signin-09ba673d"},
      {"ZELVO_SIGNIN_DIR verbatim", "/x//y/./z/", "/run/user/1000", "/t", "/home/user",
       "/x//y/./z/"},
      {"ZELVO_SIGNIN_DIR relative", "rel dir", unset, unset, unset, "rel dir"},
      {"empty ZELVO_SIGNIN_DIR is ignored", "", "/run/user/1000", unset, "/home/user",
       "/run/user/1000/zelvo-signin-09ba673d"},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    auto apply = [&env](const char* name, const Value& value) {
      if (value) {
        env.set(name, *value);
      } else {
        env.unset(name);
      }
    };
    apply("ZELVO_SIGNIN_DIR", c.signin_dir);
    apply("XDG_RUNTIME_DIR", c.runtime);
    apply("TMPDIR", c.tmpdir);
    apply("HOME", c.home);
    EXPECT_EQ(signin_dir().native(), c.expected) << c.what;
  }
}

} // namespace
} // namespace zelvo::signin
