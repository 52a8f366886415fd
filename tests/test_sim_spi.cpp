// SPI on the simulated board through the daemon's C client library: the
// hardware blocks' checks, pins and traffic on the lines, the converters on
// the main block's chip enables, and bit-banged SPI on any lines.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client_test.h"
#include "pigsim/adc_model.hpp"
#include "pigsim/device.hpp"
#include "pigd/server.hpp"
#include "pigsim/vcd_writer.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "pigsim/jumper_model.hpp"
#include "sim_fixture.h"
#include "spi_serial_client.h"

namespace {

using pigd::sim::AdcModel;
namespace wire = pigd::wire;

// GPIO 8 to 11 are the main block's pins, and kAux is the bit of the open flags that asks for the
// auxiliary block instead, so tests can OR it with the other flag bits.
constexpr unsigned kCe0 = 8, kMiso = 9, kMosi = 10, kSclk = 11;
constexpr unsigned kAux = 1u << 8;

class SpiTest : public hibtest::ClientTest {
 protected:
  // Takes `out` by value because the client call wants non-const pointers. The receive buffer
  // starts as 0xEE, so a byte the transfer left unwritten shows up in the caller's comparison. The
  // count is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  static std::vector<uint8_t> xfer(int handle, std::vector<uint8_t> out) {
    std::vector<uint8_t> in(out.size(), 0xEE);
    const int n = spi_xfer(pi, unsigned(handle), reinterpret_cast<char*>(out.data()),
                           reinterpret_cast<char*>(in.data()), unsigned(out.size()));
    EXPECT_EQ(n, int(out.size()));
    return in;
  }
};

// What the record shows of a line at `tick`: its level after every change up to then.
unsigned level_at(const std::vector<pigd::sim::LevelChange>& changes, uint32_t tick, unsigned before) {
  // `before` is the answer when the record has no change up to `tick`, which is the usual case for
  // a line that kept its level since the record was cleared.
  unsigned level = before;
  // The signed difference keeps the order right across the 32-bit tick's wrap: a change at
  // 4294967290 seen from tick 6 gives -12 and counts as earlier. A change at `tick` itself counts
  // too. The last match wins, so the changes must be in time order.
  for (const auto& change : changes)
    if (int32_t(change.tick - tick) <= 0) level = change.level;
  return level;
}

// The bytes a receiver on `data` reads at the rising edges of `clock`.
std::vector<uint8_t> decode(unsigned clock, unsigned data, unsigned data_before) {
  // Sampling at rising edges fits SPI modes 0 and 3; in modes 1 and 2 data is valid at the falling
  // edge, so this would read the wrong moments.
  const auto& board = hibtest::board();
  const auto data_changes = board.record().level_changes(data);
  std::vector<uint8_t> bytes;
  unsigned bits = 0;
  for (const auto& edge : board.record().level_changes(clock)) {
    if (edge.level != 1) continue;
    // A new byte starts at every eighth rising edge. If the clock stops inside a byte, the last
    // entry holds just the bits seen so far, in its low end.
    if (bits % 8 == 0) bytes.push_back(0);
    // Most significant bit first: the bits 1, 0, 1 turn the byte into 1, 2 and then 5.
    bytes.back() = uint8_t(bytes.back() << 1 | level_at(data_changes, edge.tick, data_before));
    ++bits;
  }
  return bytes;
}

// The distance between neighbouring entries is one clock period, and the number of entries is the
// number of bits clocked.
std::vector<uint32_t> rising_ticks(unsigned gpio) {
  std::vector<uint32_t> ticks;
  for (const auto& change : hibtest::board().record().level_changes(gpio))
    if (change.level == 1) ticks.push_back(change.tick);
  return ticks;
}

// Cases with several bad values pin down the order: channel 5 with baud 10 and flags 0x800000
// answers for the channel, and the same with channel 0 answers for the speed, so the flags come
// last. The speeds tried lie one step outside the range from 32000 to 125000000.
TEST_F(SpiTest, OpenChecksChannelSpeedAndFlagsInTheDaemonsOrder) {
  const struct {
    unsigned channel, baud, flags;
    int expected;
  } cases[] = {
      {2, 500000, 0, wire::kBadSpiChannel},      {3, 500000, kAux, wire::kBadSpiChannel},
      {0, 31999, 0, wire::kBadSpiSpeed},         {0, 125000001, 0, wire::kBadSpiSpeed},
      {5, 10, 0x800000, wire::kBadSpiChannel},   {0, 10, 0x800000, wire::kBadSpiSpeed},
      {0, 500000, 0x400001, wire::kBadFlags},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spi_open(pi, c.channel, c.baud, c.flags), c.expected) << c.channel << " " << c.baud << " " << c.flags;
  }
  // Exactly 0x400000 passes the daemon's test; the auxiliary block has a third chip enable.
  for (unsigned flags : {0x400000u, kAux}) {
    // Channel 2 is refused on the main block, so it is used only with kAux. 32000 is the lowest
    // speed accepted, next to the 31999 refused above.
    const int handle = spi_open(pi, flags == kAux ? 2 : 0, 32000, flags);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
  }
  // With this hardware revision the board has no auxiliary block, so an otherwise valid open
  // fails. The revision is changed again afterwards because the tests share one board.
  hibtest::board().system().set_hardware_revision(15);
  EXPECT_EQ(spi_open(pi, 0, 500000, kAux), wire::kNoAuxSpi);
  hibtest::board().system().set_hardware_revision(0xA02082);
}

// One channel may be opened many times, and handles are given out from 0 upwards. The limit of 32
// counts handles over all channels: the 33rd open asks for channel 1, which has none yet, and is
// still refused.
TEST_F(SpiTest, HandlesRunOutAtThirtyTwoAndUnknownOnesAreRefused) {
  std::vector<int> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(spi_open(pi, 0, 500000, 0));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(handles[size_t(i)], i);
  EXPECT_EQ(spi_open(pi, 1, 500000, 0), wire::kNoHandle);
  for (int handle : handles) EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
  char buffer[4] = {};
  // Handle 3 was valid until the loop above closed it, while 32 lies past the last slot; both get
  // the same error.
  EXPECT_EQ(spi_close(pi, 3), wire::kBadHandle);
  EXPECT_EQ(spi_close(pi, 32), wire::kBadHandle);
  EXPECT_EQ(spi_read(pi, 3, buffer, 4), wire::kBadHandle);
  EXPECT_EQ(spi_write(pi, 3, buffer, 4), wire::kBadHandle);
  EXPECT_EQ(spi_xfer(pi, 3, buffer, buffer, 4), wire::kBadHandle);
}

TEST_F(SpiTest, TheFirstOpenTakesTheBlocksPinsAndTheLastCloseGivesThemBack) {
  auto& board = hibtest::board();
  // An output mode set beforehand lets the end of the test tell a restored mode from a plain fall
  // back to input, which the other pins could not show.
  ASSERT_EQ(board.lines().set_mode(kCe0, pigd::kOutput), 0);
  // CE1 not taken (u1): GPIO 7 stays as it is.
  const int first = spi_open(pi, 0, 500000, 1u << 6);
  // This open does not carry the flag that spares CE1, yet GPIO 7 stays an input: the pins are
  // taken by the first open, and later opens leave them as they are.
  const int second = spi_open(pi, 1, 500000, 0);
  for (unsigned gpio : {kCe0, kMiso, kMosi, kSclk}) EXPECT_EQ(board.lines().get_mode(gpio), pigd::kAlt0) << gpio;
  EXPECT_EQ(board.lines().get_mode(7), pigd::kInput);
  EXPECT_EQ(board.lines().read(kCe0), 1) << "an active-low chip enable idles high";
  EXPECT_EQ(spi_close(pi, unsigned(first)), 0);
  EXPECT_EQ(board.lines().get_mode(kSclk), pigd::kAlt0) << "another handle still uses the block";
  // With no handle left the block returns each pin to the mode it had before the first open, so
  // CE0 is an output again and the others are inputs.
  EXPECT_EQ(spi_close(pi, unsigned(second)), 0);
  EXPECT_EQ(board.lines().get_mode(kCe0), pigd::kOutput);
  for (unsigned gpio : {7u, kMiso, kMosi, kSclk}) EXPECT_EQ(board.lines().get_mode(gpio), pigd::kInput) << gpio;

  // The auxiliary block drives its chip enables as outputs at their inactive level.
  const int aux = spi_open(pi, 2, 500000, kAux | (1u << 4));
  // Bit 4 of the flags turns the polarity of CE2 alone, so GPIO 16 idles at 0 while GPIO 18, still
  // active low, idles at 1.
  EXPECT_EQ(board.lines().get_mode(16), pigd::kOutput);
  EXPECT_EQ(board.lines().read(16), 0) << "CE2 active high idles low";
  EXPECT_EQ(board.lines().read(18), 1);
  for (unsigned gpio : {19u, 20u, 21u}) EXPECT_EQ(board.lines().get_mode(gpio), pigd::kAlt4) << gpio;
  EXPECT_EQ(spi_close(pi, unsigned(aux)), 0);
  EXPECT_EQ(board.lines().get_mode(16), pigd::kInput);
}

TEST_F(SpiTest, ATransferShowsOnTheLinesAtTheHandlesSpeed) {
  AdcModel adc(hibtest::board(), AdcModel::Type::kMcp3008, 0);
  ASSERT_TRUE(adc.set_input(2, 3.3));  // code 1023
  const int handle = spi_open(pi, 0, 100000, 0);  // mode 0: 10 us a bit
  ASSERT_GE(handle, 0);
  // Cleared after the open, so that the open's own pin changes do not mix with the two chip enable
  // edges counted below.
  hibtest::board().record().clear_record();
  // 0x01 ends in the start bit, and 0xA0 is binary 1010 0000: single-ended, then channel 010. The
  // ten-bit answer fills the low two bits of the second byte and the whole third one, so 1023
  // arrives as 0x03, 0xFF.
  const auto in = xfer(handle, {0x01, 0xA0, 0x00});
  EXPECT_EQ(in, (std::vector<uint8_t>{0x00, 0x03, 0xFF}));

  // Reading both data lines back from the record shows that the wire carried the same bytes as the
  // client's buffers.
  EXPECT_EQ(decode(kSclk, kMosi, 0), (std::vector<uint8_t>{0x01, 0xA0, 0x00}));
  EXPECT_EQ(decode(kSclk, kMiso, 0), in);
  const auto clock = rising_ticks(kSclk);
  ASSERT_EQ(clock.size(), 24u);
  for (size_t i = 1; i < clock.size(); ++i) EXPECT_EQ(clock[i] - clock[i - 1], 10u) << i;
  const auto select = hibtest::board().record().level_changes(kCe0);
  ASSERT_EQ(select.size(), 2u);
  EXPECT_EQ(select[0].level, 0u);
  // Ticks are compared through a signed difference, so the check holds when the tick wraps during
  // the transfer: the select falls before the first clock edge and rises after the last.
  EXPECT_LT(int32_t(select[0].tick - clock.front()), 0);
  EXPECT_GT(int32_t(select[1].tick - clock.back()), 0);
  // Three bytes are 24 bits of 10 us, hence at least 240 us.
  EXPECT_GE(select[1].tick - select[0].tick, 240u);
  EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
}

TEST_F(SpiTest, ALongTransferDrawsItsFirstBytesAndHoldsTheChipEnableToTheEnd) {
  const int handle = spi_open(pi, 0, 250000, 0);  // 4 us a bit
  std::vector<uint8_t> out(300, 0x5A);
  hibtest::board().record().clear_record();
  const auto in = xfer(handle, out);
  EXPECT_EQ(in, std::vector<uint8_t>(300, 0x00)) << "nothing answers: MISO's pull-down reads 0";
  // Only the first kSpiDrawnBytes bytes appear as clock edges, though all 300 are transferred. The
  // chip enable still spans the full 300 x 8 x 4 = 9600 us, so a listener on the lines sees the
  // true length.
  EXPECT_EQ(rising_ticks(kSclk).size(), pigd::sim::SpiFront::kSpiDrawnBytes * 8);
  const auto select = hibtest::board().record().level_changes(kCe0);
  ASSERT_EQ(select.size(), 2u);
  EXPECT_GE(select[1].tick - select[0].tick, 300u * 8 * 4);
  EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
}

TEST_F(SpiTest, AVcdOfTheBusLinesShowsTheTransfer) {
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "spi" + std::to_string(::getpid()) + ".vcd";
  // Opened before the writer starts, so that CE0 already idles high in the file's initial levels
  // and the pin setup adds no changes.
  const int handle = spi_open(pi, 0, 100000, 0);
  std::string text;
  {
    // The order of the lines decides their identifiers in the file: CE0 becomes ! and SCLK becomes
    // \", which the counts below rely on.
    pigd::sim::VcdWriter vcd(hibtest::board(), path, {kCe0, kSclk});
    ASSERT_TRUE(vcd.ok()) << vcd.error();
    xfer(handle, {0xC3});
    // Closed before the file is read back, so that the text holds the whole transfer.
    vcd.close();
    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  std::remove(path.c_str());
  // After the initial levels (CE0 high, SCLK low): CE0 falls and rises once,
  // SCLK rises and falls eight times.
  const std::string body = text.substr(text.find("$end\n", text.find("$dumpvars")) + 5);
  // Counts whole lines, as the newline on both sides keeps a match inside a longer line out. The
  // search goes on one character after the last match, because the newline that ends one line also
  // begins the next and must stay available.
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = body.find("\n" + line + "\n"); at != std::string::npos; at = body.find("\n" + line + "\n", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("0!"), 1u) << text;
  EXPECT_EQ(count("1!"), 1u) << text;
  EXPECT_EQ(count("1\""), 8u) << text;
  EXPECT_EQ(count("0\""), 8u) << text;
  EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
}

TEST_F(SpiTest, TheAuxiliaryBlocksWordSizeAndTheMainBlocksThreeWireMode) {
  // Twelve-bit words: two bytes each, twelve clocks each.
  const int aux = spi_open(pi, 0, 100000, kAux | (12u << 16));
  hibtest::board().record().clear_record();
  xfer(aux, {0x34, 0x12, 0x78, 0x56});
  // Two words of twelve bits give 24 clocks; the same four bytes as eight-bit words would give 32.
  // GPIO 21 is the auxiliary clock.
  EXPECT_EQ(rising_ticks(21).size(), 24u);
  const auto select = hibtest::board().record().level_changes(18);
  ASSERT_EQ(select.size(), 2u) << "the auxiliary chip enable is written for the transfer";
  EXPECT_EQ(select[0].level, 0u);
  EXPECT_EQ(spi_close(pi, unsigned(aux)), 0);

  // Three-wire, one byte written: the rest is read back on MOSI.
  AdcModel adc(hibtest::board(), AdcModel::Type::kMcp3008, 0);
  ASSERT_TRUE(adc.set_input(0, 3.3));
  // Bit 9 turns on three-wire mode, and the field from bit 10 holds the number of bytes to write
  // before the line turns round, here 1.
  const int handle = spi_open(pi, 0, 100000, (1u << 9) | (1u << 10));
  hibtest::board().record().clear_record();
  // The two 0xFF bytes are placeholders that must not reach the converter: had they been sent,
  // they would have asked for a single-ended channel.
  const auto in = xfer(handle, {0x01, 0xFF, 0xFF});
  // The converter saw 0x01, 0, 0: differential CH0+ CH1-, 3.3 V, code 1023.
  EXPECT_EQ(in, (std::vector<uint8_t>{0x00, 0x03, 0xFF}));
  EXPECT_EQ(adc.conversions(), 1u);
  // The one line carries both directions: first the byte written, then the converter's two answer
  // bytes.
  EXPECT_EQ(decode(kSclk, kMosi, 0), (std::vector<uint8_t>{0x01, 0x03, 0xFF}));
  EXPECT_TRUE(hibtest::board().record().level_changes(kMiso).empty()) << "MISO is not used in three-wire mode";
  EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
}

TEST_F(SpiTest, ReadWriteAndEmptyTransfers) {
  AdcModel adc(hibtest::board(), AdcModel::Type::kMcp3008, 1);
  const int handle = spi_open(pi, 1, 1000000, 0);
  char out[3] = {1, char(0x80), 0};
  // A write returns the number of bytes and not the answer, so the conversion it starts is proved
  // by the converter's counter at the end.
  EXPECT_EQ(spi_write(pi, unsigned(handle), out, 3), 3);
  char in[3] = {7, 7, 7};
  EXPECT_EQ(spi_read(pi, unsigned(handle), in, 3), 3);
  EXPECT_EQ(std::string(in, 3), std::string(3, '\0')) << "zeros sent: no start bit, no answer";
  // A length of zero is a success that returns 0, and it starts no conversion.
  EXPECT_EQ(spi_read(pi, unsigned(handle), in, 0), 0);
  EXPECT_EQ(adc.conversions(), 1u);
  EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
}

// The code is volts / vref x 1024 for the mcp3008 and x 4096 for the mcp3202, cut down to a whole
// number: 1.0 V of 5 is 204.8 and reads 204. An input equal to vref would give 1024 or 4096 and is
// held to 1023 or 4095.
TEST_F(SpiTest, TheConvertersAnswerTheCodeOfTheSetVoltageAtEitherReference) {
  const struct {
    AdcModel::Type type;
    double vref;
    unsigned channel;
    double volts;
    unsigned code;
  } cases[] = {
      {AdcModel::Type::kMcp3008, 3.3, 0, 1.65, 512},  {AdcModel::Type::kMcp3008, 3.3, 7, 3.3, 1023},
      {AdcModel::Type::kMcp3008, 3.3, 3, 0.825, 256}, {AdcModel::Type::kMcp3008, 3.3, 5, 0.0, 0},
      {AdcModel::Type::kMcp3008, 5.0, 4, 2.5, 512},   {AdcModel::Type::kMcp3008, 5.0, 1, 1.0, 204},
      {AdcModel::Type::kMcp3202, 3.3, 0, 1.65, 2048}, {AdcModel::Type::kMcp3202, 3.3, 1, 3.3, 4095},
      {AdcModel::Type::kMcp3202, 5.0, 1, 1.25, 1024}, {AdcModel::Type::kMcp3202, 5.0, 0, 0.001, 0},
  };
  for (const auto& c : cases) {
    AdcModel adc(hibtest::board(), c.type, 0, c.vref);
    ASSERT_TRUE(adc.set_input(c.channel, c.volts));
    const int handle = spi_open(pi, 0, 1000000, 0);
    unsigned code = 0;
    if (c.type == AdcModel::Type::kMcp3008) {
      // The channel sits in bits 4 to 6 below the single-ended bit, so channel 7 is sent as 0xF0.
      const auto in = xfer(handle, {0x01, uint8_t(0x80 | c.channel << 4), 0x00});
      code = unsigned(in[1] & 0x03) << 8 | in[2];
    } else {
      // Here the channel is bit 6, and bit 5 asks for most significant bit first: channel 1 is
      // sent as 0xE0. Twelve bits leave four in the second byte, hence the wider mask.
      const auto in = xfer(handle, {0x01, uint8_t(0xA0 | c.channel << 6), 0x00});
      code = unsigned(in[1] & 0x0F) << 8 | in[2];
    }
    EXPECT_EQ(code, c.code) << adc.kind() << " vref " << c.vref << " ch" << c.channel << " " << c.volts << " V";
    EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
  }
}

TEST_F(SpiTest, DifferentialPairsLeadingZerosTheLsbFirstTailAndTheModes) {
  AdcModel adc(hibtest::board(), AdcModel::Type::kMcp3008, 0);
  ASSERT_TRUE(adc.set_input(0, 2.0));
  ASSERT_TRUE(adc.set_input(1, 0.5));
  // A second converter on the other chip enable, with its own reference, shows that each handle
  // reaches its own device.
  AdcModel pair(hibtest::board(), AdcModel::Type::kMcp3202, 1, 5.0);
  ASSERT_TRUE(pair.set_input(0, 1.0));
  ASSERT_TRUE(pair.set_input(1, 3.5));
  const int h0 = spi_open(pi, 0, 1000000, 0);
  const int h1 = spi_open(pi, 1, 1000000, 0);
  // CH0+ CH1-: 1.5 V of 3.3 is 465; the other way round is negative: 0.
  EXPECT_EQ(xfer(h0, {0x01, 0x00, 0x00}), (std::vector<uint8_t>{0x00, 0x01, 0xD1}));
  // 0x10 selects CH1+ CH0-, 0.5 V minus 2.0 V, and a negative difference reads as 0 and does not
  // wrap.
  EXPECT_EQ(xfer(h0, {0x01, 0x10, 0x00}), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
  // The mcp3202's ODD/SIGN 1: CH1+ CH0-, 2.5 V of 5 is 2048.
  EXPECT_EQ(xfer(h1, {0x01, 0x60, 0x00}), (std::vector<uint8_t>{0x00, 0x08, 0x00}));
  // A leading zero byte moves the answer; clocks after the code give it
  // again least significant bit first: 2.0 V is 620 = 0b1001101100.
  EXPECT_EQ(xfer(h0, {0x00, 0x01, 0x80, 0x00}), (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x6C}));
  // The tail does not repeat the lowest bit. After 1001101100 come bits 1 to 8, which are 0, 1, 1,
  // 0, 1, 1, 0, 0 or 0x6C, and then bit 9, a 1 followed by zeros, which makes 0x80.
  EXPECT_EQ(xfer(h0, {0x01, 0x80, 0x00, 0x00, 0x00}), (std::vector<uint8_t>{0x00, 0x02, 0x6C, 0x6C, 0x80}));
  EXPECT_EQ(spi_close(pi, unsigned(h0)), 0);
  EXPECT_EQ(spi_close(pi, unsigned(h1)), 0);
  // The low two flag bits are the SPI mode. The converter answers in mode 3 as it does in mode 0,
  // and stays silent in modes 1 and 2, where the line reads zeros.
  for (unsigned mode : {1u, 2u, 3u}) {
    const int handle = spi_open(pi, 0, 1000000, mode);
    const auto in = xfer(handle, {0x01, 0x80, 0x00});
    EXPECT_EQ(in, mode == 3 ? (std::vector<uint8_t>{0x00, 0x02, 0x6C}) : std::vector<uint8_t>(3, 0)) << mode;
    EXPECT_EQ(spi_close(pi, unsigned(handle)), 0);
  }
}

TEST_F(SpiTest, TheConvertersBoardLineAndScriptVerb) {
  std::string error;
  const struct {
    const char* kind;
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {"mcp3008", {}, "mcp3008 takes CE [vref=V] [chN=VOLTS]..."},
      {"mcp3008", {"2"}, "mcp3008 CE (the main SPI's chip enable) must be"},
      {"mcp3008", {"0", "vref=0"}, "mcp3008 vref must be above 0 and at most 5.5 V, not 0"},
      {"mcp3008", {"0", "ch8=1"}, "mcp3008 channel must be"},
      {"mcp3202", {"1", "ch0=3.4"}, "mcp3202 ch0 must be 0 to 3.3 V (vref), not 3.4"},
      {"mcp3202", {"1", "volts=1"}, "mcp3202 takes CE [vref=V] [chN=VOLTS]..., not 'volts=1'"},
  };
  for (const auto& b : bad) {
    // Emptied for each case, so that a message left by the one before cannot satisfy the check.
    error.clear();
    EXPECT_EQ(pigd::sim::make_device(hibtest::board(), b.kind, b.args, error), nullptr);
    // rfind with position 0 tests for a prefix, so the table may hold just the start of a longer
    // message.
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
  }
  auto adc = pigd::sim::make_device(hibtest::board(), "mcp3202", {"1", "vref=5", "ch1=2.5"}, error);
  ASSERT_NE(adc, nullptr) << error;
  // An empty string means the action was done; any other text is the reason for refusing it.
  EXPECT_EQ(adc->perform("set", {"0", "1.25"}), "");
  EXPECT_EQ(adc->perform("set", {"2", "1"}).rfind("the channel must be", 0), 0u);
  // The limit follows the vref=5 of the board line: 5.1 is refused here, while 3.4 was already too
  // much at the default 3.3 V. The refused calls leave the inputs as they were, as the status
  // below shows.
  EXPECT_EQ(adc->perform("set", {"0", "5.1"}), "the input must be 0 to 5 V (vref), not 5.1");
  EXPECT_EQ(adc->status(), "ch0 1.25 V, ch1 2.5 V (vref 5 V), 0 conversions");
}

// ---- bit-banged SPI ------------------------------------------------------------

constexpr unsigned kCs = 5, kBbMiso = 6, kBbMosi = 12, kBbSclk = 13;

TEST_F(SpiTest, BitBangOpenChecks) {
  // Each of the four lines is tested before the open's own checks.
  const struct {
    unsigned cs, miso, mosi, sclk;
  } refused[] = {{1, kBbMiso, kBbMosi, kBbSclk}, {kCs, 30, kBbMosi, kBbSclk}, {kCs, kBbMiso, 0, kBbSclk},
                 {kCs, kBbMiso, kBbMosi, 28}, {kCs, kBbMiso, kBbMosi, 45}};
  // The baud of 49 is itself invalid, so getting kNotPermitted proves that the permission test
  // comes first; with permitted lines the same baud is what gets reported.
  for (const auto& r : refused)
    EXPECT_EQ(bb_spi_open(pi, r.cs, r.miso, r.mosi, r.sclk, 49, 0), wire::kNotPermitted)
        << r.cs << " " << r.miso << " " << r.mosi << " " << r.sclk;
  EXPECT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 49, 0), wire::kBadSpiBaud) << "all permitted";
  // Bank 2 permitted, so that the open's own range check answers for it.
  hibtest::board().system().set_user_mask(~uint64_t(0));
  const struct {
    unsigned cs, miso, mosi, sclk, baud;
    int expected;
  } cases[] = {
      {32, kBbMiso, kBbMosi, kBbSclk, 100000, wire::kBadUserGpio},
      {kCs, 32, kBbMosi, kBbSclk, 100000, wire::kBadUserGpio},
      {kCs, kBbMiso, kBbMosi, kBbSclk, 49, wire::kBadSpiBaud},
      {kCs, kBbMiso, kBbMosi, kBbSclk, 250001, wire::kBadSpiBaud},
      {kCs, kBbMiso, kBbMosi, kCs, 100000, wire::kGpioInUse},
  };
  // The bauds tried lie just outside 50 to 250000. In the last case the clock is the chip select's
  // own line, so an open can conflict with itself before any bus exists.
  for (const auto& c : cases)
    EXPECT_EQ(bb_spi_open(pi, c.cs, c.miso, c.mosi, c.sclk, c.baud, 0), c.expected) << c.cs << " " << c.baud;
  ASSERT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 100000, 0), 0);
  EXPECT_EQ(bb_spi_open(pi, kCs, 20, 21, 22, 100000, 0), wire::kGpioInUse) << "the chip select is taken";
  EXPECT_EQ(bb_spi_open(pi, 16, kBbMiso, 21, 22, 100000, 0), wire::kGpioInUse) << "half of another bus";
  // A further select is accepted when it shares all three bus lines, and it may have its own
  // speed; sharing only MISO, as in the line above, is refused.
  EXPECT_EQ(bb_spi_open(pi, 16, kBbMiso, kBbMosi, kBbSclk, 50000, 0), 0) << "a second select on the bus";
  auto& board = hibtest::board();
  EXPECT_EQ(board.lines().get_mode(kCs), pigd::kOutput);
  EXPECT_EQ(board.lines().read(kCs), 1);
  EXPECT_EQ(board.lines().get_mode(kBbSclk), pigd::kOutput);
  EXPECT_EQ(board.lines().get_mode(kBbMiso), pigd::kInput);
  char buffer[2] = {};
  // GPIO 17 is a possible line with no bus on it and 40 is outside the user range, so the two get
  // different errors.
  EXPECT_EQ(bb_spi_xfer(pi, 17, buffer, buffer, 2), wire::kNotSpiGpio);
  EXPECT_EQ(bb_spi_xfer(pi, 40, buffer, buffer, 2), wire::kBadUserGpio);
  EXPECT_EQ(bb_spi_close(pi, 17), wire::kNotSpiGpio);
  EXPECT_EQ(bb_spi_close(pi, kCs), 0);
  EXPECT_EQ(board.lines().get_mode(kBbSclk), pigd::kOutput) << "the bus stays while a select uses it";
  EXPECT_EQ(bb_spi_close(pi, 16), 0);
  // The last select to close frees the shared lines, which return to inputs.
  EXPECT_EQ(board.lines().get_mode(kBbSclk), pigd::kInput);
  EXPECT_EQ(bb_spi_close(pi, kCs), wire::kNotSpiGpio);
}

// The jumper feeds MOSI back into MISO, so the bytes come back unchanged when both directions use
// the same bit order. With bit 14 alone just the sending is reversed: 0x12 is 00010010, goes out
// as 01001000 and is read as 0x48.
TEST_F(SpiTest, BitBangReadsMisoFromItsLineInEveryModeAndBitOrder) {
  pigd::sim::JumperModel loop(hibtest::board(), kBbMosi, kBbMiso);
  const std::vector<uint8_t> out{0x12, 0x34, 0xF0};
  const struct {
    uint32_t flags;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, out},
      {1, out},
      {2, out},
      {3, out},
      {(1u << 14) | (1u << 15), out},
      {1u << 14, {0x48, 0x2C, 0x0F}},  // sent least significant bit first, read most first
  };
  for (const auto& c : cases) {
    ASSERT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 250000, c.flags), 0);
    std::vector<uint8_t> tx = out;
    std::vector<uint8_t> rx(out.size(), 0xEE);
    EXPECT_EQ(bb_spi_xfer(pi, kCs, reinterpret_cast<char*>(tx.data()), reinterpret_cast<char*>(rx.data()), 3), 3);
    EXPECT_EQ(rx, c.expected) << "flags " << c.flags;
    // The flags are fixed at open and the select stays taken until closed, so each case needs its
    // own open and close.
    EXPECT_EQ(bb_spi_close(pi, kCs), 0);
  }
}

TEST_F(SpiTest, BitBangOnAConvertersLinesReachesIt) {
  AdcModel adc(hibtest::board(), AdcModel::Type::kMcp3008, 0);
  ASSERT_TRUE(adc.set_input(0, 1.65));  // code 512
  const struct {
    uint32_t flags;
    std::vector<uint8_t> tx;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, {0x01, 0x80, 0x00}, {0x00, 0x02, 0x00}},
      {3, {0x01, 0x80, 0x00}, {0x00, 0x02, 0x00}},
      {1u << 14, {0x80, 0x01, 0x00}, {0x00, 0x02, 0x00}},  // the same bits on the wire, sent least significant first
      {1, {0x01, 0x80, 0x00}, {0x00, 0x00, 0x00}},         // a mode the converter does not speak
      {4, {0x01, 0x80, 0x00}, {0x00, 0x00, 0x00}},         // an active-high select never selects it
  };
  for (const auto& c : cases) {
    // The lines are those of the main block, which no handle has open here, so the converter on
    // chip enable 0 hears the bit-banged traffic.
    ASSERT_EQ(bb_spi_open(pi, kCe0, kMiso, kMosi, kSclk, 250000, c.flags), 0);
    hibtest::board().record().clear_record();
    std::vector<uint8_t> tx = c.tx;
    std::vector<uint8_t> rx(tx.size(), 0xEE);
    EXPECT_EQ(bb_spi_xfer(pi, kCe0, reinterpret_cast<char*>(tx.data()), reinterpret_cast<char*>(rx.data()), 3), 3);
    EXPECT_EQ(rx, c.expected) << "flags " << c.flags;
    // The lines are decoded only for mode 0 and the default bit order, which is what decode reads.
    if (c.flags == 0) {
      EXPECT_EQ(decode(kSclk, kMiso, 0), c.expected) << "the answer is on MISO";
    }
    EXPECT_EQ(bb_spi_close(pi, kCe0), 0);
  }
  // The first three cases convert once each; the wrong mode and the active-high select start
  // nothing, so their zeros are not a conversion that happened to give 0.
  EXPECT_EQ(adc.conversions(), 3u);
}

TEST_F(SpiTest, BitBangClocksAtTheDaemonsHalfPeriod) {
  // 100 kHz: d = 500000 / 100000 - 1 = 4 us, so a bit takes 8 us.
  ASSERT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 100000, 0), 0);
  hibtest::board().record().clear_record();
  char tx[2] = {char(0xA5), 0x3C};
  char rx[2] = {};
  EXPECT_EQ(bb_spi_xfer(pi, kCs, tx, rx, 2), 2);
  EXPECT_EQ(std::string(rx, 2), std::string("\xFF\xFF", 2)) << "MISO on GPIO 6 is pulled up";
  EXPECT_EQ(decode(kBbSclk, kBbMosi, 0), (std::vector<uint8_t>{0xA5, 0x3C}));
  const auto clock = rising_ticks(kBbSclk);
  ASSERT_EQ(clock.size(), 16u);
  // One rise to the next is two half-periods of 4 us, so the real rate is 125 kHz although 100 kHz
  // was asked for.
  for (size_t i = 1; i < clock.size(); ++i) EXPECT_EQ(clock[i] - clock[i - 1], 8u) << i;
  const auto select = hibtest::board().record().level_changes(kCs);
  ASSERT_EQ(select.size(), 2u);
  EXPECT_EQ(clock.front() - select[0].tick, 8u) << "CS active, d, MOSI, d, SCLK active";
  EXPECT_EQ(select[1].tick - clock.back(), 8u) << "SCLK active, d, SCLK idle, d, CS inactive";
  EXPECT_EQ(bb_spi_close(pi, kCs), 0);
}

TEST_F(SpiTest, AResetDuringATransferEndsItAndLeavesTheLinesAtPowerOn) {
  // 50 baud: 10 ms a half-period, so two bytes take a third of a second.
  ASSERT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 50, 0), 0);
  // Written by the transfer thread and read only after join, which orders the two accesses without
  // a lock.
  int result = 0;
  std::thread transfer([&] {
    char tx[2] = {char(0xFF), char(0xFF)};
    char rx[2] = {};
    result = bb_spi_xfer(pi, kCs, tx, rx, 2);
  });
  // The reset must land inside the transfer, so the test waits for the select to fall. EXPECT is
  // used because an early return would destroy a thread not yet joined and end the process.
  EXPECT_TRUE(hibtest::wait_until([] { return hibtest::board().lines().read(kCs) == 0; })) << "the transfer began";
  hibtest::board().system().reset();
  transfer.join();
  // The reset closes the bus under the running call, which therefore reports that its select is no
  // longer an SPI line.
  EXPECT_EQ(result, wire::kNotSpiGpio);
  // Cleared after the reset, so that only late steps of the transfer would appear; 50 ms spans
  // about five of its half-periods.
  hibtest::board().record().clear_record();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the steps the reset cancelled
  for (unsigned gpio : {kCs, kBbMosi, kBbSclk}) {
    EXPECT_TRUE(hibtest::board().record().level_changes(gpio).empty()) << gpio;
    EXPECT_EQ(hibtest::board().lines().get_mode(gpio), pigd::kInput) << gpio;
  }
}

TEST(SpiServer, StoppingTheServerEndsATransferThatWouldTakeHours) {
  // This test has a board and server of its own, since it stops the server and the shared one must
  // keep running. Port 0 lets the system choose a free port.
  pigd::sim::Board board;
  pigd::Server server(board, "127.0.0.1", 0);
  ASSERT_TRUE(server.ok()) << server.error();
  hibtest::RawClient client(server.port());
  std::vector<uint8_t> open;
  // The open's extension is five 32-bit words in this order: MISO, MOSI, SCLK, baud and flags. The
  // chip select travels in the command itself.
  for (uint32_t word : {kBbMiso, kBbMosi, kBbSclk, 50u, 0u}) {
    const auto bytes = hibtest::u32_ext(word);
    open.insert(open.end(), bytes.begin(), bytes.end());
  }
  ASSERT_EQ(client.command(wire::kBspio, kCs, 0, open).result, 0);
  // 60000 bytes at 50 baud: 160 ms a byte, nearly three hours.
  const std::vector<uint8_t> header = {uint8_t(wire::kBspix), 0, 0, 0, kCs, 0, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0, 0};
  // The header ends with the body's length, low byte first: 0x60, 0xEA is 0xEA60, or 60000. It is
  // sent raw because a call that waited for the reply would block until the transfer ended.
  ASSERT_TRUE(client.send_raw(header));
  ASSERT_TRUE(client.send_raw(std::vector<uint8_t>(60000, 0x55)));
  EXPECT_TRUE(hibtest::wait_until([&] { return board.lines().read(kCs) == 0; })) << "the transfer began";
  // Stopping while the select is low means the transfer is under way and has to be cut short;
  // afterwards no connection may be left.
  server.stop();  // returns: the test's own timeout is the judge
  EXPECT_EQ(server.connection_count(), 0);
}

// Covers both kinds at once: a hardware handle and a bit-banged select are each unknown after the
// reset, and the block's clock pin is an input again.
TEST_F(SpiTest, AResetClosesEveryHandle) {
  const int handle = spi_open(pi, 0, 500000, 0);
  ASSERT_EQ(bb_spi_open(pi, kCs, kBbMiso, kBbMosi, kBbSclk, 100000, 0), 0);
  hibtest::reset_board();
  EXPECT_EQ(spi_close(pi, unsigned(handle)), wire::kBadHandle);
  EXPECT_EQ(bb_spi_close(pi, kCs), wire::kNotSpiGpio);
  EXPECT_EQ(hibtest::board().lines().get_mode(kSclk), pigd::kInput);
}

// A device that holds its transfer until let go, so that a second transfer
// is booked while the first one is still to come on the lines.
class HeldDevice : public pigd::sim::SpiDevice {
 public:
  // Reports that it was entered, then blocks until release. The wait gives up after 30 seconds and
  // answers anyway, so a failed test ends and does not hang. The reply has one zero for each byte
  // sent.
  std::vector<uint8_t> transfer(const uint8_t*, size_t count, unsigned) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    return std::vector<uint8_t>(count, 0);
  }
  // Returns false when no transfer arrives within 30 seconds. The predicate also covers a transfer
  // that entered before this call.
  bool wait_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag stays set, so later transfers on the same object would pass straight through; the
    // test therefore makes new devices for each case.
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards both flags. The two waits share one condition variable, so each checks its own flag and
  // the signals go to all waiters.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(SpiTest, TransfersBookedTogetherOnOneBusFollowEachOther) {
  // The devices on chip enables 0 and 1 (GPIO 8 and 7) hear the hardware
  // block's transfers and bit-banged ones on its lines alike; each holds
  // its transfer once the bus is booked for it, until both are booked.
  constexpr unsigned kCe1 = 7;
  constexpr size_t kBytes = 64;  // at 32 kHz the first transfer lasts 16 ms
  auto& board = hibtest::board();
  const struct {
    const char* bus;
    // The value `open` returns is what `transfer` and `close` take: a handle for the hardware
    // block, the chip enable's GPIO for the bit-banged bus. A failed open is negative in both.
    std::function<int(unsigned ce)> open;
    std::function<int(int opened, std::vector<uint8_t>& in)> transfer;
    std::function<int(int opened)> close;
  } cases[] = {
      {"hardware block", [](unsigned ce) { return spi_open(pi, ce == kCe0 ? 0 : 1, 32000, 0); },
       [&](int handle, std::vector<uint8_t>& in) {
         const std::vector<uint8_t> out(kBytes, 0x55);
         // Calls the board directly, so the two threads do not share the client connection `pi`
         // and both transfers can be in progress at once.
         return board.spi().spi_transfer(unsigned(handle), out.data(), out.size(), &in);
       },
       [](int handle) { return spi_close(pi, unsigned(handle)); }},
      {"bit-banged", [](unsigned ce) { return bb_spi_open(pi, ce, kMiso, kMosi, kSclk, 32000, 0) == 0 ? int(ce) : -1; },
       [&](int ce, std::vector<uint8_t>& in) {
         const std::vector<uint8_t> out(kBytes, 0x55);
         return board.spi().bb_spi_transfer(unsigned(ce), out.data(), out.size(), in);
       },
       [](int ce) { return bb_spi_close(pi, unsigned(ce)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    auto first_device = std::make_shared<HeldDevice>();
    auto second_device = std::make_shared<HeldDevice>();
    board.devices().attach_spi(0, first_device);
    board.devices().attach_spi(1, second_device);
    const int first = c.open(kCe0);
    const int second = c.open(kCe1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Cleared after both opens, so that each chip enable shows only the two edges of its own
    // transfer.
    board.record().clear_record();
    int first_result = 0, second_result = 0;
    std::vector<uint8_t> first_in, second_in;
    std::thread first_call([&] { first_result = c.transfer(first, first_in); });
    // Waiting here before the second thread starts fixes which transfer is booked first; without
    // it the order checked below would be left to the scheduler.
    EXPECT_TRUE(first_device->wait_entered());
    std::thread second_call([&] { second_result = c.transfer(second, second_in); });
    // Both devices must be entered before either is released, or the first transfer could be over
    // before the second is booked and nothing would overlap.
    EXPECT_TRUE(second_device->wait_entered());
    first_device->release();
    second_device->release();
    first_call.join();
    second_call.join();
    EXPECT_EQ(first_result, int(kBytes));
    EXPECT_EQ(second_result, int(kBytes));
    const auto first_select = board.record().level_changes(kCe0);
    const auto second_select = board.record().level_changes(kCe1);
    ASSERT_EQ(first_select.size(), 2u);
    ASSERT_EQ(second_select.size(), 2u);
    // The second select may fall at the same tick as the first one rises, but not earlier. The
    // signed difference holds across the tick's wrap.
    EXPECT_GE(int32_t(second_select[0].tick - first_select[1].tick), 0) << "the second chip enable waits for the first";
    // Two transfers of 64 bytes give 2 x 8 x 64 = 1024 rising edges. Overlapping ones would merge
    // edges on the shared clock and lower the count.
    EXPECT_EQ(rising_ticks(kSclk).size(), 2 * 8 * kBytes) << "no clock edge of either is lost";
    EXPECT_EQ(c.close(first), 0);
    EXPECT_EQ(c.close(second), 0);
    // Frees the chip enables for the next case's devices and leaves none attached to the shared
    // board.
    board.devices().detach_spi(0);
    board.devices().detach_spi(1);
  }
}

}  // namespace
