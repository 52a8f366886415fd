// The board's waves: the pending wave with its statistics, the created waves,
// and the player that sends them. Needs the board's lock.
#pragma once

#include <mutex>
#include <utility>

#include "pending_wave.hpp"
#include "wave_player.hpp"
#include "wave_store.hpp"

namespace pigd::sim {

struct Waves {
  Waves(std::mutex& board_mutex, BoardClock& clock, WavePlayer::Write write, WavePlayer::Deliver deliver)
      : player(board_mutex, clock, std::move(write), std::move(deliver)) {}

  // As at power-on: nothing sent, pending or created; statistics 0.
  void reset() {
    player.reset();
    store.clear();
    pending.reset();
  }

  PendingWave pending;
  WaveStore store;
  WavePlayer player;
};

}  // namespace pigd::sim
