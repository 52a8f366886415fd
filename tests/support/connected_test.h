// The fixture of the suites that watch what the library sends: each test
// starts with the library connected to the simulated board and the board just
// reset, so the board's command record holds only what the test sends.
#pragma once

#include <gtest/gtest.h>

namespace hibtest {

class ConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace hibtest
