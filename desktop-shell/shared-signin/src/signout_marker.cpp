#include "shared_signin/signout_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>
#include <system_error>

#include "shared_signin/signin_clock.h"
#include "shared_signin/signin_dir.h"
#include "base/unique_fd.h"
#include "shared_signin/url/locale.h"
#include "base/utf8.h"

namespace zelvo::signin {

namespace {

constexpr const char* kMarkerFileName = "signed-out-at";
// A value takes at most 20 characters and a line feed; a longer file is not a marker.
constexpr size_t kMarkerReadLimit = 64;
constexpr int kTempNameAttempts = 8;

// At most kMarkerReadLimit bytes of the marker; none when it is missing, not a regular file or
// longer. Neither a link nor a FIFO put in its place is followed or waited on.
std::optional<std::string> read_marker_text(int dir_fd) {
  base::UniqueFd file(
      ::openat(dir_fd, kMarkerFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char buffer[kMarkerReadLimit + 1];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) {
      return content;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kMarkerReadLimit) {
      return std::nullopt;
    }
  }
}

int64_t read_marker(int dir_fd) {
  auto content = read_marker_text(dir_fd);
  return content ? parse_signed_out_at(*content).value_or(0) : 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

struct TempFile {
  std::string name;
  base::UniqueFd fd;
};

// A new file beside the marker, created exclusively under a name nobody else uses.
std::optional<TempFile> create_temp_file(int dir_fd) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int i = 0; i < kTempNameAttempts; ++i) {
    std::string name = std::string(".") + kMarkerFileName + "." + std::to_string(::getpid()) +
                       "." + std::to_string(stamp) + "." + std::to_string(i);
    base::UniqueFd fd(::openat(dir_fd, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0666));
    if (fd.valid()) {
      return TempFile{std::move(name), std::move(fd)};
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Writes the text into a new file and renames it over the marker, so that a reader, or the
// next writer after a crash, finds the old value or the new one and never a part of either.
bool replace_marker(int dir_fd, std::string_view text) {
  auto temp = create_temp_file(dir_fd);
  if (!temp) {
    return false;
  }
  const bool written = write_all(temp->fd.get(), text) && ::fsync(temp->fd.get()) == 0;
  temp->fd = base::UniqueFd(-1);
  if (written && ::renameat(dir_fd, temp->name.c_str(), dir_fd, kMarkerFileName) == 0) {
    return true;
  }
  ::unlinkat(dir_fd, temp->name.c_str(), 0);
  return false;
}

} // namespace

std::optional<int64_t> parse_signed_out_at(std::string_view text) {
  if (!base::is_valid_utf8(text)) {
    return std::nullopt;
  }
  std::string_view number = trim_white_space(text);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty() || !std::all_of(number.begin(), number.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  if (ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > max) {
      return std::nullopt;
    }
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > max + 1) {
    return std::nullopt;
  }
  return magnitude == max + 1 ? std::numeric_limits<int64_t>::min()
                              : -static_cast<int64_t>(magnitude);
}

int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto dir_fd = open_signin_dir(dir);
  return dir_fd ? read_marker(dir_fd->get()) : 0;
}

void write_signed_out_at(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) {
    return;
  }
  const int64_t previous = read_marker(dir_fd->get());
  // The value must grow with every sign-out, also within one millisecond or after the clock
  // went back; at the very top of the range it can only stay.
  const int64_t next =
      previous == std::numeric_limits<int64_t>::max() ? previous : previous + 1;
  const int64_t value = std::max(now_ms(), next);
  [[maybe_unused]] bool replaced = replace_marker(dir_fd->get(), std::to_string(value) + "\n");
}

} // namespace zelvo::signin
