#pragma once
// A private X display and private XDG directories for one test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "test_support/display.h"
#include "test_support/temp_dir.h"

namespace shelltest {

class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static const std::filesystem::path& root();  // the process's scratch directory

 private:
  std::optional<zelvo::testing::TempDir> scratch_;
  zelvo::testing::XServer xserver_;
};

} // namespace shelltest
