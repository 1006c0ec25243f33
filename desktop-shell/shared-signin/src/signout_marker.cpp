#include "signout_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "signin_clock.h"
#include "unique_fd.h"
#include "url/locale.h"
#include "utf8_text.h"

namespace zelvo::signin {

namespace {

constexpr const char* kMarkerFileName = "signed-out-at";

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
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
  }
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

} // namespace

std::optional<int64_t> parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) {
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
  auto content = read_whole_file(dir / kMarkerFileName);
  if (!content) {
    return 0;
  }
  return parse_signed_out_at(*content).value_or(0);
}

void write_signed_out_at(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  const int64_t previous = read_signed_out_at(dir);
  // The value must grow with every sign-out, also within one millisecond or after the clock
  // went back; at the very top of the range it can only stay.
  const int64_t next =
      previous == std::numeric_limits<int64_t>::max() ? previous : previous + 1;
  const int64_t value = std::max(now_ms(), next);

  UniqueFd file(::open((dir / kMarkerFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) {
    return;
  }
  [[maybe_unused]] bool written = write_all(file.get(), std::to_string(value) + "\n");
}

} // namespace zelvo::signin
