/*
 * Checks the file signed-out-at, which holds one signed 64-bit decimal number of milliseconds and
 * a newline. read_signed_out_at gives 0 for whatever it cannot read as such a number.
 * write_signed_out_at starts from the old value and writes the clock or the old value plus one,
 * whichever is larger, so the marker grows even when the clock stands still or lags, up to
 * INT64_MAX. Writing reports no failure, so the tests judge it by reading the file back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

#include "signin_clock.h"
#include "signout_marker.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using testing::TempDir;

TEST(SignedOutAt, MarkerTexts) {
  struct Case {
    std::string text;
    int64_t expected;
  };
  // The bytes around 99 are U+2003 and U+00A0, so trimming covers Unicode blanks too. The literals
  // are split because a hex escape would swallow the digits after it. A number one past either end
  // of the range reads as 0 and is not clamped.
  const Case cases[] = {
      {" 42\n", 42},
      {"+42", 42},
      {"-7", -7},
      {"\t\r\n\xE2\x80\x83" "99\xC2\xA0", 99},
      {"0000123", 123},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"12 34", 0},
      {"letters", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"\xFF" "42", 0},
      {"42\xFF", 0},
      {"\xEF\xBC\x94\xEF\xBC\x92", 0},  // full-width digits
  };
  TempDir dir;
  for (const auto& c : cases) {
    testing::write_file(dir.path() / "signed-out-at", c.text);
    EXPECT_EQ(read_signed_out_at(dir.path()), c.expected) << "[" << c.text << "]";
  }
}

TEST(SignedOutAt, MissingFileOrDirectoryReadsZero) {
  TempDir dir;
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
  EXPECT_EQ(read_signed_out_at(dir.path() / "missing"), 0);
  std::filesystem::create_directory(dir.path() / "signed-out-at");  // unreadable as a file
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
}

TEST(SignedOutAt, WriteCreatesTheDirectoryAndGrows) {
  TempDir dir;
  const auto marker_dir = dir.path() / "a" / "b";
  const int64_t before = now_ms();
  write_signed_out_at(marker_dir);
  const std::string first_text = testing::read_file(marker_dir / "signed-out-at");
  ASSERT_FALSE(first_text.empty());
  EXPECT_EQ(first_text.back(), '\n');
  const int64_t first = read_signed_out_at(marker_dir);
  EXPECT_EQ(first_text, std::to_string(first) + "\n");
  EXPECT_GE(first, before);
  EXPECT_LE(first, now_ms());

  // Two writes within one millisecond still grow by one.
  write_signed_out_at(marker_dir);
  write_signed_out_at(marker_dir);
  const int64_t third = read_signed_out_at(marker_dir);
  // Each of the two writes adds at least one: with first at 1000 and the clock still at 1000, they
  // give 1001 and 1002.
  EXPECT_GE(third, first + 2);
  EXPECT_LE(third, std::max(now_ms(), first + 2));
}

TEST(SignedOutAt, FutureAndBrokenPreviousValues) {
  TempDir dir;
  const int64_t future = now_ms() + 365LL * 24 * 3600 * 1000;
  testing::write_file(dir.path() / "signed-out-at", std::to_string(future) + "\n");
  write_signed_out_at(dir.path());
  EXPECT_EQ(testing::read_file(dir.path() / "signed-out-at"), std::to_string(future + 1) + "\n");

  // This text is longer than the new number, so a write that did not cut the file would leave a
  // tail and fail the exact comparison below.
  testing::write_file(dir.path() / "signed-out-at", "garbage that is longer than a number\n");
  const int64_t before = now_ms();
  write_signed_out_at(dir.path());
  const int64_t value = read_signed_out_at(dir.path());
  EXPECT_GE(value, before);
  EXPECT_EQ(testing::read_file(dir.path() / "signed-out-at"), std::to_string(value) + "\n");

  // Adding one here would overflow; the value has to stay at the maximum and not wrap to a
  // negative one.
  testing::write_file(dir.path() / "signed-out-at", std::to_string(INT64_MAX));
  write_signed_out_at(dir.path());
  EXPECT_EQ(read_signed_out_at(dir.path()), INT64_MAX);
}

TEST(SignedOutAt, WriteFailureIsSilent) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  write_signed_out_at(dir.path() / "file" / "sub");  // parent is a regular file
  EXPECT_EQ(read_signed_out_at(dir.path() / "file" / "sub"), 0);
}

TEST(SignedOutAt, FileModeFollowsTheUmask) {
  TempDir dir;
  const mode_t old = ::umask(022);
  write_signed_out_at(dir.path());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "signed-out-at").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

} // namespace
} // namespace zelvo::signin
