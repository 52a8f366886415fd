// The board's front for its two hardware SPI blocks: the daemon's checks and
// codes, the pins taken at a block's first open and given back at its last
// close, and each transfer exchanged with its device and drawn on the lines.
#include <algorithm>
#include <utility>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"
#include "spi_frame.hpp"

namespace pigd::sim {

namespace {

constexpr uint32_t kAuxBit = 1u << 8;
constexpr uint32_t kThreeWireBit = 1u << 9;
constexpr uint32_t kHighestFlags = 0x400000;  // the daemon's test is "flags > 0x400000"
constexpr unsigned kMinBaud = 32000;
constexpr unsigned kMaxBaud = 125000000;
constexpr size_t kMaxCount = 65536;

// The pins of one block, in the order of the SpiBlocks indexes: three chip enables, then MISO,
// MOSI and SCLK. The main block has two chip enables, so its third entry is a filler that loops
// must skip by checking chip_enables.
struct BlockPins {
  std::array<unsigned, SpiBlocks::kPins> gpio;
  unsigned chip_enables;
  unsigned alt;
};
const BlockPins kMainPins{{8, 7, 0, 9, 10, 11}, 2, kAlt0};
const BlockPins kAuxPins{{18, 17, 16, 19, 20, 21}, 3, kAlt4};

const BlockPins& pins_of(bool aux) { return aux ? kAuxPins : kMainPins; }
// Flag bits 5 to 7 are set for a chip enable the block must leave alone: flags 0x20 leave CE0 to
// the program and still claim CE1.
bool claims_ce(uint32_t flags, unsigned ce) { return !(flags & (1u << (5 + ce))); }
// Flag bits 2 to 4 are set for a chip enable that is active high: flags 0x4 give 1 for CE0 and 0
// for the others.
unsigned ce_active_level(uint32_t flags, unsigned ce) { return (flags >> (2 + ce)) & 1u; }

}  // namespace

void DevicesFront::attach_spi(unsigned channel, std::shared_ptr<SpiDevice> device) {
  impl_->spi.attach(channel, std::move(device));
}

void DevicesFront::detach_spi(unsigned channel) { impl_->spi.detach(channel); }

// Checks the request in a fixed order, so the first failing check decides the code. The callback
// then takes the pins: it saves every mode before changing any, and puts the lines at their idle
// levels.
int SpiFront::spi_open(unsigned channel, unsigned baud, uint32_t flags) {
  const bool aux = flags & kAuxBit;
  if (aux && board_.system().hardware_revision() < 16) return wire::kNoAuxSpi;
  if (channel >= (aux ? 3u : 2u)) return wire::kBadSpiChannel;
  if (baud < kMinBaud || baud > kMaxBaud) return wire::kBadSpiSpeed;
  if (flags > kHighestFlags) return wire::kBadFlags;
  const SpiBlocks::Handle opening{true, aux, channel, baud, flags};
  return impl_->spi.open(opening, [&](SpiBlocks::SavedModes& saved_modes) {
    const BlockPins& pins = pins_of(aux);
    for (unsigned pin = 0; pin < SpiBlocks::kPins; ++pin) {
      // Skips the filler chip enable of the main block, whose GPIO is not the block's to save or
      // restore.
      if (pin < SpiBlocks::kMiso && pin >= pins.chip_enables) continue;
      saved_modes[pin] = unsigned(board_.lines().get_mode(pins.gpio[pin]));
    }
    for (unsigned ce = 0; ce < pins.chip_enables; ++ce) {
      if (!claims_ce(flags, ce)) continue;
      const unsigned inactive = ce_active_level(flags, ce) ^ 1u;
      impl_->change_line(pins.gpio[ce], [&](LineBank::Line& line) {
        // An auxiliary chip enable is a plain output set through its latch, while a main one is
        // driven by the block through its alternate function. spi_transfer and spi_close make the
        // same distinction.
        if (aux) {
          line.mode = kOutput;
          line.latch = inactive;
        } else {
          line.mode = pins.alt;
          line.driver = int(inactive);
        }
      });
    }
    // Bit 1 of the flags is the clock polarity, so modes 2 and 3 rest with the clock high.
    const unsigned idle_clock = (flags >> 1) & 1u;
    impl_->change_line(pins.gpio[SpiBlocks::kMiso], [&](LineBank::Line& line) { line.mode = pins.alt; });
    impl_->change_line(pins.gpio[SpiBlocks::kMosi], [&](LineBank::Line& line) {
      line.mode = pins.alt;
      line.driver = 0;
    });
    impl_->change_line(pins.gpio[SpiBlocks::kSclk], [&](LineBank::Line& line) {
      line.mode = pins.alt;
      line.driver = int(idle_clock);
    });
  });
}

int SpiFront::spi_close(unsigned handle) {
  return impl_->spi.close(handle, [&](const SpiBlocks::Handle& closed, const SpiBlocks::SavedModes& saved_modes) {
    const BlockPins& pins = pins_of(closed.aux);
    for (unsigned pin = 0; pin < SpiBlocks::kPins; ++pin) {
      const bool chip_enable = pin < SpiBlocks::kMiso;
      // Skips what the open did not claim, by the flags of the handle passed in, so a chip enable
      // left to the program keeps its present mode.
      if (chip_enable && (pin >= pins.chip_enables || !claims_ce(closed.flags, pin))) continue;
      const unsigned mode = saved_modes[pin];
      // An auxiliary chip enable never had a block driver, so there is none to remove.
      const bool drove = !(chip_enable && closed.aux);
      impl_->change_line(pins.gpio[pin], [&](LineBank::Line& line) {
        line.mode = mode;
        if (drove) line.driver = -1;
      });
    }
  });
}

// Works in three stages: book the time on the block, exchange the bytes with the device, then play
// the edges on the lines. The callback fills in frame and device, which the later stages use.
int SpiFront::spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) {
  std::shared_ptr<SpiDevice> device;
  SpiFrame frame;
  uint64_t start = 0;
  uint64_t reset_count = 0;
  // The callback gives either a negative code or the transfer's length in microseconds.
  const int booked = impl_->spi.book_transfer(handle, [&](const SpiBlocks::Opened& opened) -> int64_t {
    if (count > kMaxCount) return wire::kBadSpiCount;
    const SpiBlocks::Handle& used = opened.handle;
    device = opened.device;
    // Which chip enables the block took follows the first open's flags; one
    // it did not take, or that a program has since given another mode, is
    // not drawn.
    const BlockPins& pins = pins_of(used.aux);
    const bool ce_taken = claims_ce(opened.first_flags, used.channel) &&
                          board_.lines().get_mode(pins.gpio[used.channel]) == int(used.aux ? unsigned(kOutput) : pins.alt);
    frame.ce = ce_taken ? int(pins.gpio[used.channel]) : SpiFrame::kNoLine;
    frame.ce_kind = used.aux ? LineStep::Kind::kLatch : LineStep::Kind::kDriver;
    frame.ce_active = ce_active_level(used.flags, used.channel);
    frame.sclk = pins.gpio[SpiBlocks::kSclk];
    frame.mosi = pins.gpio[SpiBlocks::kMosi];
    frame.miso = pins.gpio[SpiBlocks::kMiso];
    frame.mode = used.flags & 3u;
    // At 500000 baud one bit lasts 2 microseconds.
    frame.bit_us = 1e6 / double(used.baud);
    if (used.aux) {
      const unsigned bits = (used.flags >> 16) & 0x3Fu;
      // A word size of 0 means 8 bits, and sizes above 32 are cut to 32.
      frame.word_bits = bits == 0 ? 8 : std::min(bits, 32u);
      frame.tx_lsb_first = used.flags & (1u << 14);
      frame.rx_lsb_first = used.flags & (1u << 15);
    } else if (used.flags & kThreeWireBit) {
      frame.turn_around = (used.flags >> 10) & 0xFu;
    }
    // Noted while booking, so that play can tell whether a reset came in between.
    reset_count = impl_->resets.load();
    return count == 0 ? 0 : int64_t(frame.length_us(count));
  }, start);
  if (booked < 0 || count == 0) return booked;

  std::vector<uint8_t> out(count, 0);
  // Without data from the caller, zeros are sent.
  if (data) std::copy(data, data + count, out.begin());
  std::vector<uint8_t> in(count, 0);
  if (device) {
    std::vector<uint8_t> sent = out;
    // In three-wire mode the bytes after the turn-around are only read.
    for (size_t i = std::min(frame.turn_around, count); i < count; ++i) sent[i] = 0;
    std::vector<uint8_t> answer = device->transfer(sent.data(), sent.size(), frame.mode);
    // A short answer leaves the remaining bytes zero and a long one is cut, so exactly count bytes
    // come back.
    std::copy_n(answer.begin(), std::min(answer.size(), count), in.begin());
  } else {
    // Nothing answers: every bit reads what MISO's pull gives it.
    std::fill(in.begin(), in.end(), board_.lines().read(frame.miso) == 1 ? 0xFF : 0x00);
  }
  for (size_t i = 0; i < std::min(frame.turn_around, count); ++i) {
    // Bytes before the turn-around are only written, so they read as zero: with a turn-around of 2
    // and a count of 5, bytes 0 and 1 are cleared. SIZE_MAX stands for no turn-around and clears
    // nothing.
    if (frame.turn_around != SIZE_MAX) in[i] = 0;
  }

  StepList program(frame.steps(start, out, in, kSpiDrawnBytes));
  if (!impl_->play(program, reset_count)) return wire::kBadHandle;  // a reset closed it meanwhile
  if (received) *received = std::move(in);
  return int(count);
}

}  // namespace pigd::sim
