// The board-line words of the parts on an I2C bus: the bus, the address, and
// numbers written in decimal or 0x-hex.
#pragma once

#include <cstdint>
#include <string>

#include "pigsim/board.hpp"

namespace pigd::sim {
namespace part_args {

// Decimal or 0x-hex, within [0, max].
bool parse_unsigned(const std::string& word, uint64_t max, uint64_t& out, const std::string& what,
                    std::string& error);
// BUS ADDRESS of `part` ("the accelerometer"): a bus 0-255 and an address
// 0-127 where nothing is attached yet.
bool parse_i2c_place(const Board& board, const std::string& bus_word, const std::string& address_word,
                     const std::string& part, unsigned& bus, unsigned& address, std::string& error);
// "0x53".
std::string hex(unsigned value, int digits = 2);

}  // namespace part_args
}  // namespace pigd::sim
