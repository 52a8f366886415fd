// The board's waves: the pending wave with its statistics, the created waves,
// and the player that sends them. Every member needs the board's lock, which
// the player's own timer actions take too; the answers are the daemon's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pending_wave.hpp"
#include "pigd/wire_errors.hpp"
#include "wave_player.hpp"
#include "wave_store.hpp"

namespace pigd::sim {

class Waves {
 public:
  Waves(std::mutex& board_mutex, BoardClock& clock, WavePlayer::Write write, WavePlayer::Deliver deliver)
      : player_(board_mutex, clock, std::move(write), std::move(deliver)) {}

  // WVCLR: nothing pending or created; what is being sent plays on.
  void clear();
  // WVNEW: nothing pending.
  void start_new() { pending_.take(true); }
  // WVAG, WVAS: the pending wave's pulse count or a code.
  int add(const std::vector<WavePulse>& pulses) { return pending_.add(pulses); }
  // WVCRE: the new wave's id or a code.
  int create();
  // WVCRP, its percentages (0-100) of the memory for control blocks and for
  // mask words at the bottom and the top.
  int create_padded(uint32_t cb_percent, uint32_t low_percent, uint32_t top_percent);
  int remove(unsigned id) { return store_.remove(id); }
  // WVTX*: the wave's control blocks or a code; `before_send()` runs once
  // the wave and the mode are good, just before it goes out.
  template <class BeforeSend>
  int send(unsigned id, unsigned mode, BeforeSend before_send) {
    std::shared_ptr<StoredWave> wave = store_.find(id);
    if (!wave) return wire::kBadWaveId;
    if (mode > 3) return wire::kBadWaveMode;
    const int cbs = int(wave->cbs);
    before_send();
    player_.send(std::move(wave), mode);
    return cbs;
  }
  // WVCHA: whatever is sent stops, then the chain's bytes are read and, if
  // good, played; 0 or a code.
  int chain(const uint8_t* bytes, size_t count);
  int at() const { return player_.at(); }
  bool busy() const { return player_.busy(); }
  void halt() { player_.halt(); }
  // WVSM, WVSP, WVSC.
  int stat(PendingWave::Stat what, unsigned sub) const { return pending_.stat(what, sub); }
  // As at power-on: nothing sent, pending or created; statistics 0.
  void reset();

 private:
  PendingWave pending_;
  WaveStore store_;
  WavePlayer player_;
};

}  // namespace pigd::sim
