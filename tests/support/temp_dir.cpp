/*
 * Makes a uniquely named directory and deletes its tree on destruction.
 */
#include "test_support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zelvo::testing {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  // mkdtemp writes the final name over the X's in place.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Keeps a failed removal from throwing here.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

} // namespace zelvo::testing
