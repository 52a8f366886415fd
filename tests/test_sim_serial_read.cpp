// Bit-bang serial read through the daemon's C client library: a serial wave
// sent on a line is read back by a reader on the same line, at every word
// size; inverted lines; the ring buffer's limits; the error codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client_test.h"
#include "client_waves.h"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

namespace wire = pigd::wire;

constexpr unsigned kLine = 20;

class SimSerialRead : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    ASSERT_EQ(set_mode(pi, kLine, 1), 0);
  }

  static bool wait_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wave_tx_busy(pi)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Reads until `count` bytes came or nothing more arrives for a while (the
  // last word ends at its line's watchdog, a millisecond or more later).
  static std::vector<uint8_t> read_back(size_t count, size_t chunk = 65535) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buffer(chunk);
    hibtest::wait_until([&] {
      const int n = bb_serial_read(pi, kLine, buffer.data(), buffer.size());
      if (n > 0) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
      return got.size() >= count;
    });
    return got;
  }
  static int send_serial(unsigned baud, unsigned bits, std::string data) {
    const int added = wave_add_serial(pi, kLine, baud, bits, 2, 0, unsigned(data.size()), data.data());
    if (added < 0) return added;
    const int id = wave_create(pi);
    return id < 0 ? id : wave_send_once(pi, unsigned(id));
  }
};

// ---- main paths ----------------------------------------------------------------

TEST_F(SimSerialRead, ASerialWaveIsReadBackOnTheSameLine) {
  struct Case {
    unsigned baud, bits;
    std::string data;  // bytes as the wave takes them: 1, 2 or 4 a word
  };
  const std::string text("Hello, waves! \x01\x80\xff\x00\x55", 19);
  const std::vector<Case> cases = {
      {9600, 8, text},
      {250000, 8, text},
      {115200, 7, std::string("\x7f\x00\x2a\x55", 4)},
      {1200, 5, std::string("\x1f\x00\x15\x0a", 4)},
      {57600, 12, std::string("\xff\x0f\x34\x02\x00\x00", 6)},
      {19200, 16, std::string("\x34\x12\xff\xff\x00\x80", 6)},
      {38400, 32, std::string("\x78\x56\x34\x12\x00\x00\x00\x80", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("baud " + std::to_string(c.baud) + ", " + std::to_string(c.bits) + " bits");
    ASSERT_EQ(gpio_write(pi, kLine, 1), 0);
    ASSERT_EQ(bb_serial_read_open(pi, kLine, c.baud, c.bits), 0);
    ASSERT_GT(send_serial(c.baud, c.bits, c.data), 0);
    ASSERT_TRUE(wait_idle());
    const std::vector<uint8_t> got = read_back(c.data.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), c.data);
    EXPECT_EQ(bb_serial_read_close(pi, kLine), 0);
    ASSERT_EQ(wave_clear(pi), 0);
  }
}

TEST_F(SimSerialRead, InvertedReaderDecodesAnInvertedLine) {
  // 'A' at 5000 baud (200 µs a bit) on a line idling low: start bit high,
  // the data bits inverted, the stop bit low.
  const uint32_t line = 1u << kLine;
  const unsigned bits[] = {1, 0, 1, 1, 1, 1, 1, 0, 1, 0};  // start, 'A' inverted LSB first, stop
  std::vector<gpioPulse_t> pulses = {{0, line, 1000}};
  for (unsigned b : bits) pulses.push_back(b ? gpioPulse_t{line, 0, 200} : gpioPulse_t{0, line, 200});
  ASSERT_EQ(bb_serial_read_open(pi, kLine, 5000, 8), 0);
  EXPECT_EQ(bb_serial_invert(pi, kLine, 1), 0);
  ASSERT_GT(wave_add_generic(pi, unsigned(pulses.size()), pulses.data()), 0);
  const int id = wave_create(pi);
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_once(pi, unsigned(id)), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<uint8_t> got = read_back(1);
  EXPECT_EQ(std::string(got.begin(), got.end()), "A");
}

TEST_F(SimSerialRead, TheReaderUsesTheLinesWatchdogAndCloseStopsIt) {
  ASSERT_EQ(gpio_write(pi, kLine, 1), 0);
  // 8 data bits at 1200 baud: (8 + 2) bits of 833 µs is 8 ms.
  ASSERT_EQ(bb_serial_read_open(pi, kLine, 1200, 8), 0);
  EXPECT_EQ(hibtest::board().lines().watchdog_timeout(kLine), 0u) << "armed only at a start bit";
  ASSERT_EQ(gpio_write(pi, kLine, 0), 0);
  EXPECT_EQ(hibtest::board().lines().watchdog_timeout(kLine), 8u);
  // The line stays low: at the timeout a 0 word is taken and, the line still
  // low, a new character starts.
  const std::vector<uint8_t> got = read_back(1, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(bb_serial_read_close(pi, kLine), 0);
  EXPECT_EQ(hibtest::board().lines().watchdog_timeout(kLine), 0u);
}

// ---- edges -------------------------------------------------------------------

TEST_F(SimSerialRead, AFullRingKeepsItsOldestWordsAndDropsTheNewest) {
  // 8400 characters at 100000 baud (0.84 s): seven waves of 1200 zero bytes, then "Z".
  ASSERT_EQ(gpio_write(pi, kLine, 1), 0);
  ASSERT_EQ(bb_serial_read_open(pi, kLine, 100000, 8), 0);
  std::string zeros(1200, '\0');
  ASSERT_GT(wave_add_serial(pi, kLine, 100000, 8, 2, 0, unsigned(zeros.size()), zeros.data()), 0);
  const int block = wave_create(pi);
  char z[] = "Z";
  ASSERT_GT(wave_add_serial(pi, kLine, 100000, 8, 2, 0, 1, z), 0);
  const int last = wave_create(pi);
  ASSERT_GE(block, 0);
  ASSERT_GE(last, 0);
  std::vector<uint8_t> chain = {255, 0, uint8_t(block), 255, 1, 7, 0, uint8_t(last)};
  ASSERT_EQ(wave_chain(pi, reinterpret_cast<char*>(chain.data()), unsigned(chain.size())), 0);
  ASSERT_TRUE(wait_idle());
  // The ring (8192 bytes) never overtakes its read position: the newest
  // words all went to one slot past the 8191 kept.
  const std::vector<uint8_t> got = read_back(8191);
  ASSERT_EQ(got.size(), 8191u);
  EXPECT_EQ(std::count(got.begin(), got.end(), 0), 8191);
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(bb_serial_read(pi, kLine, buffer.data(), buffer.size()), 0);
  // Room again: the next word goes to the ring's last slot and is read from there.
  ASSERT_GT(wave_send_once(pi, unsigned(last)), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<uint8_t> next = read_back(1);
  EXPECT_EQ(std::string(next.begin(), next.end()), "Z");
}

TEST_F(SimSerialRead, ReadsTakeWholeWords) {
  ASSERT_EQ(gpio_write(pi, kLine, 1), 0);
  ASSERT_EQ(bb_serial_read_open(pi, kLine, 250000, 16), 0);
  ASSERT_GT(send_serial(250000, 16, std::string("\x01\x00\x02\x00\x03\x00", 6)), 0);
  ASSERT_TRUE(wait_idle());  // each word ends in a 0 bit: its stop edge completes it
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(bb_serial_read(pi, kLine, buffer.data(), 3), 2) << "rounded down to a whole word";
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(bb_serial_read(pi, kLine, buffer.data(), 16), 4);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[2], 3);
}

// ---- errors --------------------------------------------------------------------

TEST_F(SimSerialRead, ErrorCodes) {
  std::vector<uint8_t> buffer(4);
  const std::vector<std::pair<int, int>> cases = {
      {bb_serial_read_open(pi, 32, 9600, 8), wire::kBadUserGpio},
      {bb_serial_read_open(pi, kLine, 49, 8), wire::kBadWaveBaud},
      {bb_serial_read_open(pi, kLine, 250001, 8), wire::kBadWaveBaud},
      {bb_serial_read_open(pi, kLine, 9600, 0), wire::kBadDatabits},
      {bb_serial_read_open(pi, kLine, 9600, 33), wire::kBadDatabits},
      {bb_serial_read(pi, kLine, buffer.data(), buffer.size()), wire::kNotSerialGpio},
      {bb_serial_read(pi, 32, buffer.data(), buffer.size()), wire::kBadUserGpio},
      {bb_serial_invert(pi, kLine, 1), wire::kNotSerialGpio},
      {bb_serial_read_close(pi, kLine), wire::kNotSerialGpio},
      {bb_serial_read_close(pi, 32), wire::kBadUserGpio},
      {bb_serial_read_open(pi, kLine, 9600, 8), 0},
      {bb_serial_read_open(pi, kLine, 9600, 8), wire::kGpioInUse},
      {bb_serial_invert(pi, kLine, 2), wire::kBadSerInvert},
      {bb_serial_invert(pi, 32, 0), wire::kBadUserGpio},
      {bb_serial_read(pi, kLine, buffer.data(), buffer.size()), 0},
      {bb_serial_read_close(pi, kLine), 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  hibtest::RawClient raw(hibtest::server_port());
  ASSERT_EQ(raw.command(wire::kSlro, kLine, 9600, hibtest::u32_ext(8)).result, 0);
  EXPECT_EQ(raw.command(wire::kSlr, kLine, 0).result, wire::kBadSerialCount);
}

}  // namespace
