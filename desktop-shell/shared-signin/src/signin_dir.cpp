#include "shared_signin/signin_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "base/utf8.h"

namespace zelvo::signin {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string_view(value);
}

// The system temporary directory: TMPDIR when set, even to an empty value, else /tmp.
std::filesystem::path temp_dir() {
  auto tmpdir = env("TMPDIR");
  return tmpdir ? std::filesystem::path(*tmpdir) : std::filesystem::path("/tmp");
}

std::filesystem::path base_dir() {
  auto runtime = env("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty()) {
    return std::filesystem::path(*runtime);
  }
  return temp_dir();
}

} // namespace

uint32_t home_hash(std::string_view bytes) noexcept {
  // Equal to the low half of 64-bit FNV-1a (basis 0xcbf29ce484222325, prime 0x100000001b3):
  // only the low 32 bits of the basis and of the prime reach the low 32 bits of the result.
  uint32_t h = 0x84222325u;
  for (unsigned char b : bytes) {
    h = (h ^ b) * 0x1b3u;
  }
  return h;
}

std::string signin_dir_name(uint32_t hash) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
  return std::string("zelvo-signin-") + digits;
}

base::Result<base::UniqueFd> open_signin_dir(const std::filesystem::path& dir) {
  base::UniqueFd fd(
      ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      return base::fail("the sign-in directory is a link or not a directory");
    }
    return base::fail(std::system_category().message(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return base::fail(std::system_category().message(errno));
  }
  if (st.st_uid != ::geteuid()) {
    return base::fail("the sign-in directory belongs to another user");
  }
  return fd;
}

std::filesystem::path signin_dir() {
  auto explicit_dir = env("ZELVO_SIGNIN_DIR");
  if (explicit_dir && !explicit_dir->empty()) {
    return std::filesystem::path(*explicit_dir);
  }
  auto home = env("HOME");
  const std::string_view hashed = home && base::is_valid_utf8(*home) ? *home : std::string_view();
  return base_dir() / signin_dir_name(home_hash(hashed));
}

} // namespace zelvo::signin
