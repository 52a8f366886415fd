// A rotary encoder with a push switch: three contacts to ground. At a detent
// both phase contacts are open, so with pull-ups both phase lines read high.
// One detent is four quadrature steps. Turning forward (positive), which a
// dial reader counts up, goes from the detent: B closes, A closes, B opens,
// A opens (B falls, A falls, B rises, A rises); backward is the reverse.
// Steps come at the set speed; every contact change may bounce with pulses far
// shorter than a 500 µs glitch filter.
//
// Board line:   dial NAME SWITCH PIN0 PIN1 [speed=STEPS_PER_S] [bounce=on|off]
//   SWITCH      the push switch's line
//   PIN0        contact A's line (the dial reader's pin0)
//   PIN1        contact B's line (its pin1) -- the order of the reader's
//               constructor, so the demo's first dial is "dial A 17 27 22"
//   speed       quadrature steps per second while turning (default 400, 1-20000)
//   bounce      every contact change bounces (default off)
// Script verbs:
//   turn N             turn N detents (4N steps); negative N turns backward
//   step N             N single quadrature steps (may stop between detents)
//   press / release    the push switch
//   click [HOLD_MS]    press the switch, hold HOLD_MS (default 50), release
//   speed STEPS_PER_S  speed of later turns
//   bounce on|off      bounce of later changes
//
// Turns and the switch each keep their own queue on the board's timer thread:
// turns play one after another, and so do switch changes (at least 20 ms
// apart), but a press may come while the knob turns. Every change is stamped
// on the board at its exact time, even when the timer thread runs late. A
// bounce lasting longer than a step's period slows the turn down.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pigsim/contact.hpp"
#include "pigsim/device.hpp"
#include "pigsim/timeline.hpp"

namespace pigd::sim {

class EncoderModel : public Device {
 public:
  static constexpr unsigned kDefaultSpeed = 400;  // steps per second
  static constexpr unsigned kMaxSpeed = 20000;
  static constexpr unsigned kDefaultHoldMs = 50;
  static constexpr uint64_t kSwitchGapUs = 20000;

  // All contacts start open: the knob rests at a detent, the switch released.
  EncoderModel(Board& board, unsigned switch_line, unsigned a_line, unsigned b_line, Bounce bounce = Bounce::off());
  // Stops what is queued and opens every contact.
  ~EncoderModel() override;

  void turn(int detents);
  void step(int steps);
  void press();
  void release();
  void click(unsigned hold_ms = kDefaultHoldMs);
  // For turns queued later. Returns false (and changes nothing) outside 1-kMaxSpeed.
  bool set_speed(unsigned steps_per_s);
  unsigned speed() const { return speed_; }
  void set_bounce(Bounce bounce);
  void set_bounce(bool on) { set_bounce(on ? Bounce::typical() : Bounce::off()); }

  unsigned switch_line() const { return switch_.line(); }
  unsigned a_line() const { return a_.line(); }
  unsigned b_line() const { return b_.line(); }
  // Steps played so far, forward positive; a multiple of 4 at a detent.
  long position() const { return position_; }
  bool pressed() const { return switch_.closed(); }
  bool busy() const;
  bool wait_idle(double timeout_s = 10.0) const;

  std::string kind() const override { return "dial"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  std::string status() const override;
  std::vector<unsigned> lines() const override { return {switch_line(), a_line(), b_line()}; }

 private:
  // A turn still to play: its steps, direction and pace.
  struct Segment {
    long remaining;
    int direction;
    uint64_t period_us;
  };

  void queue_steps(long steps);
  // Plays one step of the first segment and queues the next step; one step is
  // queued at a time, so a long turn costs no memory.
  void pump();
  // Starts the step's contact change and queues the rest of its bounce;
  // returns how long the change takes to settle.
  uint64_t play_step(int direction);
  void queue_switch(uint64_t delay_us, bool closed);

  Contact switch_;
  Contact a_;
  Contact b_;
  std::mutex switch_queue_mutex_;  // keeps one change's toggles together
  std::atomic<unsigned> speed_{kDefaultSpeed};
  std::atomic<long> position_{0};
  std::mutex segments_mutex_;
  std::deque<Segment> segments_;
  bool pumping_ = false;
  std::unique_ptr<Timeline> knob_;
  std::unique_ptr<Timeline> switch_timeline_;
};

// Factory for board descriptions: args are SWITCH PIN0 PIN1 [speed=N] [bounce=on|off].
std::unique_ptr<Device> make_dial(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
