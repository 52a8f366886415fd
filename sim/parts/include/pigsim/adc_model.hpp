// Analogue-to-digital converters on a chip enable of the main SPI block: an
// eight-channel 10-bit one (MCP3008 type) and a two-channel 12-bit one
// (MCP3202 type).
//
// Board lines: mcp3008 NAME CE [vref=V] [chN=VOLTS]...
//              mcp3202 NAME CE [vref=V] [chN=VOLTS]...
//   CE          the main block's chip enable, 0 (GPIO 8) or 1 (GPIO 7)
//   vref=V      the reference voltage, above 0 and at most 5.5 (default 3.3)
//   chN=VOLTS   channel N's input to begin with (default 0), 0 to vref
// Script verbs: set CHANNEL VOLTS    channel CHANNEL's input from now on
//
// Framing as the datasheets give it, bit by bit from when the chip enable
// goes active: leading zeros, a start bit, then the mcp3008's SGL/DIFF, D2,
// D1, D0 (single-ended channel D2-D0, or the differential pair), a sample
// clock, a null bit and the 10 bits most significant first, then again least
// significant first (B1-B9), then zeros; the mcp3202's SGL/DIFF, ODD/SIGN
// and MSBF, a null bit and the 12 bits most significant first, then, with
// MSBF 0, again least significant first (B1-B11), then zeros. So the common
// three-byte exchange {1, 0x80 | channel << 4, 0} (mcp3008) or
// {1, 0xA0 | channel << 6, 0} (mcp3202) answers the code in the low bits of
// the last two bytes. Bits with nothing driven read 0.
//
// The code is floor(2^bits x input / vref), at most 2^bits - 1; in
// differential mode the input is IN+ minus IN- (0 when negative). The
// converters answer in SPI modes 0 and 3; in modes 1 and 2 they read their
// input on the wrong edges and every bit reads 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class AdcModel : public Device {
 public:
  enum class Type { kMcp3008, kMcp3202 };
  static constexpr double kDefaultVref = 3.3;

  AdcModel(Board& board, Type type, unsigned chip_enable, double vref = kDefaultVref);
  // Detaches itself from its chip enable.
  ~AdcModel() override;
  AdcModel(const AdcModel&) = delete;
  AdcModel& operator=(const AdcModel&) = delete;

  std::string kind() const override;
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // "ch0 1.65 V, ch1 0 V, ... (vref 3.3 V), 2 conversions"
  std::string status() const override;
  // Its chip enable's line (GPIO 8 or 7). MISO, MOSI and SCLK are the block's,
  // shared by the parts on both chip enables.
  std::vector<unsigned> lines() const override;

  // False when the channel or the voltage is out of range.
  bool set_input(unsigned channel, double volts);
  unsigned channels() const;
  unsigned bits() const;
  double vref() const { return vref_; }
  // What a conversion of channel `channel` (single-ended) gives now.
  unsigned code(unsigned channel) const;
  unsigned conversions() const;

 private:
  class Chip;
  Board& board_;
  unsigned chip_enable_;
  double vref_;
  std::shared_ptr<Chip> chip_;
};

std::unique_ptr<Device> make_mcp3008(Board& board, const std::vector<std::string>& args, std::string& error);
std::unique_ptr<Device> make_mcp3202(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
