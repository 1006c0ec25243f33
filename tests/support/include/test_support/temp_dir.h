#pragma once
// A fresh directory under the system temporary directory, removed with its content.
#include <filesystem>
#include <string_view>

namespace zelvo::testing {

class TempDir {
 public:
  // Named `prefix`-XXXXXX; throws std::runtime_error when it cannot be made.
  explicit TempDir(std::string_view prefix = "zelvo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

} // namespace zelvo::testing
