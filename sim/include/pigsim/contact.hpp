// A mechanical contact between one line and ground, as in push buttons and
// rotary encoders: closed drives the line low, open leaves it to its pull
// (high with a pull-up). A bouncing contact springs back a few times, each
// time for less than `max_pulse_us`, before it settles; with pulses shorter
// than the daemon's glitch filter none of that bounce is ever reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>

#include "pigsim/board.hpp"

namespace pigsim {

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
  Contact(Board& board, unsigned line);

  unsigned line() const { return line_; }
  bool closed() const { return closed_; }

  void set_bounce(Bounce bounce);
  Bounce bounce() const;

  // Opens or closes the contact now, bouncing first if bounce is on. The bounce
  // is played in this one call (busy-waiting its microseconds), so that a late
  // timer cannot stretch a bounce pulse into a reported change. Call it from a
  // timeline action.
  void set(bool closed);
  // Opens it at once, without bounce (a device removed or reset).
  void open_now();

 private:
  void apply(bool closed);
  void spin_for(unsigned us);

  Board& board_;
  const unsigned line_;
  std::atomic<bool> closed_{false};
  std::atomic<unsigned> bounces_{0};
  std::atomic<unsigned> max_pulse_us_{0};
  std::minstd_rand random_;
};

}  // namespace pigsim
