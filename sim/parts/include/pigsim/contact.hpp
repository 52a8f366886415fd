// A mechanical contact between one line and ground, as in push buttons and
// rotary encoders: closed drives the line low, open leaves it to its pull
// (high with a pull-up). A bouncing contact springs back a few times, each
// time for less than `max_pulse_us`, before it settles; with pulses shorter
// than the daemon's glitch filter none of that bounce is ever reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/timeline.hpp"

namespace pigd::sim {

struct Bounce {
  unsigned bounces = 0;        // times the contact springs back before settling; 0 = clean
  unsigned max_pulse_us = 0;   // longest bounce pulse; pulses are 10 µs to this

  static Bounce off() { return {}; }
  // Three spring-backs of up to 80 µs: well inside a 500 µs glitch filter.
  static Bounce typical() { return {3, 80}; }
  bool on() const { return bounces != 0; }
};

class Contact {
 public:
  // One level of the contact and when it is reached, counted from the start
  // of the change.
  struct Toggle {
    uint64_t at_us;
    bool closed;
  };

  Contact(Board& board, unsigned line);

  unsigned line() const { return line_; }
  // As set so far by apply().
  bool closed() const { return closed_; }

  void set_bounce(Bounce bounce);
  Bounce bounce() const;

  // The toggles of one change to `closed`: at once to `closed`, then (when
  // bouncing) back and forth in short pulses, ending at `closed`. Without
  // bounce it is the one toggle at 0.
  std::vector<Toggle> plan(bool closed);
  // Sets the contact now; a model plays a plan's toggles through this at
  // their times.
  void apply(bool closed);
  // Plans a change to `closed` as timeline steps that apply its toggles, the
  // first `delay_us` after what comes before them. The timeline they go on
  // must be closed before the contact goes.
  std::vector<Timeline::Step> change_steps(uint64_t delay_us, bool closed);
  // Queues change_steps() on `timeline` at once.
  void queue_change(Timeline& timeline, uint64_t delay_us, bool closed);

 private:
  Board& board_;
  const unsigned line_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  Bounce bounce_;
  std::minstd_rand random_;
};

}  // namespace pigd::sim
