// The kernel backend's SPI: the daemon's handles on /dev/spidev0.C (the main
// block) and /dev/spidev1.C (the auxiliary one), with the daemon's checks.
// The kernel drives the block's pins and chip selects itself. No bit-banged
// SPI.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

namespace {

// Picks the auxiliary block, which has three channels to the main block's two.
constexpr uint32_t kAuxBit = 1u << 8;
constexpr uint32_t kHighestFlags = 0x400000;
constexpr unsigned kMinBaud = 32000;
constexpr unsigned kMaxBaud = 125000000;
constexpr size_t kMaxCount = 65536;

}  // namespace

// Slots at -1 are free and skipped. As no lock is taken, no other call may still be running.
SpiFront::~SpiFront() {
  for (int id : handles_)
    if (id >= 0 && k_.devices.spi) k_.devices.spi->close(id);
}

int SpiFront::spi_open(unsigned channel, unsigned baud, uint32_t flags) {
  const bool aux = flags & kAuxBit;
  if (channel >= (aux ? 3u : 2u)) return wire::kBadSpiChannel;
  if (baud < kMinBaud || baud > kMaxBaud) return wire::kBadSpiSpeed;
  if (flags > kHighestFlags) return wire::kBadFlags;
  // Held from the search for a slot until it is filled, so two opens can't take the same one.
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find(handles_.begin(), handles_.end(), -1);
  if (slot == handles_.end()) return wire::kNoHandle;
  if (!k_.devices.spi) return wire::kSpiOpenFailed;
  const unsigned mode = flags & 3;
  // The chip select polarities start at bit 2, one bit a channel: channel 1 looks at bit 3. The
  // channel was checked above, so the shift stays within bits 2 to 4.
  const bool cs_high = (flags >> (2 + channel)) & 1;
  const bool lsb_first = (flags >> (aux ? 15 : 14)) & 1;
  const int id = k_.devices.spi->open(aux ? 1 : 0, channel, mode, baud, lsb_first, cs_high);
  // A negative id is a negated errno: the log gets its text, the caller just kSpiOpenFailed, and
  // the slot stays free.
  if (id < 0) {
    k_.log("SPI " + std::to_string(aux ? 1 : 0) + "." + std::to_string(channel) + ": " + std::strerror(-id));
    return wire::kSpiOpenFailed;
  }
  *slot = id;
  return int(slot - handles_.begin());
}

int SpiFront::spi_close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= handles_.size() || handles_[handle] < 0) return wire::kBadHandle;
  k_.devices.spi->close(handles_[handle]);
  // Frees the slot, so a later spi_open may give out the same handle number.
  handles_[handle] = -1;
  return 0;
}

// SPI sends and receives at once, so one call serves reads, writes and exchanges: null `data` is a
// read, null `received` a write whose answer is dropped. The lock keeps the device open until the
// transfer ends.
int SpiFront::spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= handles_.size() || handles_[handle] < 0) return wire::kBadHandle;
  if (count > kMaxCount) return wire::kBadSpiCount;
  std::vector<uint8_t> zeros;
  if (!data) {
    // A read still has to clock something out, so it sends as many zeros as it wants bytes.
    zeros.assign(count, 0);
    data = zeros.data();
  }
  // Received into a buffer of its own, so a failed transfer leaves `*received` as it was.
  std::vector<uint8_t> rx(count);
  if (k_.devices.spi->transfer(handles_[handle], data, rx.data(), count) != 0) return wire::kSpiXferFailed;
  if (received) *received = std::move(rx);
  return int(count);
}

int SpiFront::bb_spi_open(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) { return wire::kNotPermitted; }
// No bit-bang bus is ever opened here: a chip select is never one's.
int SpiFront::bb_spi_close(unsigned cs) { return cs >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotSpiGpio; }
int SpiFront::bb_spi_transfer(unsigned cs, const uint8_t*, size_t, std::vector<uint8_t>& received) {
  // Cleared before the checks, so a refusal hands back no old bytes.
  received.clear();
  return cs >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotSpiGpio;
}

}  // namespace pigd::cdev
