// The board's front for bit-banged SPI: BSPIO's checks and line set-up, the
// transfer clocked out step by step at the daemon's half-period with MISO
// read from its line, and BSPIC giving the lines back.
#include <algorithm>
#include <deque>
#include <utility>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

constexpr unsigned kMinBaud = 50;
constexpr unsigned kMaxBaud = 250000;

bool active_high(uint32_t flags) { return flags & 4u; }

// One transfer's steps, made a byte at a time as the player asks for them
// (a transfer may hold 65535 bytes), collecting the bits read from MISO.
class BitBangTransfer : public LineProgram {
 public:
  // `answer`, when not empty, is what a device on the lines puts on MISO, bit
  // by bit in the order they are clocked (most significant first in each
  // byte); without one MISO is only read.
  BitBangTransfer(const BbSpiBuses::Select& select, unsigned cs, const uint8_t* data, size_t count, uint64_t start,
                  std::vector<uint8_t> answer)
      : select_(select), cs_(cs), out_(data, data + count), answer_(std::move(answer)), t_(start) {
    half_us_ = 500000 / select.baud - 1;
    idle_ = (select.flags >> 1) & 1u;
    cpha_ = select.flags & 1u;
    cs_active_ = active_high(select.flags) ? 1u : 0u;
    in_.reserve(count);
    // Start: SCLK to idle, d, CS active, d.
    add(select.sclk, idle_, LineStep::Kind::kLatch);
    t_ += half_us_;
    add(cs_, cs_active_, LineStep::Kind::kLatch);
    t_ += half_us_;
  }

  bool next(LineStep& step) override {
    if (queue_.empty()) refill();
    if (queue_.empty()) return false;
    step = queue_.front();
    queue_.pop_front();
    return true;
  }

  void sampled(unsigned level) override {
    const unsigned bit_index = bits_in_ % 8;
    if (bit_index == 0) in_.push_back(0);
    const unsigned shift = (select_.flags & (1u << 15)) ? bit_index : 7 - bit_index;
    in_.back() = uint8_t(in_.back() | (level << shift));
    ++bits_in_;
  }

  const std::vector<uint8_t>& received() const { return in_; }
  uint64_t end_us() const { return t_; }

 private:
  void add(unsigned gpio, unsigned level, LineStep::Kind kind) { queue_.push_back({t_, gpio, kind, level}); }

  // The device's next bit on MISO, where it shifts it out: ahead of the edge
  // the bit is sampled on.
  void drive_answer() {
    if (answer_.empty()) return;
    const size_t index = bits_out_++;
    const unsigned bit = index / 8 < answer_.size() ? (answer_[index / 8] >> (7 - index % 8)) & 1u : 0u;
    if (int(bit) == miso_level_) return;
    add(select_.miso, bit, LineStep::Kind::kDriver);
    miso_level_ = int(bit);
  }

  void refill() {
    if (next_byte_ < out_.size()) {
      const uint8_t byte = out_[next_byte_++];
      const bool lsb_first = select_.flags & (1u << 14);
      for (unsigned b = 0; b < 8; ++b) {
        const unsigned bit = (byte >> (lsb_first ? b : 7 - b)) & 1u;
        if (!cpha_) {
          drive_answer();
          add(select_.mosi, bit, LineStep::Kind::kLatch);
          t_ += half_us_;
          add(select_.sclk, idle_ ^ 1u, LineStep::Kind::kLatch);
          add(select_.miso, 0, LineStep::Kind::kSample);
          t_ += half_us_;
          add(select_.sclk, idle_, LineStep::Kind::kLatch);
        } else {
          add(select_.sclk, idle_ ^ 1u, LineStep::Kind::kLatch);
          drive_answer();
          add(select_.mosi, bit, LineStep::Kind::kLatch);
          t_ += half_us_;
          add(select_.sclk, idle_, LineStep::Kind::kLatch);
          add(select_.miso, 0, LineStep::Kind::kSample);
          t_ += half_us_;
        }
      }
      return;
    }
    if (ended_) return;
    ended_ = true;
    // End: d, CS inactive (the device lets go of MISO), d, SCLK to idle.
    t_ += half_us_;
    add(cs_, cs_active_ ^ 1u, LineStep::Kind::kLatch);
    if (!answer_.empty()) add(select_.miso, 0, LineStep::Kind::kRelease);
    t_ += half_us_;
    add(select_.sclk, idle_, LineStep::Kind::kLatch);
  }

  BbSpiBuses::Select select_;
  unsigned cs_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> answer_;
  size_t bits_out_ = 0;
  int miso_level_ = -1;
  std::vector<uint8_t> in_;
  size_t next_byte_ = 0;
  unsigned bits_in_ = 0;
  bool ended_ = false;
  uint64_t t_;
  uint64_t half_us_ = 1;
  unsigned idle_ = 0, cpha_ = 0, cs_active_ = 0;
  std::deque<LineStep> queue_;
};

// A part at a chip enable of the main SPI block is wired to that line and to
// MISO 9, MOSI 10 and SCLK 11: a transfer bit-banged on exactly those lines,
// with the chip enable active low as the part's is, reaches it as the
// hardware block's do. Its answer, for the bits as they go out on MOSI.
std::vector<uint8_t> device_answer(SpiBlocks& spi, const BbSpiBuses::Select& select, unsigned cs,
                                   const uint8_t* data, size_t count) {
  constexpr unsigned kMiso = 9, kMosi = 10, kSclk = 11;
  const int channel = cs == 8 ? 0 : cs == 7 ? 1 : -1;
  if (channel < 0 || select.miso != kMiso || select.mosi != kMosi || select.sclk != kSclk || active_high(select.flags))
    return {};
  const std::shared_ptr<SpiDevice> device = spi.device_on(unsigned(channel));
  if (!device) return {};
  std::vector<uint8_t> sent(data, data + count);
  if (select.flags & (1u << 14)) {  // sent least significant bit first: the device sees the bits reversed
    for (uint8_t& byte : sent) {
      uint8_t reversed = 0;
      for (unsigned b = 0; b < 8; ++b) reversed = uint8_t(reversed | (((byte >> b) & 1u) << (7 - b)));
      byte = reversed;
    }
  }
  std::vector<uint8_t> answer = device->transfer(sent.data(), sent.size(), select.flags & 3u);
  answer.resize(count, 0);
  return answer;
}

}  // namespace

int SpiFront::bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) {
  constexpr unsigned kLines = BbSpiBuses::kLines;
  if (cs >= kLines || miso >= kLines || mosi >= kLines || sclk >= kLines) return wire::kBadUserGpio;
  if (baud < kMinBaud || baud > kMaxBaud) return wire::kBadSpiBaud;
  BbSpiBuses::Select select;
  select.miso = miso;
  select.mosi = mosi;
  select.sclk = sclk;
  select.baud = baud;
  select.flags = flags;
  return impl_->bb_spi.open(cs, select, [&](bool new_bus, BbSpiBuses::SavedModes& saved) {
    LinesFront& lines = board_.lines();
    saved.cs = unsigned(lines.get_mode(cs));
    lines.write(cs, active_high(flags) ? 0 : 1);
    if (!new_bus) return;
    saved.miso = unsigned(lines.get_mode(miso));
    saved.mosi = unsigned(lines.get_mode(mosi));
    saved.sclk = unsigned(lines.get_mode(sclk));
    lines.set_mode(miso, kInput);
    impl_->change_line(sclk, [](LineBank::Line& line) { line.mode = kOutput; });
    lines.write(mosi, 0);
  });
}

int SpiFront::bb_spi_close(unsigned cs) {
  if (cs >= BbSpiBuses::kLines) return wire::kBadUserGpio;
  return impl_->bb_spi.close(cs, [&](unsigned gpio, unsigned mode) {
    impl_->change_line(gpio, [&](LineBank::Line& line) { line.mode = mode; });
  });
}

int SpiFront::bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) {
  if (cs >= BbSpiBuses::kLines) return wire::kBadUserGpio;
  BbSpiBuses::Select select;
  uint64_t start = 0;
  const uint64_t reset_count = impl_->resets.load();
  const int booked = impl_->bb_spi.book_transfer(cs, count, select, start);
  if (booked < 0) return booked;
  BitBangTransfer transfer(select, cs, data, count, start, device_answer(impl_->spi, select, cs, data, count));
  if (!impl_->play(transfer, reset_count)) return wire::kNotSpiGpio;  // a reset closed it meanwhile
  received = transfer.received();
  received.resize(count, 0);
  return int(count);
}

}  // namespace pigd::sim
