/*
 * Plays a switch contact on a board line: closed drives the line to 0, open releases it. set()
 * first chatters through apply() and spin_for() with random pulse lengths, then settles, while
 * open_now() skips the bounce.
 */
#include "pigsim/contact.hpp"

#include <algorithm>

namespace pigsim {

Contact::Contact(Board& board, unsigned line) : board_(board), line_(line), random_(line + 1) {}

void Contact::set_bounce(Bounce bounce) {
  bounces_ = bounce.bounces;
  max_pulse_us_ = bounce.max_pulse_us;
}

Bounce Contact::bounce() const { return {bounces_, max_pulse_us_}; }

void Contact::apply(bool closed) {
  if (closed) {
    board_.drive(line_, 0);
  } else {
    board_.release(line_);
  }
}

void Contact::spin_for(unsigned us) {
  const uint64_t until = board_.now_us() + us;
  while (board_.now_us() < until) {
  }
}

void Contact::set(bool closed) {
  const unsigned bounces = bounces_;
  // At least 10, so the range below stays valid when the longest pulse is set to less.
  const unsigned longest = std::max(10u, max_pulse_us_.load());
  std::uniform_int_distribution<unsigned> pulse(10, longest);
  for (unsigned i = 0; i < bounces; ++i) {
    apply(closed);
    spin_for(pulse(random_));
    apply(!closed);
    spin_for(pulse(random_));
  }
  // Each round ends in the opposite state, so this last call is what settles the line.
  apply(closed);
  closed_ = closed;
}

void Contact::open_now() {
  board_.release(line_);
  closed_ = false;
}

}  // namespace pigsim
