// Sends waves on the board's timeline, as the daemon's output DMA does: a
// 20 µs lead-in, then each pulse's set and clear masks at the exact
// microsecond its predecessors' delays add up to. Repeats follow on with no
// gap; a synchronised send waits for the current wave (a repeating one, or a
// chain's endless loop, finishes its pass) and enters at its first pulse.
// Chains walk their items, loops and delays the same way.
//
// The masks go through `write`, which sets and clears the output latches of
// gpio 0-31 by the board's change-a-line path. All public methods need the
// board's lock; the timed steps take it themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "board_clock.hpp"
#include "wave_chain.hpp"
#include "wave_store.hpp"

namespace pigd::sim {

class WavePlayer {
 public:
  static constexpr uint32_t kLeadInUs = 20;
  static constexpr int kNoTxWave = 9999;
  static constexpr int kWaveNotFound = 9998;

  // Called under the board's lock; returns the listener ticket in `ticket`.
  using Write = std::function<void(uint32_t on, uint32_t off, uint64_t& ticket)>;
  using Deliver = std::function<void(uint64_t ticket)>;

  WavePlayer(std::mutex& board_mutex, BoardClock& clock, Write write, Deliver deliver);
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  // WVTX (mode 0), WVTXR (1), WVTXM (0-3); the arguments checked.
  void send(std::shared_ptr<StoredWave> wave, unsigned mode);
  // WVCHA before it reads its bytes: any transmission stops.
  void begin_chain();
  // WVCHA once its bytes are good.
  void chain(std::vector<ChainItem> items);
  // WVHLT: stops now; the pins keep their levels.
  void halt();
  // WVCLR: later synchronised sends start afresh; what is sent plays on.
  void forget_current() { has_current_ = false; }
  void reset() { halt(); }

  bool busy() const { return busy_; }
  // WVTAT: the id of the wave being sent, kWaveNotFound while a chain's own
  // steps run (or the wave was deleted), kNoTxWave when idle.
  int at() const;

 private:
  struct Program {
    std::vector<ChainItem> items;
  };
  struct Frame {
    const std::vector<ChainItem>* items;
    size_t next;
    uint32_t left;  // passes still to play, this one included
    bool forever;
  };

  void stop();
  void start(std::shared_ptr<Program> program, std::shared_ptr<StoredWave> shown);
  void schedule(uint64_t at_us);
  void due(uint64_t generation);
  // Plays what is due now (the step's event time); returns the microseconds
  // to the next step, or 0 when the output went idle.
  uint64_t play(uint64_t& ticket);
  // Runs the steps due before `until_us` without their edges (the board could
  // not follow them), then sets the lines once to the levels they lead to.
  void skip_to(uint64_t until_us, uint64_t& ticket);
  // Moves to the next wave or delay; 0 when nothing is left.
  enum class Next { kWave, kDelay, kIdle };
  Next next_item(uint64_t& delay_us, unsigned& budget);

  std::mutex& mutex_;
  BoardClock& clock_;
  Write write_;
  Deliver deliver_;

  bool busy_ = false;
  bool has_current_ = false;  // a synchronised send hooks onto what runs
  std::shared_ptr<Program> running_;
  std::deque<std::shared_ptr<Program>> waiting_;  // synchronised sends, in order
  std::vector<Frame> frames_;
  std::shared_ptr<StoredWave> wave_;   // the wave whose pulses are being played
  size_t pulse_ = 0;                   // its next pulse
  std::shared_ptr<StoredWave> shown_;  // what WVTAT names (null: the chain's own steps)
  uint64_t next_us_ = 0;
  uint64_t timer_ = 0;
  uint64_t generation_ = 0;  // steps of a stopped transmission do nothing
  struct Masks {
    uint32_t set = 0, clear = 0;
  };
  Masks* skipped_ = nullptr;  // while skipping: where the steps' masks go
};

}  // namespace pigd::sim
