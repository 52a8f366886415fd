/*
 * Shares one daemon connection across a suite; board() must run first, since it sets the address
 * pigpio_start(nullptr, nullptr) looks up.
 */
#include "client_test.h"

#include "pigpiod_client.h"
#include "sim_fixture.h"

namespace hibtest {

int ClientTest::pi = -1;

void ClientTest::SetUpTestSuite() {
  board();
  pi = pigpio_start(nullptr, nullptr);
}

void ClientTest::TearDownTestSuite() { pigpio_stop(pi); }

void ClientTest::SetUp() {
  ASSERT_GE(pi, 0) << "pigpio_start failed";
  reset_board();
}

}  // namespace hibtest
