// BoardImpl::play: a line program's steps at their times. One timer action
// makes every step due by its time and schedules the next, so a transfer
// costs one action for each distinct microsecond of its steps.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "board_core.hpp"

namespace pigd::sim {

namespace {

struct Run {
  LineProgram* program = nullptr;
  uint64_t resets = 0;  // the board's reset count the program belongs to
  LineStep pending;
  bool has_pending = false;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

// Makes one step; needs the board's lock. (A template: BoardImpl is
// private to the board's own members.)
template <class BoardImpl>
void make_step(BoardImpl& impl, const LineStep& step, LineProgram& program, uint64_t& ticket) {
  LineBank::Line& line = impl.lines[step.gpio];
  switch (step.kind) {
    case LineStep::Kind::kLatch:
      line.latch = step.level;
      break;
    case LineStep::Kind::kDriver:
      line.driver = int(step.level);
      break;
    case LineStep::Kind::kRelease:
      line.driver = -1;
      break;
    case LineStep::Kind::kSample:
      program.sampled(line.level);
      return;
  }
  impl.update_level(step.gpio, ticket);
}

template <class BoardImpl>
void play_due(BoardImpl& impl, const std::shared_ptr<Run>& run) {
  const uint64_t now = impl.clock.event_time();
  uint64_t ticket = 0;
  bool more = false;
  uint64_t next_time = 0;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    // A waiter that gave up has taken the program away; after a reset its
    // steps would only undo the power-on state.
    if (impl.resets.load() != run->resets) run->program = nullptr;
    while (run->program && run->has_pending && run->pending.time_us <= now) {
      make_step(impl, run->pending, *run->program, ticket);
      run->has_pending = run->program->next(run->pending);
    }
    more = run->program && run->has_pending;
    next_time = run->pending.time_us;
  }
  impl.hub.deliver(ticket);
  if (more) {
    impl.clock.schedule(next_time, [&impl, run] { play_due<BoardImpl>(impl, run); });
    return;
  }
  std::lock_guard<std::mutex> lock(run->mutex);
  run->done = true;
  run->finished.notify_all();
}

}  // namespace

bool BoardImpl::play(LineProgram& program, uint64_t reset_count) {
  if (resets.load() != reset_count) return false;
  LineStep step;
  if (!program.next(step)) return true;
  if (!transfer_timing || clock.in_event() || clock.scheduler().on_timer_thread()) {
    // Untimed, or nobody else could run the steps: make them all now. They
    // are stamped with the present event time: a stamp ahead of it would hold
    // back every other line's changes until then.
    BoardClock::OutsideCall call(clock);
    do {
      uint64_t ticket = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        make_step(*this, step, program, ticket);
      }
      hub.deliver(ticket);
    } while (program.next(step));
    return true;
  }
  auto run = std::make_shared<Run>();
  run->program = &program;
  run->pending = step;
  run->has_pending = true;
  run->resets = reset_count;
  const uint64_t interrupt_count = interrupts.load();
  clock.schedule(step.time_us, [this, run] { play_due<BoardImpl>(*this, run); });
  std::unique_lock<std::mutex> lock(run->mutex);
  while (!run->done) {
    // A reset or the board's end drops the pending action: stop waiting then;
    // and when the server stops, nobody waits for the answer any more.
    run->finished.wait_for(lock, std::chrono::milliseconds(20));
    if (!run->done && (resets.load() != reset_count || daemon.stopping() || interrupts.load() != interrupt_count)) {
      // The program must not be used once this returns.
      lock.unlock();
      std::lock_guard<std::mutex> board_lock(mutex);
      run->has_pending = false;
      run->program = nullptr;
      return false;
    }
  }
  return resets.load() == reset_count;  // a reset may have cut the steps short
}

}  // namespace pigd::sim
