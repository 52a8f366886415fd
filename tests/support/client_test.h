// The fixture of the suites that drive the simulator through the daemon's C
// client library: one connection for the whole suite, `pi`, opened after the
// in-process board is up, and each test starting from a reset board.
#pragma once

#include <gtest/gtest.h>

namespace hibtest {

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Fails the test if the suite could not connect; a fixture that does more
  // in its own SetUp calls this first under ASSERT_NO_FATAL_FAILURE.
  void SetUp() override;

  static int pi;
};

}  // namespace hibtest
