/*
 * Exercises the start-up steps: picking the start address, reading the mode from the command line,
 * setting the WebKit variables and building the context. The address and mode tests run tables of
 * argument lists through one function and compare the result, so a new rule fits in as a new row.
 * The variable tests change the environment of the test process itself, so they share a fixture
 * that saves the old values and puts them back. The remaining two cover a failed environment
 * write, which must end the process, and an asset table moved through the context builder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "main/start.h"
#include "panel/panel.h"
#include "zelvo/build_config.h"

namespace zelvo {
namespace {

// The argument list starts with the program name, so the candidate address sits at index 1. An
// address that is accepted must come back byte for byte, blanks and capitals included.
struct AddressCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> accepted;  // the start address when it is not PANEL_URL
};

std::string on_service(const std::string& before_host, const std::string& after_host) {
  return before_host + build::kServiceHost + after_host;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(ChooseStartAddress, Table) {
  const std::string prog = "zelvo-padrel";
  const std::string full = on_service("https://", ":8443/app/padrel?x=1&y=%20#part");
  const std::string capitals = "HTTPS://" + upper(build::kServiceHost) + "/App/Padrel";
  const std::string blanks = "  " + on_service("https://", "/app/padrel") + " \t";
  const std::string controls = "\x01\x1f" + on_service("https://", "/a\tb") + "\x02";
  const std::string user_info = on_service("https://user:secret@", "/");
  std::string encoded_host = build::kServiceHost;
  // Escapes the first dot of the host. The host must contain one: otherwise find gives npos and
  // replace throws std::out_of_range.
  encoded_host = "https://" + encoded_host.replace(encoded_host.find('.'), 1, "%2E") + "/";
  const AddressCase cases[] = {
      {"no argument", {prog}, std::nullopt},
      {"explicit port, path, query, fragment", {prog, full}, full},
      {"capitals in scheme and host kept", {prog, capitals}, capitals},
      {"blanks around kept", {prog, blanks}, blanks},
      {"control characters kept", {prog, controls}, controls},
      {"user information not compared", {prog, user_info}, user_info},
      {"host as the parser writes it", {prog, encoded_host}, encoded_host},
      {"no path", {prog, on_service("https://", "")}, on_service("https://", "")},
      {"http", {prog, on_service("http://", "/app/padrel")}, std::nullopt},
      {"subdomain", {prog, on_service("https://sub.", "/")}, std::nullopt},
      {"trailing dot is another host", {prog, on_service("https://", "./")}, std::nullopt},
      {"other host", {prog, "https://example.com/app/padrel"}, std::nullopt},
      {"host as a path", {prog, on_service("https://example.com/", "/")}, std::nullopt},
      {"relative", {prog, "/app/padrel?standalone=1"}, std::nullopt},
      {"no host", {prog, "https:"}, std::nullopt},
      {"empty", {prog, ""}, std::nullopt},
      {"not UTF-8", {prog, on_service("https://", "/\xff\xfe")}, std::nullopt},
      {"option first, address second", {prog, "--verbose", on_service("https://", "/")}, std::nullopt},
  };
  for (const AddressCase& c : cases) {
    // A row without an accepted address expects PANEL_URL, so refusal shows up as the fallback and
    // not as an error.
    EXPECT_EQ(choose_start_address(c.args), c.accepted.value_or(std::string(PANEL_URL))) << c.name;
  }
}

// A flag counts at any index, even 0, but only on an exact match with its case kept. With both
// flags present the sign-in state wins in either order.
TEST(ScanCliFlags, Table) {
  struct Case {
    std::vector<std::string> args;
    CliMode mode;
  };
  // The row with the explicit length 16 holds the 15 characters of the flag plus one NUL; the x is
  // cut off. A comparison that stops at NUL would take it for the flag.
  const Case cases[] = {
      {{"zelvo-padrel"}, CliMode::Window},
      {{"zelvo-padrel", "--zelvo-signin-state"}, CliMode::SigninState},
      {{"zelvo-padrel", "--zelvo-signout"}, CliMode::Signout},
      {{"zelvo-padrel", "--zelvo-signout", "--zelvo-signin-state"}, CliMode::SigninState},
      {{"zelvo-padrel", "--zelvo-signin-state", "--zelvo-signout"}, CliMode::SigninState},
      {{"zelvo-padrel", "https://x/", "more", "--zelvo-signout"}, CliMode::Signout},
      {{"--zelvo-signout"}, CliMode::Signout},
      {{"--zelvo-signin-state", "x"}, CliMode::SigninState},
      {{"zelvo-padrel", "--zelvo-signoutx"}, CliMode::Window},
      {{"zelvo-padrel", "--zelvo-signout "}, CliMode::Window},
      {{"zelvo-padrel", "--zelvo-signout="}, CliMode::Window},
      {{"zelvo-padrel", " --zelvo-signout"}, CliMode::Window},
      {{"zelvo-padrel", "--ZELVO-SIGNOUT"}, CliMode::Window},
      {{"zelvo-padrel", "--Zelvo-Signin-State"}, CliMode::Window},
      {{"zelvo-padrel", "--zelvo-signin"}, CliMode::Window},
      {{"zelvo-padrel", std::string("--zelvo-signout\0x", 16)}, CliMode::Window},
      {{}, CliMode::Window},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets show where one argument ends, so a trailing blank or an empty list can be told
    // apart in a failure message.
    for (const std::string& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(scan_cli_flags(c.args), c.mode) << joined;
  }
}

// Restores the two WebKit variables after each case.
class WebkitEnv : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"WEBKIT_DISABLE_DMABUF_RENDERER",
                                           "WEBKIT_DISABLE_COMPOSITING_MODE"};
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      const char* value = std::getenv(kNames[i]);
      // Copies the text, because the pointer from getenv may not survive a later setenv. An unset
      // variable is kept as nullopt, distinct from one set to an empty string.
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  // Runs after a failed assertion too, so a failing test does not pass its values on to the next.
  void TearDown() override {
    for (int i = 0; i < 2; ++i) set(kNames[i], saved_[i]);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

 private:
  // Uses the same index as kNames.
  std::optional<std::string> saved_[2];
};

// Presence alone decides, for each variable separately: an empty string, "0" and bytes that are
// not UTF-8 all stay as they were.
TEST_F(WebkitEnv, AbsentVariablesBecomeOnePresentOnesKeepTheirValue) {
  struct Case {
    std::optional<std::string> dmabuf_before, compositing_before;
    std::string dmabuf_after, compositing_after;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "1", "1"},
      {"", std::nullopt, "", "1"},
      {"0", "", "0", ""},
      {std::nullopt, "0", "1", "0"},
      {"\xff\xfe", "yes", "\xff\xfe", "yes"},
  };
  for (const Case& c : cases) {
    set(kNames[0], c.dmabuf_before);
    set(kNames[1], c.compositing_before);
    apply_webkit_env_defaults();
    // Comparing the optional itself keeps unset and empty apart: nullopt does not equal "".
    EXPECT_EQ(get(kNames[0]), c.dmabuf_after);
    EXPECT_EQ(get(kNames[1]), c.compositing_after);
  }
}

TEST_F(WebkitEnv, SetEnvFlagReplacesAnyValue) {
  // Starts from "0", a value that apply_webkit_env_defaults would leave alone, to show that
  // set_env_flag overwrites.
  setenv(kNames[0], "0", 1);
  set_env_flag(kNames[0]);
  EXPECT_EQ(get(kNames[0]), "1");
}

TEST(SetEnvFlagDeathTest, RefusalIsFatalAndNamesVariableValueAndError) {
  // Runs the death test in a freshly started copy of the test program instead of a bare fork,
  // which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // setenv refuses a name containing '=' with EINVAL, which gives a failure that needs no special
  // setup.
  EXPECT_DEATH(set_env_flag("BAD=NAME"),
               "failed to set environment variable BAD=NAME.*\"1\".*Invalid argument");
}

TEST(ContextThread, HandsTheBuiltContextBack) {
  shell::AssetTable assets;
  assets.entries.emplace("/index.html", std::vector<std::uint8_t>{1, 2, 3});
  shell::AppContext context = build_context_on_own_stack(std::move(assets));
  // Stops here if the entry was lost, before at() could throw on the missing key.
  ASSERT_EQ(context.assets.entries.size(), 1u);
  EXPECT_EQ(context.assets.entries.at("/index.html"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(context.settings.identifier, "io.zelvo.desktop.padrel");
}

} // namespace
} // namespace zelvo
