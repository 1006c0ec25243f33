#pragma once
// A private X display and private XDG directories for one test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/types.h>

namespace shelltest {

class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static const std::filesystem::path& root();  // the process's scratch directory

 private:
  pid_t xvfb_ = -1;
};

} // namespace shelltest
