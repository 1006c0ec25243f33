// TRY and and_then hand a failure on unchanged and a value on without a copy.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/result.h"

namespace {

base::Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return base::fail(std::string("not a digit: ") + c);
  return c - '0';
}

base::Result<int> sum_of_digits(const std::string& text) {
  int sum = 0;
  for (char c : text) sum += TRY(parse_digit(c));
  return sum;
}

// A value that can only move: TRY must not copy it.
base::Result<std::unique_ptr<int>> boxed(int n) {
  if (n < 0) return base::fail("negative");
  return std::make_unique<int>(n);
}

base::Result<int> unboxed(int n) {
  std::unique_ptr<int> box = TRY(boxed(n));
  return *box + 1;
}

TEST(Result, TryGivesTheValueOrReturnsTheFirstFailure) {
  EXPECT_EQ(sum_of_digits("123").value(), 6);
  EXPECT_EQ(sum_of_digits("").value(), 0);
  EXPECT_EQ(sum_of_digits("1x2y").error(), "not a digit: x");
  EXPECT_EQ(unboxed(41).value(), 42);
  EXPECT_EQ(unboxed(-1).error(), "negative");
}

TEST(Result, AndThenRunsTheNextStepOnlyOnAValue) {
  int steps = 0;
  auto twice = [&](int n) -> base::Result<int> {
    ++steps;
    return n * 2;
  };
  EXPECT_EQ(parse_digit('4').and_then(twice).value(), 8);
  EXPECT_EQ(parse_digit('z').and_then(twice).error(), "not a digit: z");
  EXPECT_EQ(steps, 1);
}

}  // namespace
