/*
 * Checks the signed-out-at marker, a text file with one millisecond time, through its reader and
 * its writer. Reading gives 0 for whatever is not a plain, whole number in range, and writing must
 * always leave a value no smaller than the readable one before it. The tests plant texts, links,
 * FIFOs and foreign directories where the marker belongs, then read, write and read again. They
 * also list the directory, since a temporary file left by a write would show there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "shared_signin/signin_clock.h"
#include "shared_signin/signout_marker.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// Runs `work` and, should it still run after 10 s, opens every FIFO of `fifos` for reading and
// writing and puts "1" into it, which lets a reader or writer that waits on it go on.
template <typename Work>
void unless_hung_on(const std::vector<std::filesystem::path>& fifos, Work work) {
  // `done` is guarded by the mutex and checked by the wait's predicate, so work that ends before
  // the watchdog starts to wait is still noticed. The watchdog uses locals of this function by
  // reference, so it must be joined before returning.
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (done_changed.wait_for(lock, 10s, [&] { return done; })) {
      return;
    }
    ADD_FAILURE() << "hung on a FIFO in place of the marker";
    for (const auto& fifo : fifos) {
      // On Linux, opening a FIFO with O_RDWR does not wait for another process and serves as both
      // ends at once, so it frees a blocked reader as well as a blocked writer.
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      [[maybe_unused]] auto n = ::write(fd, "1\n", 2);
      ::close(fd);
    }
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  watchdog.join();
}

// Sorted because directory_iterator promises no order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SignedOutAt, MarkerTexts) {
  struct Case {
    std::string text;
    int64_t expected;
  };
  // Surrounding white space is dropped, including the Unicode spaces U+2003 and U+00A0, and the
  // rest must be one signed decimal number. A value one past either end of int64_t reads as 0 and
  // is not clamped. The split literals matter: a hex escape takes in all hex digits that follow,
  // so "\x83" and "99" must be separate strings.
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
  // A directory under the marker's name can be opened but not read, which must give 0 just like a
  // missing file.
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
  // Each write must add at least one to the value before it. If first is 1000 and both writes fall
  // into the same millisecond, they give 1001 and 1002, although the clock still says 1000. The
  // upper bound allows exactly that lead over the clock and no more.
  EXPECT_GE(third, first + 2);
  EXPECT_LE(third, std::max(now_ms(), first + 2));
}

TEST(SignedOutAt, FutureAndBrokenPreviousValues) {
  TempDir dir;
  // A year in milliseconds is 31,536,000,000, too big for int, so the LL suffix makes the whole
  // product 64-bit. The previous value wins over the clock here: the write stores future + 1 and
  // does not fall back to the present.
  const int64_t future = now_ms() + 365LL * 24 * 3600 * 1000;
  testing::write_file(dir.path() / "signed-out-at", std::to_string(future) + "\n");
  write_signed_out_at(dir.path());
  EXPECT_EQ(testing::read_file(dir.path() / "signed-out-at"), std::to_string(future + 1) + "\n");

  // Garbage reads as 0, so the clock decides the new value. The old text is longer than the new
  // one, and the exact comparison below would show any of it left at the end.
  testing::write_file(dir.path() / "signed-out-at", "garbage that is longer than a number\n");
  const int64_t before = now_ms();
  write_signed_out_at(dir.path());
  const int64_t value = read_signed_out_at(dir.path());
  EXPECT_GE(value, before);
  EXPECT_EQ(testing::read_file(dir.path() / "signed-out-at"), std::to_string(value) + "\n");

  // There is no larger value to grow to: adding one would overflow, so the maximum has to stay.
  testing::write_file(dir.path() / "signed-out-at", std::to_string(INT64_MAX));
  write_signed_out_at(dir.path());
  EXPECT_EQ(read_signed_out_at(dir.path()), INT64_MAX);
}

// The writer reports nothing to its caller, so the test is that it returns normally and that a
// later read still gives 0.
TEST(SignedOutAt, WriteFailureIsSilent) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  write_signed_out_at(dir.path() / "file" / "sub");  // parent is a regular file
  EXPECT_EQ(read_signed_out_at(dir.path() / "file" / "sub"), 0);
}

// What another process may put where the marker belongs: it reads as 0 without waiting, and
// the next write replaces the entry itself, never what it points to.
TEST(SignedOutAt, SpecialFilesInPlaceOfTheMarker) {
  TempDir dir;
  const auto victim = dir.path() / "victim";
  // The victim holds a valid 5, so a reader that followed the link would return 5 instead of 0,
  // and a writer that followed it would change the text checked at the end.
  testing::write_file(victim, "5\n");
  const auto marker_dir = dir.path() / "signin";
  const auto marker = marker_dir / "signed-out-at";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link to another file", [&] { std::filesystem::create_symlink(victim, marker); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", marker); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0); }},
      {"a file longer than a value", [&] {
         // 100 spaces and "77\n" make 103 bytes. Trimmed as a whole this would be 77, so a result
         // of 0 shows that the length is limited before the text is parsed.
         testing::write_file(marker, std::string(100, ' ') + "77\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(marker_dir);
    std::filesystem::create_directory(marker_dir);
    c.make();
    const int64_t before = now_ms();
    // Opening a FIFO in the plain way waits for the other end, and /dev/zero has no end, so both
    // calls run under the watchdog.
    unless_hung_on({marker}, [&] {
      EXPECT_EQ(read_signed_out_at(marker_dir), 0);
      write_signed_out_at(marker_dir);
    });
    // symlink_status looks at the entry itself; a link that survived the write would not count as
    // a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(marker)));
    EXPECT_GE(read_signed_out_at(marker_dir), before);
    EXPECT_EQ(testing::read_file(victim), "5\n");
    EXPECT_EQ(names_in(marker_dir), std::vector<std::string>{"signed-out-at"});
  }
}

// A directory that another user made, or a link in its place, is not this user's sign-in
// directory: its marker reads as 0 and nothing is written into it.
TEST(SignedOutAt, RefusedDirectoriesAreNeitherReadNorWritten) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a directory of another user needs root to make";
  }
  TempDir dir;
  const auto target = dir.path() / "target";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory_symlink(target, dir.path() / "link");
  const auto foreign = dir.path() / "foreign";
  std::filesystem::create_directory(foreign);
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ::chmod(foreign.c_str(), 0777);
  // Both markers hold a readable 42, so a result of 0 can only come from refusing the directory.
  // They are written before the chown, which changes the owner of the directory but not of the
  // file in it.
  for (const auto& real : {target, foreign}) {
    testing::write_file(real / "signed-out-at", "42\n");
  }
  ASSERT_EQ(::chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  for (const auto& [path, real] : {std::pair{dir.path() / "link", target}, {foreign, foreign}}) {
    EXPECT_EQ(read_signed_out_at(path), 0) << path;
    write_signed_out_at(path);
    EXPECT_EQ(testing::read_file(real / "signed-out-at"), "42\n") << path;
    EXPECT_EQ(names_in(real), std::vector<std::string>{"signed-out-at"}) << path;
  }
}

// Every value a reader sees is a whole one: the old one or the new one, never an empty or a
// partly written file.
TEST(SignedOutAt, ReadersNeverSeeAPartialValue) {
  TempDir dir;
  // Writing once before the thread starts means a marker exists from the first read on, so a 0 in
  // the loop can only be an empty, missing or broken file.
  write_signed_out_at(dir.path());
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) {
      write_signed_out_at(dir.path());
    }
    writing = false;
  });
  int64_t last = read_signed_out_at(dir.path());
  int partial = 0;
  int backwards = 0;
  while (writing) {
    const int64_t value = read_signed_out_at(dir.path());
    partial += value == 0 ? 1 : 0;
    // A number cut short is still a valid number but a much smaller one: 1700 cut to 17 would read
    // as 17. Comparing with the largest value so far catches that as well as an old value coming
    // back.
    backwards += value < last ? 1 : 0;
    last = std::max(last, value);
  }
  writer.join();
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"signed-out-at"});
}

// With umask 022 an ordinary new file gets 0644. A temporary file made in the manner of mkstemp
// starts at 0600, and that mode would show here if it were kept.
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
