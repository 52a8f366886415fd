// A part's chip answering at its place on an I2C bus for as long as the part
// exists, and powered on again (its power_on()) at every board reset.
#pragma once

#include <memory>

#include "pigsim/board.hpp"

namespace pigd::sim {

class I2cAttachment {
 public:
  template <class Chip>
  I2cAttachment(Board& board, unsigned bus, unsigned address, const std::shared_ptr<Chip>& chip)
      : board_(board), bus_(bus), address_(address) {
    board_.devices().attach_i2c(bus_, address_, chip);
    // Weak: the board's listener neither keeps the chip alive nor reaches it once it is gone.
    std::weak_ptr<Chip> weak = chip;
    reset_listener_ = board_.listeners().add_reset_listener([weak] {
      if (auto alive = weak.lock()) alive->power_on();
    });
  }
  ~I2cAttachment() {
    board_.listeners().remove_reset_listener(reset_listener_);
    board_.devices().detach_i2c(bus_, address_);
  }
  I2cAttachment(const I2cAttachment&) = delete;
  I2cAttachment& operator=(const I2cAttachment&) = delete;

  unsigned bus() const { return bus_; }
  unsigned address() const { return address_; }

 private:
  Board& board_;
  unsigned bus_;
  unsigned address_;
  int reset_listener_ = 0;
};

}  // namespace pigd::sim
