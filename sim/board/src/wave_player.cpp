#include "wave_player.hpp"

#include <utility>

namespace pigd::sim {

namespace {
// Steps at one instant before a microsecond is let pass (a loop of waves that
// take no time would otherwise never end): the DMA takes time for each block.
constexpr unsigned kStepsAtOnce = 16;
// Steps one late action plays before it gives the timer thread back.
constexpr unsigned kBatchSteps = 4096;
// A wave faster than the board can follow falls behind; past this lag its
// steps up to now are run without their edges, the lines set once to where
// they lead, so that the commands that wait for the board's due actions are
// not held up by it for ever.
constexpr uint64_t kMaxLagUs = 250000;
// Steps one skip runs at most; past them the player jumps to the time.
constexpr unsigned kMaxSkipSteps = 100000;
}  // namespace

WavePlayer::WavePlayer(std::mutex& board_mutex, BoardClock& clock, Write write, Deliver deliver)
    : mutex_(board_mutex), clock_(clock), write_(std::move(write)), deliver_(std::move(deliver)) {}

void WavePlayer::send(std::shared_ptr<StoredWave> wave, unsigned mode) {
  auto program = std::make_shared<Program>();
  ChainItem entry;
  entry.wave = wave;
  if (mode == 1 || mode == 3) {
    ChainItem loop;
    loop.kind = ChainItem::kLoop;
    loop.forever = true;
    loop.block.push_back(std::move(entry));
    program->items.push_back(std::move(loop));
  } else {
    program->items.push_back(std::move(entry));
  }
  if (mode >= 2 && busy_ && has_current_) {
    // The daemon links each wave's end to the next; it has no more waves to
    // link than ids, so a list that long takes the newest in its last place.
    if (waiting_.size() >= WaveStore::kMaxIds) waiting_.pop_back();
    waiting_.push_back(std::move(program));
  } else {
    start(std::move(program), std::move(wave));
  }
  has_current_ = true;
}

void WavePlayer::begin_chain() {
  stop();
}

void WavePlayer::chain(std::vector<ChainItem> items) {
  auto program = std::make_shared<Program>();
  program->items = std::move(items);
  start(std::move(program), nullptr);
  has_current_ = true;
}

void WavePlayer::halt() {
  stop();
  has_current_ = false;
}

int WavePlayer::at() const {
  if (!busy_) return kNoTxWave;
  if (shown_ && !shown_->deleted) return int(shown_->id);
  return kWaveNotFound;
}

void WavePlayer::stop() {
  ++generation_;
  if (timer_) clock_.scheduler().cancel(timer_);
  timer_ = 0;
  busy_ = false;
  running_.reset();
  waiting_.clear();
  frames_.clear();
  wave_.reset();
  shown_.reset();
}

void WavePlayer::start(std::shared_ptr<Program> program, std::shared_ptr<StoredWave> shown) {
  stop();
  running_ = std::move(program);
  frames_.push_back({&running_->items, 0, 1, false});
  shown_ = std::move(shown);
  busy_ = true;
  schedule(clock_.stamp() + kLeadInUs);
}

void WavePlayer::schedule(uint64_t at_us) {
  next_us_ = at_us;
  const uint64_t generation = generation_;
  timer_ = clock_.schedule(at_us, [this, generation] { due(generation); });
}

void WavePlayer::due(uint64_t generation) {
  // When the timer thread runs late, the steps already due are played here
  // one after another, each at its own time and with its changes delivered,
  // as long as no other action is due before them: a fast wave then costs
  // one action a batch, not one a step.
  for (unsigned steps = 1;; ++steps) {
    uint64_t ticket = 0;
    uint64_t next = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (generation != generation_) return;
      timer_ = 0;
      if (next_us_ + kMaxLagUs < clock_.now_us()) skip_to(clock_.now_us(), ticket);
      BoardClock::EventScope at(clock_, next_us_);
      const uint64_t wait = busy_ ? play(ticket) : 0;
      if (wait) next_us_ = next = next_us_ + wait;
    }
    deliver_(ticket);
    if (!next) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    if (steps >= kBatchSteps || next > clock_.now_us() || clock_.scheduler().pending_until(next)) {
      schedule(next);
      return;
    }
  }
}

uint64_t WavePlayer::play(uint64_t& ticket) {
  unsigned budget = kStepsAtOnce;
  while (budget--) {
    if (wave_) {
      const WavePulse& p = wave_->pulses[pulse_++];
      shown_ = wave_;
      if (skipped_) {
        skipped_->set = (skipped_->set | p.on) & ~p.off;
        skipped_->clear = (skipped_->clear & ~p.on) | p.off;
      } else if (p.on || p.off) {
        write_(p.on, p.off, ticket);
      }
      if (pulse_ == wave_->pulses.size()) wave_.reset();
      if (p.delay_us) return p.delay_us;
      continue;
    }
    uint64_t delay = 0;
    switch (next_item(delay, budget)) {
      case Next::kWave: continue;
      case Next::kDelay: return delay;
      case Next::kIdle: return 0;
    }
  }
  return 1;
}

void WavePlayer::skip_to(uint64_t until_us, uint64_t& ticket) {
  Masks masks;
  skipped_ = &masks;
  uint64_t last = next_us_;
  for (unsigned steps = 0; busy_ && next_us_ < until_us; ++steps) {
    if (steps == kMaxSkipSteps) {
      next_us_ = until_us;
      break;
    }
    last = next_us_;
    BoardClock::EventScope at(clock_, next_us_);
    const uint64_t wait = play(ticket);
    if (!wait) break;
    next_us_ += wait;
  }
  skipped_ = nullptr;
  BoardClock::EventScope at(clock_, last);
  if (masks.set || masks.clear) write_(masks.set, masks.clear & ~masks.set, ticket);
}

WavePlayer::Next WavePlayer::next_item(uint64_t& delay_us, unsigned& budget) {
  for (; budget; --budget) {
    if (frames_.empty()) {
      if (waiting_.empty()) {
        busy_ = false;
        running_.reset();
        shown_.reset();
        return Next::kIdle;
      }
      // A synchronised send follows at its first pulse, with no lead-in.
      running_ = std::move(waiting_.front());
      waiting_.pop_front();
      frames_.push_back({&running_->items, 0, 1, false});
      continue;
    }
    Frame& frame = frames_.back();
    if (frame.next == frame.items->size()) {
      // An endless loop ends its pass when a synchronised send is waiting.
      if (frame.forever && waiting_.empty()) {
        frame.next = 0;
      } else if (!frame.forever && frame.left > 1) {
        --frame.left;
        frame.next = 0;
      } else {
        frames_.pop_back();
      }
      continue;
    }
    const ChainItem& item = (*frame.items)[frame.next++];
    switch (item.kind) {
      case ChainItem::kWave:
        wave_ = item.wave;
        pulse_ = 0;
        return Next::kWave;
      case ChainItem::kDelay:
        if (!item.delay_us) continue;
        shown_.reset();
        delay_us = item.delay_us;
        return Next::kDelay;
      case ChainItem::kLoop:
        if (!item.forever && item.count == 0) {
          // A skipped block's first control step still runs: a delay there
          // still happens.
          const ChainItem* first = item.block.empty() ? nullptr : &item.block.front();
          if (first && first->kind == ChainItem::kDelay && first->delay_us) {
            shown_.reset();
            delay_us = first->delay_us;
            return Next::kDelay;
          }
          continue;
        }
        frames_.push_back({&item.block, 0, item.count, item.forever});
        continue;
    }
  }
  delay_us = 1;
  return Next::kDelay;
}

}  // namespace pigd::sim
