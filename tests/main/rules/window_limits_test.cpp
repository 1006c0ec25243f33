// Size bounds and label rules of the window commands.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/window_limits.h"

namespace zelvo {
namespace {

// The same request is checked against both sets of bounds, as they share defaults and maximums but
// not minimums: 320x240 for ctl, 480x360 for open.
struct SizeCase {
  std::optional<double> width, height;
  WindowSize ctl;   // zelvo_window_ctl "size"
  WindowSize open;  // a new window of zelvo_open_window
};

TEST(ClampWindowSize, Table) {
  // Each side is handled alone. A missing one takes its default, 1280 or 800, while 0 or a
  // negative number counts as given and is raised to the minimum.
  const std::vector<SizeCase> cases = {
      {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
      {100, 100000, {320, 4320}, {480, 4320}},
      {100, 100, {320, 240}, {480, 360}},
      {0, 0, {320, 240}, {480, 360}},
      {-5, -1e9, {320, 240}, {480, 360}},
      {std::nullopt, 600, {1280, 600}, {1280, 600}},
      {10000, std::nullopt, {7680, 800}, {7680, 800}},
      {1e300, 1e300, {7680, 4320}, {7680, 4320}},
      {640.5, 480.25, {640.5, 480.25}, {640.5, 480.25}},  // fractions kept
      {320, 240, {320, 240}, {480, 360}},
      {7680, 4320, {7680, 4320}, {7680, 4320}},
      {400, 300, {400, 300}, {480, 360}},
  };
  for (const SizeCase& c : cases) {
    // A missing side is printed as -1 in the failure text.
    EXPECT_EQ(clamp_window_size(c.width, c.height, kWindowCtlBounds), c.ctl)
        << c.width.value_or(-1) << "x" << c.height.value_or(-1);
    EXPECT_EQ(clamp_window_size(c.width, c.height, kOpenWindowBounds), c.open)
        << c.width.value_or(-1) << "x" << c.height.value_or(-1);
  }
}

TEST(SanitizeWindowLabel, Table) {
  struct Case {
    std::optional<std::string> label;
    std::string expected;
  };
  // 26 + 26 + 8 letters make 60, 12 more than the 48 that are kept.
  const std::string letters60 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh";
  // Characters are dropped first, then the rest is cut to 48, and the default label steps in only
  // if nothing is left. In the last row a cut made first would leave 47 dots and a single x.
  const std::vector<Case> cases = {
      {std::nullopt, "zelvo-game"},
      {"", "zelvo-game"},
      {letters60, letters60.substr(0, 48)},
      {". .. .", "zelvo-game"},
      {"zelvo-battle-1/../x:y", "zelvo-battle-1xy"},
      {"private-*", "private-"},
      {"main", "main"},
      {"Main_2-b", "Main_2-b"},
      {"\xd8\xb2\xd9\x84\xd9\x88", "zelvo-game"},  // non-ASCII only
      {"a\xd8\xb2" "b", "ab"},
      {std::string(47, '.') + std::string(50, 'x'), std::string(48, 'x')},  // dropped ones do not count
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_window_label(c.label), c.expected);
}

// Only a missing title gets the default. A caller that passes an empty title gets a window with an
// empty title.
TEST(OpenWindowDefaultTitle, EmptyIsKept) {
  EXPECT_EQ(open_window_default_title(std::nullopt), "زلوو");
  EXPECT_EQ(open_window_default_title(std::string()), "");
  EXPECT_EQ(open_window_default_title(std::string("Game")), "Game");
}

} // namespace
} // namespace zelvo
