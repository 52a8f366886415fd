/*
 * Passes the level changes of one line through two stages in turn: a glitch stage that lets a
 * level on once it has held for a set time, and a noise stage that waits for a steady spell and
 * then lets changes through for an active window. There are no timers here: the caller gives the
 * time, input and the setters first advance both stages to it, and deadline() tells when a waiting
 * change falls due.
 */
#include "pigd/line_filter.hpp"

namespace pigd {

void LineFilter::reset(unsigned level, uint64_t now_us) {
  glitch_us_ = noise_steady_us_ = noise_active_us_ = 0;
  raw_ = glitch_out_ = noise_in_ = reported_ = level;
  raw_since_us_ = settle_from_us_ = active_until_us_ = now_us;
  phase_ = NoisePhase::Settling;
}

void LineFilter::report(unsigned level, uint64_t at_us, std::vector<Output>& out) {
  if (level == reported_) return;
  reported_ = level;
  out.push_back({level, at_us});
}

void LineFilter::set_glitch(unsigned steady_us, uint64_t now_us, std::vector<Output>& out) {
  // Runs under the old setting first, so a level already steady long enough goes on with its own
  // time before the count restarts.
  advance(now_us, out);
  glitch_us_ = steady_us;
  raw_since_us_ = now_us;
  // With the stage off, glitch_advance returns at once, so a level still waiting has to be passed
  // on here.
  if (glitch_us_ == 0 && glitch_out_ != raw_) {
    glitch_out_ = raw_;
    noise_input(raw_, now_us, out);
  }
}

void LineFilter::set_noise(unsigned steady_us, unsigned active_us, uint64_t now_us, std::vector<Output>& out) {
  advance(now_us, out);
  noise_steady_us_ = steady_us;
  noise_active_us_ = steady_us == 0 ? 0 : active_us;
  phase_ = NoisePhase::Settling;
  settle_from_us_ = now_us;
  if (noise_steady_us_ == 0) report(noise_in_, now_us, out);
}

void LineFilter::input(unsigned level, uint64_t now_us, std::vector<Output>& out) {
  advance(now_us, out);
  if (level == raw_) return;
  raw_ = level;
  raw_since_us_ = now_us;
  if (glitch_us_ == 0) {
    glitch_out_ = level;
    noise_input(level, now_us, out);
  }
}

void LineFilter::advance(uint64_t now_us, std::vector<Output>& out) {
  // The glitch stage goes first: its output enters the noise stage at steady_at, which may lie
  // before now_us, and has to restart the settling from there.
  glitch_advance(now_us, out);
  noise_advance(now_us, out);
}

void LineFilter::glitch_advance(uint64_t now_us, std::vector<Output>& out) {
  if (glitch_us_ == 0 || raw_ == glitch_out_) return;
  const uint64_t steady_at = raw_since_us_ + glitch_us_;
  if (now_us < steady_at) return;
  glitch_out_ = raw_;
  // Dated when the level became steady, not when this was called: a change at 1000 with a glitch
  // time of 300, advanced at 1450, goes on at 1300.
  noise_input(raw_, steady_at, out);
}

void LineFilter::noise_input(unsigned level, uint64_t at_us, std::vector<Output>& out) {
  if (noise_steady_us_ == 0) {
    noise_in_ = level;
    report(level, at_us, out);
    return;
  }
  noise_advance(at_us, out);
  noise_in_ = level;
  if (phase_ == NoisePhase::Active) {
    report(level, at_us, out);
  } else {
    settle_from_us_ = at_us;
  }
}

// Walks the settle/active cycle forward to `now_us`. A quiet line cycles
// through the phases without timers: only a pending report sets a deadline.
void LineFilter::noise_advance(uint64_t now_us, std::vector<Output>& out) {
  if (noise_steady_us_ == 0) return;
  if (phase_ == NoisePhase::Active) {
    if (now_us < active_until_us_) return;
    phase_ = NoisePhase::Settling;
    settle_from_us_ = active_until_us_;
  }
  const uint64_t stable_at = settle_from_us_ + noise_steady_us_;
  if (now_us < stable_at) return;
  report(noise_in_, stable_at, out);
  const uint64_t period = uint64_t(noise_steady_us_) + noise_active_us_;
  // Whole quiet cycles since the line became stable.
  const uint64_t cycles = (now_us - stable_at) / period;
  // With steady 100, active 50 and settling from 0, a call at 430 has stable_at 100 and two whole
  // cycles, so the window is 400 to 450 and the phase Active; at 460 it is Settling from 450.
  const uint64_t active_from = stable_at + cycles * period;
  if (now_us < active_from + noise_active_us_) {
    phase_ = NoisePhase::Active;
    active_until_us_ = active_from + noise_active_us_;
  } else {
    phase_ = NoisePhase::Settling;
    settle_from_us_ = active_from + noise_active_us_;
  }
}

std::optional<uint64_t> LineFilter::deadline() const {
  std::optional<uint64_t> due;
  if (glitch_us_ != 0 && raw_ != glitch_out_) due = raw_since_us_ + glitch_us_;
  // In the active phase a change is reported at once, so only settling can wait.
  if (noise_steady_us_ != 0 && noise_in_ != reported_ && phase_ == NoisePhase::Settling) {
    const uint64_t stable_at = settle_from_us_ + noise_steady_us_;
    if (!due || stable_at < *due) due = stable_at;
  }
  return due;
}

}  // namespace pigd
