/*
 * Runs every linked GoogleTest test with a private X display environment around them.
 */
#include <gtest/gtest.h>

#include "webkit_page.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zelvo::testing::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
