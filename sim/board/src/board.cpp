// The board's front: making and taking down, time, identity and reset.
#include "pigsim/board.hpp"

#include <utility>

#include "board_core.hpp"

namespace pigd::sim {

BoardImpl::BoardImpl()
    : waves(
          mutex, clock, [this](uint32_t on, uint32_t off, uint64_t& ticket) { write_wave_masks(on, off, ticket); },
          [this](uint64_t ticket) { hub.deliver(ticket); }),
      hub([this](const ListenerHub::Change& change, const std::function<void()>& call) {
        BoardClock::EventScope scope(clock, change.time_us);
        call();
      }) {
  for (unsigned gpio = 0; gpio < LineWatch::kLines; ++gpio) daemon.watch().start(gpio, lines[gpio].level);
  daemon.watch().set_timeout_listener([this](unsigned gpio, uint64_t us) { serial_readers.timeout(gpio, us); });
}

void BoardImpl::update_level(unsigned gpio, uint64_t& ticket) {
  LineBank::Line& line = lines[gpio];
  const unsigned level = LineBank::level_of(line);
  if (level == line.level) return;
  line.level = level;
  const uint64_t us = clock.stamp();
  const uint32_t tick = clock.tick_at(us);
  record.add_change({tick, gpio, level});
  ticket = hub.enqueue({gpio, level, tick, us});
  if (gpio < LineWatch::kLines) {
    daemon.watch().input(gpio, level, us);
    serial_readers.input(gpio, level, us);
  }
}

void BoardImpl::write_wave_masks(uint32_t on, uint32_t off, uint64_t& ticket) {
  const uint32_t touched = on | off;
  for (unsigned gpio = 0; gpio < LineWatch::kLines; ++gpio) {
    if (!(touched & (1u << gpio))) continue;
    // Set first, then clear, in one instant: a line in both masks ends low.
    if (on & (1u << gpio)) lines[gpio].latch = 1;
    if (off & (1u << gpio)) lines[gpio].latch = 0;
    update_level(gpio, ticket);
  }
}

Board::Board()
    : impl_(std::make_unique<BoardImpl>()),
      lines_(*this, *impl_),
      notify_(*this, *impl_),
      pwm_(*this, *impl_),
      i2c_(*this, *impl_),
      spi_(*this, *impl_),
      serial_(*this, *impl_),
      waves_(*this, *impl_),
      system_(*this, *impl_),
      drivers_(*this, *impl_),
      listeners_(*this, *impl_),
      timer_(*this, *impl_),
      devices_(*this, *impl_),
      record_(*this, *impl_) {}

Board::~Board() {
  // What the layers above keep (stored scripts and their threads) goes while
  // the board still works.
  impl_->daemon.attachments().destroy_all();
  // The timer thread stops first: its actions use everything else, the
  // scheduler too (an action running now may still schedule another).
  impl_->daemon.stop();  // transfers still waiting give up
  impl_->clock.scheduler().stop();
  impl_->daemon.notify().close_all();
}

// ---- time -------------------------------------------------------------------

uint64_t SystemFront::now_us() const { return impl_->clock.now_us(); }
uint32_t SystemFront::tick() const {
  BoardClock::OutsideCall call(impl_->clock);
  return impl_->clock.tick();
}
void SystemFront::catch_up() { BoardClock::OutsideCall call(impl_->clock); }
void TimerFront::set_timer_wake_hook(std::function<void(uint64_t due_us)> hook) {
  impl_->clock.scheduler().set_wake_hook(std::move(hook));
}
uint32_t TimerFront::tick_at(uint64_t board_us) const { return impl_->clock.tick_at(board_us); }
void TimerFront::set_tick(uint32_t start) { impl_->clock.set_tick(start); }
uint64_t TimerFront::event_time_us() const { return impl_->clock.event_time(); }

uint64_t TimerFront::schedule_at(uint64_t board_us, Action action) {
  return impl_->clock.schedule(board_us, std::move(action));
}
uint64_t TimerFront::schedule_in(uint64_t delay_us, Action action) {
  return impl_->clock.schedule(impl_->clock.event_time() + delay_us, std::move(action));
}
void TimerFront::cancel(uint64_t id) { impl_->clock.scheduler().cancel(id); }

// ---- identity ----------------------------------------------------------------

FileSandbox& Board::files() { return impl_->daemon.files(); }
const FileSandbox& Board::files() const { return impl_->daemon.files(); }

uint32_t SystemFront::hardware_revision() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->revision;
}

void SystemFront::set_hardware_revision(uint32_t rev) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->revision = rev;
}

// ---- reset listeners and reset -----------------------------------------------

int ListenersFront::add_reset_listener(std::function<void()> listener) {
  return impl_->reset_listeners.add(std::move(listener));
}
void ListenersFront::remove_reset_listener(int id) { impl_->reset_listeners.remove(id); }

void SystemFront::reset() {
  impl_->daemon.attachments().reset_all();
  BoardClock::OutsideCall call(impl_->clock);
  impl_->clock.scheduler().cancel_all();
  // Their wake-ups were among the actions just cancelled.
  wake_sleepers();
  ++impl_->resets;  // transfers waiting for their cancelled steps give up
  impl_->spi.close_all();
  impl_->bb_spi.close_all();
  impl_->serial.close_all();
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->daemon.clear_events();
    impl_->bsc.clear();
    impl_->waves.reset();
    impl_->serial_readers.close_all();
    impl_->daemon.watch().reset();
    for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
      impl_->lines.power_on(gpio);
      impl_->functions.power_on(gpio);
      impl_->update_level(gpio, ticket);
    }
    impl_->wave_clock_set_up = false;
    impl_->outputs.stop_all();
    impl_->arm_outputs();
    impl_->i2c.close_all();
    impl_->bit_bang_i2c.release_all();
    impl_->daemon.files().close_all();
    // A client learns levels only from reports on lines it watches; one report
    // with the new levels makes its idea of every line current again.
    impl_->daemon.handles().send_to_all(impl_->clock.tick_at(impl_->clock.stamp()));
  }
  impl_->hub.deliver(ticket);
  impl_->record.clear();
  impl_->reset_listeners.run_all();
}

}  // namespace pigd::sim
