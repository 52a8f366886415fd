// Serial ports and the BSC slave on the simulated board through the daemon's
// C client library, with the uart part at the far end of a port; and the
// wire part joining two lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "client_test.h"
#include "pigsim/device.hpp"
#include "pigsim/uart_model.hpp"
#include "pigd/wire_errors.hpp"
#include "pigsim/jumper_model.hpp"
#include "sim_fixture.h"
#include "spi_serial_client.h"

namespace {

using pigd::sim::UartModel;
namespace wire = pigd::wire;

// The client library takes device names as plain char*, so the cast lets a literal be passed.
// Writing through the result would be undefined behaviour.
char* name(const char* text) { return const_cast<char*>(text); }

// Client calls go through `pi` while the parts are put straight on hibtest::board(), so a test can
// act on and check both ends of a port.
class SerialTest : public hibtest::ClientTest {
 protected:
  // What the port has received, once at least `count` bytes are waiting.
  static std::string read_when_waiting(int handle, int count) {
    // An ASSERT_ macro needs a void function, so a timeout is only recorded here and the read goes
    // on with whatever has come.
    EXPECT_TRUE(hibtest::wait_until([&] { return serial_data_available(pi, unsigned(handle)) >= count; }))
        << serial_data_available(pi, unsigned(handle)) << " of " << count;
    // Eight bytes more than expected are asked for, so surplus input shows up in the caller's
    // comparison instead of staying unread: a count of 11 reads up to 19.
    std::string text(size_t(count) + 8, '\0');
    const int n = serial_read(pi, unsigned(handle), &text[0], unsigned(text.size()));
    // A negative result is an error code, and like 0 it leaves an empty string.
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }
};

TEST_F(SerialTest, OpenChecksTheNameTheBaudRateAndTheFlagsInTheDaemonsOrder) {
  UartModel uart(hibtest::board(), "/dev/ttyS0", true);
  // The first rows carry several faults at once, and the expected code tells which check comes
  // first: device name, then baud rate, then flags. The last two rows pass those checks and fail
  // at opening, because this test puts a part on /dev/ttyS0 alone.
  const struct {
    const char* device;
    unsigned baud, flags;
    int expected;
  } cases[] = {
      {"/dev/null", 9601, 1, wire::kBadSerDevice},       {"/dev/ttyS0", 9601, 1, wire::kBadSerSpeed},
      {"/dev/ttyS0", 0, 0, wire::kBadSerSpeed},          {"/dev/ttyS0", 9600, 1, wire::kBadFlags},
      {"/dev/ttyUSB5", 9600, 0, wire::kSerOpenFailed},   {"/dev/serial0", 50, 0, wire::kSerOpenFailed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serial_open(pi, name(c.device), c.baud, c.flags), c.expected) << c.device << " " << c.baud;
  // The lowest and highest of these rates bracket an odd one, 134. Each handle is closed before
  // the next open, so none pile up.
  for (unsigned baud : {50u, 134u, 230400u}) {
    const int handle = serial_open(pi, name("/dev/ttyS0"), baud, 0);
    EXPECT_GE(handle, 0) << baud;
    EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
  }
}

TEST_F(SerialTest, HandlesRunOutAtSixteenAndEveryCommandRefusesAnUnknownOne) {
  UartModel uart(hibtest::board(), "/dev/ttyS0", true);
  std::vector<int> handles;
  // One device may be open many times at once, and handles are given out from 0 upwards, so the
  // sixteen opens yield 0 to 15.
  for (int i = 0; i < 16; ++i) handles.push_back(serial_open(pi, name("/dev/ttyS0"), 9600, 0));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(handles[size_t(i)], i);
  EXPECT_EQ(serial_open(pi, name("/dev/ttyS0"), 9600, 0), wire::kNoHandle);
  for (int handle : handles) EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
  char buffer[4] = {'a'};
  // Handle 0 is within range but closed by now, while 16 lies just past the last one. Both must
  // get the same error from each command.
  for (unsigned handle : {0u, 16u}) {
    EXPECT_EQ(serial_close(pi, handle), wire::kBadHandle);
    EXPECT_EQ(serial_write_byte(pi, handle, 1), wire::kBadHandle);
    EXPECT_EQ(serial_read_byte(pi, handle), wire::kBadHandle);
    EXPECT_EQ(serial_write(pi, handle, buffer, 1), wire::kBadHandle);
    EXPECT_EQ(serial_read(pi, handle, buffer, 4), wire::kBadHandle);
    EXPECT_EQ(serial_data_available(pi, handle), wire::kBadHandle);
  }
}

TEST_F(SerialTest, BadCountsAndBytesAndNothingToRead) {
  UartModel uart(hibtest::board(), "/dev/ttyS0", false);
  const int handle = serial_open(pi, name("/dev/ttyS0"), 115200, 0);
  char buffer[4] = {};
  // 256 is one more than a byte can hold, and a count of 0 is refused for writes and reads alike.
  EXPECT_EQ(serial_write_byte(pi, unsigned(handle), 256), wire::kBadParam);
  EXPECT_EQ(serial_write(pi, unsigned(handle), buffer, 0), wire::kBadParam);
  EXPECT_EQ(serial_read(pi, unsigned(handle), buffer, 0), wire::kBadParam);
  // An empty port makes both reads return an error code rather than 0; only the query for waiting
  // bytes answers 0.
  EXPECT_EQ(serial_read_byte(pi, unsigned(handle)), wire::kSerReadNoData);
  EXPECT_EQ(serial_read(pi, unsigned(handle), buffer, 4), wire::kSerReadNoData);
  EXPECT_EQ(serial_data_available(pi, unsigned(handle)), 0);
  EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
}

TEST_F(SerialTest, WithLoopbackWhatAProgramWritesComesBack) {
  UartModel uart(hibtest::board(), "/dev/ttyAMA0", true);
  const int handle = serial_open(pi, name("/dev/ttyAMA0"), 9600, 0);
  ASSERT_GE(handle, 0);
  std::string text = "hello, port";
  // The text is 11 bytes, and the single byte after it makes the 12 that the wait below expects.
  EXPECT_EQ(serial_write(pi, unsigned(handle), &text[0], unsigned(text.size())), 0);
  EXPECT_EQ(serial_write_byte(pi, unsigned(handle), 0xA5), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return serial_data_available(pi, unsigned(handle)) == 12; }));
  std::string back(10, '\0');
  // Taking 10 of the 12 bytes leaves 't' and 0xA5 in the queue, which shows that block and
  // single-byte reads share one order. 0xA5 must come back as 165, not as a negative number.
  EXPECT_EQ(serial_read(pi, unsigned(handle), &back[0], 10), 10);
  EXPECT_EQ(back, text.substr(0, 10));
  EXPECT_EQ(serial_read_byte(pi, unsigned(handle)), 't');
  EXPECT_EQ(serial_read_byte(pi, unsigned(handle)), 0xA5);
  EXPECT_EQ(serial_data_available(pi, unsigned(handle)), 0);
  // The counts are from the part's side: what the program wrote is received, and bytes returned by
  // loopback do not count as sent. Closing the port keeps the counts.
  EXPECT_EQ(uart.status(), "/dev/ttyAMA0 open at 9600 baud, loopback, 12 bytes received, 0 sent");
  EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
  EXPECT_EQ(uart.status(), "/dev/ttyAMA0 closed, loopback, 12 bytes received, 0 sent");
}

TEST_F(SerialTest, WithoutLoopbackWhatAProgramWritesIsPrintedALineAtATime) {
  UartModel uart(hibtest::board(), "/dev/serial0", false);
  const int handle = serial_open(pi, name("/dev/serial0"), 230400, 0);
  std::string text = "one\r\ntwo\x01\nthree";
  // The capture has to start before the write, or lines printed early would be missed.
  hibtest::CaptureStdout out;
  EXPECT_EQ(serial_write(pi, unsigned(handle), &text[0], unsigned(text.size())), 0);
  // received() also holds "three", which has no line end yet, so this waits for the whole text,
  // not just for the printed lines.
  ASSERT_TRUE(hibtest::wait_until([&] { return uart.received() == text; }));
  // A newline ends a printed line, other control characters appear as escapes, and the unfinished
  // "three" is not printed.
  EXPECT_EQ(out.text(), "/dev/serial0: one\\r\n/dev/serial0: two\\x01\n");
  EXPECT_EQ(serial_data_available(pi, unsigned(handle)), 0) << "nothing comes back without loopback";
  EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
}

TEST_F(SerialTest, TheScriptsSendReachesAnOpenPortAndIsLostOnAClosedOne) {
  // The lambda returns a value, so it can only use EXPECT_; the ASSERT_NE after it is what ends
  // the test on a null device.
  auto device = [] {
    std::string error;
    auto made = pigd::sim::make_device(hibtest::board(), "uart", {"/dev/ttyS1"}, error);
    EXPECT_NE(made, nullptr) << error;
    return made;
  }();
  ASSERT_NE(device, nullptr);
  // Sending to a closed port still counts as success, shown by the empty string. "too early" and
  // its newline are the 10 lost bytes in the status below.
  EXPECT_EQ(device->perform("send", {"too", "early"}), "");
  const int handle = serial_open(pi, name("/dev/ttyS1"), 19200, 0);
  // The arguments are joined by one space and a newline is added: 8 + 1 + 1 + 1 gives the 11 bytes
  // read back.
  EXPECT_EQ(device->perform("send", {"$GPGGA,1", "2"}), "");
  EXPECT_EQ(read_when_waiting(handle, 11), "$GPGGA,1 2\n");
  EXPECT_EQ(device->status(), "/dev/ttyS1 open at 19200 baud, printing, 0 bytes received, 11 sent, 10 lost");
  EXPECT_EQ(device->perform("send", {}), "send takes TEXT");
  EXPECT_EQ(device->perform("loopback", {"maybe"}), "loopback must be 'on' or 'off', not 'maybe'");
  EXPECT_EQ(serial_close(pi, unsigned(handle)), 0);
}

TEST_F(SerialTest, TheUartsBoardLine) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{}, "uart takes DEVICE [loopback]"},
      {{"/dev/ttyS0", "loop"}, "uart takes DEVICE [loopback]"},
      {{"/dev/null"}, "uart DEVICE must start with /dev/tty or /dev/serial, not '/dev/null'"},
  };
  // A refused board line must give both a null device and the message. A wrong second word gets
  // the same usage text as a missing device.
  for (const auto& b : bad) {
    std::string error;
    EXPECT_EQ(pigd::sim::make_device(hibtest::board(), "uart", b.args, error), nullptr);
    EXPECT_EQ(error, b.error);
  }
}

TEST_F(SerialTest, AResetClosesThePorts) {
  UartModel uart(hibtest::board(), "/dev/ttyS0", true);
  const int handle = serial_open(pi, name("/dev/ttyS0"), 9600, 0);
  ASSERT_GE(handle, 0);
  // The part itself outlives the reset; only the program's handle is gone, so closing it
  // afterwards reports an unknown handle.
  hibtest::reset_board();
  EXPECT_EQ(serial_close(pi, unsigned(handle)), wire::kBadHandle);
}

// ---- BSC ----------------------------------------------------------------------

TEST_F(SerialTest, TheBscSlaveQueuesWhatFitsInItsFifoAndTakesItsPins) {
  auto& board = hibtest::board();
  bsc_xfer_t transfer{};
  // Address 0x13, I2C mode, enabled with transmit and receive.
  transfer.control = (0x13u << 16) | (1u << 9) | (1u << 8) | (1u << 2) | 1u;
  // Four bytes more than the 16 that the transmit FIFO holds.
  transfer.txCnt = 20;
  for (int i = 0; i < 20; ++i) transfer.txBuf[i] = char('a' + i);
  // The client library turns the daemon's status word round; this is what it hands over.
  auto as_client_reads = [](uint32_t status) { return int(__builtin_bswap32(status)); };
  // From bit 16 up stands the number of bytes queued by this call, and from bit 6 the number now
  // in the transmit FIFO, here 16 each. Bit 2 says that FIFO is full and bit 1 that the receive
  // FIFO is empty.
  EXPECT_EQ(bsc_xfer(pi, &transfer), as_client_reads((16u << 16) | (16u << 6) | (1u << 2) | (1u << 1)));
  EXPECT_EQ(transfer.rxCnt, 0);
  EXPECT_EQ(board.lines().get_mode(18), pigd::kAlt3);
  EXPECT_EQ(board.lines().get_mode(19), pigd::kAlt3);
  EXPECT_EQ(board.lines().get_mode(20), pigd::kInput) << "the SPI pins are not taken in I2C mode";

  transfer.txCnt = 1;
  // Nothing was queued, so the field at bit 16 is 0 while the fill level stays at 16.
  EXPECT_EQ(bsc_xfer(pi, &transfer), as_client_reads((16u << 6) | (1u << 2) | (1u << 1))) << "the FIFO is full";
  transfer.control |= 1u << 7;  // BK: clear the FIFOs
  // The clearing comes before the queueing: the new byte is accepted, the level is 1 and the full
  // bit is gone.
  EXPECT_EQ(bsc_xfer(pi, &transfer), as_client_reads((1u << 16) | (1u << 6) | (1u << 1)));

  transfer.control = 0;
  transfer.txCnt = 0;
  EXPECT_EQ(bsc_xfer(pi, &transfer), 0);
  EXPECT_EQ(board.lines().get_mode(18), pigd::kInput);
  EXPECT_EQ(board.lines().get_mode(19), pigd::kInput);
}

// ---- the wire part ------------------------------------------------------------

TEST_F(SerialTest, AWireMakesAnInputFollowAnOutputAtTheSameTick) {
  auto& board = hibtest::board();
  pigd::sim::JumperModel wire_part(board, 17, 27);
  // The pull-up makes the two states distinguishable: 27 can read 0 only while the wire carries
  // 17's low level to it.
  ASSERT_EQ(board.lines().set_pull(27, pigd::kPullUp), 0);
  EXPECT_EQ(board.lines().read(27), 0) << "17 is pulled down at power-on";
  // Drops earlier changes, so that exactly the two edges made below are compared.
  board.record().clear_record();
  ASSERT_EQ(board.lines().write(17, 1), 0);
  EXPECT_EQ(board.lines().read(27), 1);
  ASSERT_EQ(board.lines().write(17, 0), 0);
  const auto from = board.record().level_changes(17);
  const auto to = board.record().level_changes(27);
  ASSERT_EQ(from.size(), 2u);
  ASSERT_EQ(to.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(to[i].tick, from[i].tick);
    EXPECT_EQ(to[i].level, from[i].level);
  }
  EXPECT_EQ(wire_part.perform("cut", {}), "");
  EXPECT_EQ(board.lines().read(27), 1) << "cut, 27 reads its pull-up";
  // Neither of these changes may reach 27 or be counted while the wire is cut.
  ASSERT_EQ(board.lines().write(17, 1), 0);
  ASSERT_EQ(board.lines().write(17, 0), 0);
  EXPECT_EQ(board.lines().read(27), 1);
  // Joining takes over 17's present level at once, without waiting for its next edge.
  EXPECT_EQ(wire_part.perform("join", {}), "");
  EXPECT_EQ(board.lines().read(27), 0);
  // The 2 are the rise and fall before the cut; the level taken over on joining is not counted.
  EXPECT_EQ(wire_part.status(), "17 -> 27, joined, level 0, 2 changes passed");
  hibtest::reset_board();
  ASSERT_EQ(board.lines().write(17, 1), 0);
  EXPECT_EQ(board.lines().read(27), 1) << "the wire stays through a reset";
  EXPECT_EQ(wire_part.perform("pull", {}), "a wire knows cut and join, not 'pull'");
}

TEST_F(SerialTest, TheWiresBoardLine) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"17"}, "wire takes FROM TO"},
      {{"17", "17"}, "wire FROM and TO must be different lines"},
      {{"17", "54"}, "wire TO must be"},
  };
  for (const auto& b : bad) {
    std::string error;
    EXPECT_EQ(pigd::sim::make_device(hibtest::board(), "wire", b.args, error), nullptr);
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
  }
}

}  // namespace
