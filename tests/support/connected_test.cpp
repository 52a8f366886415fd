#include "connected_test.h"

#include "libhibrix.h"
#include "sim_fixture.h"

namespace hibtest {

void ConnectedTest::SetUp() {
  board();
  hibrix::get_instance();  // connected before the record starts
  reset_board();
}

}  // namespace hibtest
