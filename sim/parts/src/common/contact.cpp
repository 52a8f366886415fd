/*
 * Simulates a switch to ground: closing drives the line to 0, opening releases it, and bounce
 * becomes a planned series of timed toggles.
 */
#include "pigsim/contact.hpp"

#include <algorithm>

namespace pigd::sim {

// Seeding from the line number makes bounce patterns repeat from run to run.
Contact::Contact(Board& board, unsigned line) : board_(board), line_(line), random_(line + 1) {}

void Contact::set_bounce(Bounce bounce) {
  std::lock_guard<std::mutex> lock(mutex_);
  bounce_ = bounce;
}

Bounce Contact::bounce() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bounce_;
}

// Times count from the first toggle. Each bounce adds a pair, so the last toggle leaves the
// contact as asked.
std::vector<Contact::Toggle> Contact::plan(bool closed) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Toggle> toggles{{0, closed}};
  // The lower bound must not exceed the upper, hence the max.
  std::uniform_int_distribution<unsigned> pulse(10, std::max(10u, bounce_.max_pulse_us));
  uint64_t at = 0;
  for (unsigned i = 0; i < bounce_.bounces; ++i) {
    at += pulse(random_);
    toggles.push_back({at, !closed});
    at += pulse(random_);
    toggles.push_back({at, closed});
  }
  return toggles;
}

void Contact::apply(bool closed) {
  if (closed) {
    board_.drivers().drive(line_, 0);
  } else {
    board_.drivers().release(line_);
  }
  closed_ = closed;
}

std::vector<Timeline::Step> Contact::change_steps(uint64_t delay_us, bool closed) {
  const std::vector<Toggle> toggles = plan(closed);
  std::vector<Timeline::Step> steps;
  for (size_t i = 0; i < toggles.size(); ++i) {
    // Turns times into gaps: toggles at 0, 40 and 65 wait delay_us, 40 and 25.
    const uint64_t delay = i == 0 ? delay_us : toggles[i].at_us - toggles[i - 1].at_us;
    steps.push_back({delay, [this, level = toggles[i].closed] { apply(level); }});
  }
  return steps;
}

void Contact::queue_change(Timeline& timeline, uint64_t delay_us, bool closed) {
  timeline.then(change_steps(delay_us, closed));
}

}  // namespace pigd::sim
