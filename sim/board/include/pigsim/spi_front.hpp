// The simulated board's SPI blocks and bit-bang SPI buses.
//
// The main block (chip enables 0-1 on GPIO 8 and 7; MISO 9, MOSI 10, SCLK
// 11) and the auxiliary one (chip enables 0-2 on 18, 17, 16; MISO 19, MOSI
// 20, SCLK 21) through the daemon's 32 handles, with its checks, codes and
// pin set-up. A transfer exchanges its bytes with the device on the main
// block's chip enable (without one, every bit reads MISO's level), takes
// the bus's time at the handle's speed and shows on the block's lines at
// exact ticks: the chip enable for the whole transfer, SCLK, MOSI and MISO
// for its first kSpiDrawnBytes bytes. Transfers on one block follow each
// other. Above 500 kHz several edges share a microsecond.
//
// BSPIO, BSPIX and BSPIC work on any four user lines, with the daemon's
// checks, codes and timing; MISO is read from its line as the clock runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigsim/board_front.hpp"
#include "pigd/spi_api.hpp"

namespace pigd::sim {

class SpiFront : public SpiApi, private BoardFront {
 public:
  SpiFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  static constexpr size_t kSpiDrawnBytes = 256;
  int spi_open(unsigned channel, unsigned baud, uint32_t flags) override;
  int spi_close(unsigned handle) override;
  // Answers once the transfer is over.
  int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) override;
  int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) override;
  int bb_spi_close(unsigned cs) override;
  int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) override;
};

}  // namespace pigd::sim
