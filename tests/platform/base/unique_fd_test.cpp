/*
 * Follows real descriptors through base::UniqueFd and asks the kernel whether they are still open,
 * so ownership is checked by effect and not just by the stored number.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

// F_GETFD fails on a closed number. Ask before opening anything else: the kernel hands out the
// lowest free number, so a closed one may soon look open again.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(UniqueFd, ClosesWhenDropped) {
  int raw = open_null();
  { base::UniqueFd fd(raw); EXPECT_TRUE(fd.valid()); }
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, MoveHandsOverWithoutClosing) {
  int raw = open_null();
  base::UniqueFd from(raw);
  base::UniqueFd to(std::move(from));
  EXPECT_FALSE(from.valid());
  EXPECT_EQ(to.get(), raw);
  EXPECT_TRUE(is_open(raw));

  int other = open_null();
  base::UniqueFd target(other);
  target = std::move(to);  // the descriptor held before goes
  EXPECT_FALSE(is_open(other));
  EXPECT_TRUE(is_open(raw));
  EXPECT_EQ(target.get(), raw);
}

TEST(UniqueFd, ResetAndReleaseAndClose) {
  int first = open_null();
  int second = open_null();
  base::UniqueFd fd(first);
  fd.reset(second);
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(fd.get(), second);

  int released = fd.release();
  EXPECT_FALSE(fd.valid());
  EXPECT_TRUE(is_open(released));
  // Gives the descriptor back to an owner, so that the close below has something to close.
  fd.reset(released);

  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(is_open(released));
  auto again = fd.close();  // nothing left to close: the error is reported
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), EBADF);
}

} // namespace
