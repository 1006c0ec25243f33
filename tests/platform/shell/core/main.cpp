/*
 * Runs the linked tests with one shelltest::PrivateDisplay as global environment, owned by
 * GoogleTest.
 */
#include <gtest/gtest.h>

#include "display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new shelltest::PrivateDisplay);
  return RUN_ALL_TESTS();
}
