#include "pigsim/board.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "board_record.hpp"
#include "line_filter.hpp"
#include "listener_hub.hpp"
#include "notify_channel.hpp"
#include "scheduler.hpp"

namespace pigsim {

namespace {

// Daemon error codes.
constexpr int kBadUserGpio = -2;
constexpr int kBadGpio = -3;
constexpr int kBadMode = -4;
constexpr int kBadLevel = -5;
constexpr int kBadPud = -6;
constexpr int kBadWdogTimeout = -15;
constexpr int kNoHandle = -24;
constexpr int kBadHandle = -25;
constexpr int kBadPulseLen = -46;
constexpr int kBadI2cBus = -74;
constexpr int kBadI2cAddr = -75;
constexpr int kBadFlags = -77;
constexpr int kBadParam = -81;
constexpr int kI2cWriteFailed = -82;
constexpr int kNotHclkGpio = -94;
constexpr int kNotHpwmGpio = -95;
constexpr int kBadHpwmFreq = -96;
constexpr int kBadHpwmDuty = -97;
constexpr int kBadHclkFreq = -98;
constexpr int kBadFilter = -125;

constexpr unsigned kUserLines = 32;
constexpr unsigned kI2cSlots = 512;
constexpr uint16_t kWatchdogFlag = 0x20;

bool has_clock(unsigned gpio) {
  static const unsigned lines[] = {4, 5, 6, 20, 21, 32, 34, 42, 43, 44};
  return std::find(std::begin(lines), std::end(lines), gpio) != std::end(lines);
}

bool has_pwm(unsigned gpio) {
  static const unsigned lines[] = {12, 13, 18, 19, 40, 41, 45, 52, 53};
  return std::find(std::begin(lines), std::end(lines), gpio) != std::end(lines);
}

unsigned power_on_pull(unsigned gpio) { return gpio <= 8 ? kPullUp : kPullDown; }

// The event time of the innermost board action or listener call running on
// this thread (see Board::event_time_us).
struct EventTime {
  const void* board;
  uint64_t us;
  const EventTime* outer;
};
thread_local const EventTime* current_event = nullptr;

class EventScope {
 public:
  EventScope(const void* board, uint64_t us) : time_{board, us, current_event} { current_event = &time_; }
  ~EventScope() { current_event = time_.outer; }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  EventTime time_;
};

}  // namespace

struct Board::Impl {
  struct Line {
    unsigned mode = kInput;
    unsigned pull = kPullDown;
    unsigned latch = 0;
    int driver = -1;  // -1: nothing drives the line from outside
    unsigned level = 0;
    HardwareOutput hardware;
  };
  struct Watchdog {
    unsigned timeout_ms = 0;
    uint64_t quiet_since_us = 0;  // last reported change or report
    uint64_t timer = 0;
  };
  struct FilterTimer {
    uint64_t id = 0;
    uint64_t due_us = 0;
  };
  struct Handle {
    std::shared_ptr<NotifyChannel> channel;
    uint32_t mask = 0;
    uint16_t seqno = 0;
    uint64_t serial = 0;
  };
  struct I2cSlot {
    bool open = false;
    unsigned bus = 0;
    unsigned address = 0;
  };

  Impl()
      : origin(std::chrono::steady_clock::now()),
        hub([this](const ListenerHub::Change& change, const std::function<void()>& call) {
          EventScope scope(this, change.time_us);
          call();
        }),
        scheduler(std::make_unique<Scheduler>(origin)) {}

  uint64_t now_us() const {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin).count());
  }
  uint32_t tick_at(uint64_t us) const { return uint32_t(us) + tick_offset.load(std::memory_order_relaxed); }

  bool in_event() const {
    for (const EventTime* e = current_event; e; e = e->outer)
      if (e->board == this) return true;
    return false;
  }

  uint64_t event_time() const {
    for (const EventTime* e = current_event; e; e = e->outer)
      if (e->board == this) return e->us;
    return now_us();
  }

  // A call from outside the board's actions and listeners (a client's
  // command, a test or a key driving a line) happens now. When the timer
  // thread runs late, actions due before now have not run yet; their changes
  // would come after this call's and be stamped no earlier than it, squeezing
  // a model's steps together (a glitch filter then drops them). So the call
  // first waits for the actions due by now, then takes now as its event time.
  void enter_outside_call(std::optional<EventScope>& scope) {
    if (in_event() || scheduler->on_timer_thread()) return;
    const uint64_t now = now_us();
    scheduler->wait_done_until(now, kMaxCatchUp);
    scope.emplace(this, now);
  }
  // Past this the call goes ahead (stamped after what already ran): an action
  // may be waiting for the caller itself.
  static constexpr std::chrono::milliseconds kMaxCatchUp{1000};

  // The time to stamp a change with; never earlier than the last stamp, so the
  // record and the filters see time running forwards. Needs `mutex`.
  uint64_t stamp() {
    last_stamp_us = std::max(last_stamp_us, event_time());
    return last_stamp_us;
  }

  uint64_t schedule(uint64_t at_us, Action action) {
    return scheduler->schedule_at(at_us, [this, at_us, action = std::move(action)] {
      EventScope scope(this, at_us);
      action();
    });
  }

  static unsigned level_of(const Line& line) {
    if (line.mode == kOutput) return line.latch;
    if (line.driver >= 0) return unsigned(line.driver);
    return line.pull == kPullUp ? 1 : 0;
  }

  // One change of a line from a board call: caught up with the actions
  // already due, made under the lock, its level recomputed, and the level
  // listeners told after unlocking.
  template <class Change>
  void change_line(unsigned gpio, Change change) {
    std::optional<EventScope> at;
    enter_outside_call(at);
    uint64_t ticket = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      change(lines[gpio]);
      update_level(gpio, ticket);
    }
    hub.deliver(ticket);
  }

  // Recomputes a line's level after its mode, pull, latch or driver changed.
  // Needs `mutex`; returns the listener ticket to deliver after unlocking.
  void update_level(unsigned gpio, uint64_t& ticket) {
    Line& line = lines[gpio];
    const unsigned level = level_of(line);
    if (level == line.level) return;
    line.level = level;
    const uint64_t us = stamp();
    const uint32_t tick = tick_at(us);
    record.add_change({tick, gpio, level});
    ticket = hub.enqueue({gpio, level, tick, us});
    if (gpio < kUserLines) {
      std::vector<LineFilter::Output> out;
      filters[gpio].input(level, us, out);
      publish(gpio, out);
    }
  }

  // Turns filter outputs into reports and keeps the filter's timer right.
  void publish(unsigned gpio, const std::vector<LineFilter::Output>& out) {
    for (const LineFilter::Output& change : out) {
      if (change.level)
        reported |= 1u << gpio;
      else
        reported &= ~(1u << gpio);
      watchdogs[gpio].quiet_since_us = std::max(watchdogs[gpio].quiet_since_us, change.time_us);
      send_report(gpio, 0, tick_at(change.time_us));
    }
    arm_filter_timer(gpio);
  }

  void send_report(unsigned gpio, uint16_t flags, uint32_t tick) {
    for (Handle& handle : handles) {
      if (!handle.channel || !(handle.mask & (1u << gpio))) continue;
      handle.channel->push({handle.seqno++, flags, tick, reported});
    }
  }

  void arm_filter_timer(unsigned gpio) {
    FilterTimer& timer = filter_timers[gpio];
    const std::optional<uint64_t> due = filters[gpio].deadline();
    if (timer.id && due && *due == timer.due_us) return;
    if (timer.id) scheduler->cancel(timer.id);
    timer.id = 0;
    if (!due) return;
    timer.due_us = *due;
    timer.id = schedule(*due, [this, gpio] { filter_due(gpio); });
  }

  void filter_due(unsigned gpio) {
    std::lock_guard<std::mutex> lock(mutex);
    filter_timers[gpio].id = 0;
    std::vector<LineFilter::Output> out;
    filters[gpio].advance(stamp(), out);
    publish(gpio, out);
  }

  void arm_watchdog(unsigned gpio, uint64_t at_us) {
    watchdogs[gpio].timer = schedule(at_us, [this, gpio] { watchdog_due(gpio); });
  }

  void watchdog_due(unsigned gpio) {
    std::lock_guard<std::mutex> lock(mutex);
    Watchdog& dog = watchdogs[gpio];
    dog.timer = 0;
    if (dog.timeout_ms == 0) return;
    const uint64_t timeout_us = uint64_t(dog.timeout_ms) * 1000;
    const uint64_t now = stamp();
    if (now >= dog.quiet_since_us + timeout_us) {
      send_report(gpio, uint16_t(kWatchdogFlag | gpio), tick_at(now));
      dog.quiet_since_us = now;
    }
    arm_watchdog(gpio, dog.quiet_since_us + timeout_us);
  }

  void stop_watchdog(unsigned gpio) {
    Watchdog& dog = watchdogs[gpio];
    if (dog.timer) scheduler->cancel(dog.timer);
    dog = Watchdog{};
  }

  const std::chrono::steady_clock::time_point origin;
  std::atomic<uint32_t> tick_offset{0};

  mutable std::mutex mutex;  // guards everything below except the record and the hub
  uint64_t last_stamp_us = 0;
  std::array<Line, kLineCount> lines;
  std::array<LineFilter, kUserLines> filters;
  std::array<FilterTimer, kUserLines> filter_timers;
  std::array<Watchdog, kUserLines> watchdogs;
  uint32_t reported = 0;
  std::array<Handle, 32> handles;
  uint64_t next_serial = 1;
  std::vector<unsigned> buses{1};
  std::map<std::pair<unsigned, unsigned>, std::shared_ptr<I2CDevice>> i2c_devices;
  std::array<I2cSlot, kI2cSlots> i2c_slots;
  bool i2c_bus_timing = false;
  uint32_t revision = 0xA02082;

  std::mutex reset_mutex;
  std::map<int, std::shared_ptr<std::function<void()>>> reset_listeners;
  int next_reset_listener = 1;

  BoardRecord record;
  ListenerHub hub;
  std::unique_ptr<Scheduler> scheduler;
};

Board::Board() : impl_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
    Impl::Line& line = impl_->lines[gpio];
    line.pull = power_on_pull(gpio);
    line.level = Impl::level_of(line);
    if (gpio < kUserLines) {
      impl_->filters[gpio].reset(line.level, 0);
      if (line.level) impl_->reported |= 1u << gpio;
    }
  }
}

Board::~Board() {
  // The timer thread stops first: its actions use everything else, the
  // scheduler too (an action running now may still schedule another).
  impl_->scheduler->stop();
  std::array<std::shared_ptr<NotifyChannel>, 32> channels;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (size_t h = 0; h < channels.size(); ++h) channels[h] = std::move(impl_->handles[h].channel);
  }
  for (auto& channel : channels)
    if (channel) channel->close();
}

// ---- time -------------------------------------------------------------------

uint64_t Board::now_us() const { return impl_->now_us(); }
uint32_t Board::tick() const { return impl_->tick_at(impl_->now_us()); }
uint32_t Board::tick_at(uint64_t board_us) const { return impl_->tick_at(board_us); }
void Board::set_tick(uint32_t start) { impl_->tick_offset.store(start - uint32_t(impl_->now_us())); }
uint64_t Board::event_time_us() const { return impl_->event_time(); }

uint64_t Board::schedule_at(uint64_t board_us, Action action) { return impl_->schedule(board_us, std::move(action)); }
uint64_t Board::schedule_in(uint64_t delay_us, Action action) {
  return impl_->schedule(impl_->event_time() + delay_us, std::move(action));
}
void Board::cancel(uint64_t id) { impl_->scheduler->cancel(id); }

// ---- lines ----------------------------------------------------------------------

int Board::set_mode(unsigned gpio, unsigned mode) {
  if (gpio >= kLineCount) return kBadGpio;
  if (mode > kAlt3) return kBadMode;
  impl_->change_line(gpio, [&](Impl::Line& line) {
    line.mode = mode;
  });
  return 0;
}

int Board::get_mode(unsigned gpio) const {
  if (gpio >= kLineCount) return kBadGpio;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(impl_->lines[gpio].mode);
}

int Board::set_pull(unsigned gpio, unsigned pud) {
  if (gpio >= kLineCount) return kBadGpio;
  if (pud > kPullUp) return kBadPud;
  impl_->change_line(gpio, [&](Impl::Line& line) {
    line.pull = pud;
  });
  return 0;
}

int Board::read(unsigned gpio) const {
  if (gpio >= kLineCount) return kBadGpio;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(impl_->lines[gpio].level);
}

int Board::write(unsigned gpio, unsigned level) {
  if (gpio >= kLineCount) return kBadGpio;
  if (level > 1) return kBadLevel;
  impl_->change_line(gpio, [&](Impl::Line& line) {
    line.latch = level;
    line.mode = kOutput;
  });
  return 0;
}

uint32_t Board::read_bank1() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  uint32_t bits = 0;
  for (unsigned gpio = 0; gpio < 32; ++gpio) bits |= impl_->lines[gpio].level << gpio;
  return bits;
}

uint32_t Board::read_bank2() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  uint32_t bits = 0;
  for (unsigned gpio = 32; gpio < kLineCount; ++gpio) bits |= impl_->lines[gpio].level << (gpio - 32);
  return bits;
}

int Board::write_bank(unsigned bank, uint32_t bits, unsigned level) {
  if (bank != 1 && bank != 2) return kBadParam;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  const unsigned first = bank == 1 ? 0 : 32;
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (unsigned bit = 0; bit < 32 && first + bit < kLineCount; ++bit) {
      if (!(bits & (1u << bit))) continue;
      impl_->lines[first + bit].latch = level ? 1 : 0;
      impl_->update_level(first + bit, ticket);
    }
  }
  impl_->hub.deliver(ticket);
  return 0;
}

int Board::trigger(unsigned gpio, unsigned pulse_us, unsigned level) {
  if (gpio >= kUserLines) return kBadUserGpio;
  if (level > 1) return kBadLevel;
  if (pulse_us == 0 || pulse_us > 100) return kBadPulseLen;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // One time for the start edge and the end's schedule: the pulse is exact.
    const uint64_t start = impl_->stamp();
    EventScope at_start(impl_.get(), start);
    impl_->lines[gpio].latch = level;
    impl_->update_level(gpio, ticket);
    impl_->schedule(start + pulse_us, [this, gpio, level] {
      uint64_t end_ticket = 0;
      {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->lines[gpio].latch = level ? 0 : 1;
        impl_->update_level(gpio, end_ticket);
      }
      impl_->hub.deliver(end_ticket);
    });
  }
  impl_->hub.deliver(ticket);
  return 0;
}

int Board::set_glitch_filter(unsigned gpio, unsigned steady_us) {
  if (gpio >= kUserLines) return kBadUserGpio;
  if (steady_us > 300000) return kBadFilter;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<LineFilter::Output> out;
  impl_->filters[gpio].set_glitch(steady_us, impl_->stamp(), out);
  impl_->publish(gpio, out);
  return 0;
}

int Board::set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) {
  if (gpio >= kUserLines) return kBadUserGpio;
  if (steady_us > 300000 || active_us > 1000000) return kBadFilter;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<LineFilter::Output> out;
  impl_->filters[gpio].set_noise(steady_us, active_us, impl_->stamp(), out);
  impl_->publish(gpio, out);
  return 0;
}

int Board::set_watchdog(unsigned gpio, unsigned timeout_ms) {
  if (gpio >= kUserLines) return kBadUserGpio;
  if (timeout_ms > 60000) return kBadWdogTimeout;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stop_watchdog(gpio);
  if (timeout_ms == 0) return 0;
  Impl::Watchdog& dog = impl_->watchdogs[gpio];
  dog.timeout_ms = timeout_ms;
  dog.quiet_since_us = impl_->stamp();
  impl_->arm_watchdog(gpio, dog.quiet_since_us + uint64_t(timeout_ms) * 1000);
  return 0;
}

int Board::hardware_clock(unsigned gpio, unsigned frequency) {
  if (gpio >= kLineCount) return kBadGpio;
  if (!has_clock(gpio)) return kNotHclkGpio;
  if (frequency != 0 && (frequency < 4689 || frequency > 250000000)) return kBadHclkFreq;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->lines[gpio].hardware.clock_hz = frequency;
  return 0;
}

int Board::hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) {
  if (gpio >= kLineCount) return kBadGpio;
  if (!has_pwm(gpio)) return kNotHpwmGpio;
  if (duty > 1000000) return kBadHpwmDuty;
  if (frequency > 125000000) return kBadHpwmFreq;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->lines[gpio].hardware.pwm_hz = frequency;
  impl_->lines[gpio].hardware.pwm_duty = frequency ? duty : 0;
  return 0;
}

unsigned Board::pull(unsigned gpio) const {
  if (gpio >= kLineCount) return kPullOff;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].pull;
}

unsigned Board::glitch_steady(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->filters[gpio].glitch_steady();
}

unsigned Board::noise_steady(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->filters[gpio].noise_steady();
}

unsigned Board::noise_active(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->filters[gpio].noise_active();
}

unsigned Board::watchdog_timeout(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->watchdogs[gpio].timeout_ms;
}

unsigned Board::output_latch(unsigned gpio) const {
  if (gpio >= kLineCount) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].latch;
}

uint32_t Board::reported_bank1() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->reported;
}

Board::HardwareOutput Board::hardware_output(unsigned gpio) const {
  if (gpio >= kLineCount) return {};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].hardware;
}

// ---- outside drivers ---------------------------------------------------------------

void Board::drive(unsigned gpio, unsigned level) {
  if (gpio >= kLineCount) return;
  impl_->change_line(gpio, [&](Impl::Line& line) {
    line.driver = level ? 1 : 0;
  });
}

void Board::release(unsigned gpio) {
  if (gpio >= kLineCount) return;
  impl_->change_line(gpio, [&](Impl::Line& line) {
    line.driver = -1;
  });
}

bool Board::driven(unsigned gpio) const {
  if (gpio >= kLineCount) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].driver >= 0;
}

int Board::add_level_listener(LevelListener listener) { return impl_->hub.add(std::move(listener)); }
void Board::remove_level_listener(int id) { impl_->hub.remove(id); }

int Board::add_reset_listener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(impl_->reset_mutex);
  const int id = impl_->next_reset_listener++;
  impl_->reset_listeners.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return id;
}

void Board::remove_reset_listener(int id) {
  std::shared_ptr<std::function<void()>> removed;
  std::lock_guard<std::mutex> lock(impl_->reset_mutex);
  auto it = impl_->reset_listeners.find(id);
  if (it == impl_->reset_listeners.end()) return;
  removed = std::move(it->second);
  impl_->reset_listeners.erase(it);
}

// ---- notifications ---------------------------------------------------------------

int Board::notify_open(ReportSink sink) {
  uint64_t serial;
  return notify_open(std::move(sink), serial);
}

int Board::notify_open(ReportSink sink, uint64_t& serial) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (unsigned h = 0; h < impl_->handles.size(); ++h) {
    Impl::Handle& handle = impl_->handles[h];
    if (handle.channel) continue;
    handle.channel = std::make_shared<NotifyChannel>(std::move(sink));
    handle.mask = 0;
    handle.seqno = 0;
    handle.serial = serial = impl_->next_serial++;
    return int(h);
  }
  serial = 0;
  return kNoHandle;
}

int Board::notify_begin(unsigned handle, uint32_t bits) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (handle >= impl_->handles.size() || !impl_->handles[handle].channel) return kBadHandle;
  impl_->handles[handle].mask = bits;
  return 0;
}

int Board::notify_pause(unsigned handle) { return notify_begin(handle, 0); }

int Board::notify_close(unsigned handle) { return notify_close_if(handle, 0); }

int Board::notify_close_if(unsigned handle, uint64_t serial) {
  std::shared_ptr<NotifyChannel> channel;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (handle >= impl_->handles.size() || !impl_->handles[handle].channel) return kBadHandle;
    if (serial != 0 && impl_->handles[handle].serial != serial) return kBadHandle;
    channel = std::move(impl_->handles[handle].channel);
    impl_->handles[handle] = Impl::Handle{};
  }
  channel->close();
  channel->join();
  return 0;
}

bool Board::notify_is_open(unsigned handle) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return handle < impl_->handles.size() && impl_->handles[handle].channel != nullptr;
}

bool Board::wait_reports_delivered(double timeout_s) {
  std::vector<std::shared_ptr<NotifyChannel>> channels;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const Impl::Handle& handle : impl_->handles)
      if (handle.channel) channels.push_back(handle.channel);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (auto& channel : channels) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (!channel->wait_drained(std::max(left, 0.0))) return false;
  }
  return true;
}

uint32_t Board::watched_bits() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  uint32_t bits = 0;
  for (const Impl::Handle& handle : impl_->handles)
    if (handle.channel) bits |= handle.mask;
  return bits;
}

void Board::inject_watchdog(unsigned gpio) {
  if (gpio >= kUserLines) return;
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->send_report(gpio, uint16_t(kWatchdogFlag | gpio), impl_->tick_at(impl_->stamp()));
}

// ---- I2C ------------------------------------------------------------------------------

void Board::set_buses(std::vector<unsigned> buses) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->buses = std::move(buses);
}

void Board::attach_i2c(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device) {
  std::shared_ptr<I2CDevice> replaced;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto& slot = impl_->i2c_devices[{bus, address}];
  replaced = std::move(slot);
  slot = std::move(device);
}

void Board::detach_i2c(unsigned bus, unsigned address) {
  std::shared_ptr<I2CDevice> removed;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->i2c_devices.find({bus, address});
  if (it == impl_->i2c_devices.end()) return;
  removed = std::move(it->second);
  impl_->i2c_devices.erase(it);
}

int Board::i2c_open(unsigned bus, unsigned address, unsigned flags) {
  if (address > 0x7F) return kBadI2cAddr;
  if (flags != 0) return kBadFlags;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto free_slot = std::find_if(impl_->i2c_slots.begin(), impl_->i2c_slots.end(),
                                [](const Impl::I2cSlot& slot) { return !slot.open; });
  if (free_slot == impl_->i2c_slots.end()) return kNoHandle;
  if (std::find(impl_->buses.begin(), impl_->buses.end(), bus) == impl_->buses.end()) return kBadI2cBus;
  *free_slot = {true, bus, address};
  return int(free_slot - impl_->i2c_slots.begin());
}

int Board::i2c_close(unsigned handle) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (handle >= kI2cSlots || !impl_->i2c_slots[handle].open) return kBadHandle;
  impl_->i2c_slots[handle] = {};
  return 0;
}

namespace {

// A sleep wakes tens of microseconds late, more on a busy machine; a bus
// transfer of a few hundred microseconds would then take noticeably longer
// than the bus needs. Sleep most of the way and yield through the rest.
void wait_precisely_until(std::chrono::steady_clock::time_point deadline) {
  constexpr auto kSpin = std::chrono::microseconds(120);
  if (std::chrono::steady_clock::now() < deadline - kSpin) std::this_thread::sleep_until(deadline - kSpin);
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

}  // namespace

int Board::i2c_write_device(unsigned handle, const uint8_t* data, size_t count) {
  std::shared_ptr<I2CDevice> device;
  bool timed;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (handle >= kI2cSlots || !impl_->i2c_slots[handle].open) return kBadHandle;
    if (count == 0 || count > 65535) return kBadParam;
    const Impl::I2cSlot& slot = impl_->i2c_slots[handle];
    auto it = impl_->i2c_devices.find({slot.bus, slot.address});
    if (it != impl_->i2c_devices.end()) device = it->second;
    timed = impl_->i2c_bus_timing;
  }
  if (timed) {
    // 9 bit times of 10 µs per byte, address byte included; with nobody to
    // acknowledge the address the transfer ends after it.
    const size_t bytes = device ? count + 1 : 1;
    wait_precisely_until(std::chrono::steady_clock::now() + std::chrono::microseconds(bytes * 90));
  }
  if (!device) return kI2cWriteFailed;
  return device->write(data, count) ? 0 : kI2cWriteFailed;
}

void Board::set_i2c_bus_timing(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->i2c_bus_timing = on;
}

bool Board::i2c_bus_timing() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->i2c_bus_timing;
}

int Board::open_i2c_handles() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(std::count_if(impl_->i2c_slots.begin(), impl_->i2c_slots.end(),
                           [](const Impl::I2cSlot& slot) { return slot.open; }));
}

// ---- identity ------------------------------------------------------------------------------

uint32_t Board::hardware_revision() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->revision;
}

void Board::set_hardware_revision(uint32_t rev) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->revision = rev;
}

// ---- record ----------------------------------------------------------------------------------

void Board::record_command(const CommandRecord& record) { impl_->record.add_command(record); }
std::vector<CommandRecord> Board::commands() const { return impl_->record.commands(); }
std::vector<LevelChange> Board::level_changes() const { return impl_->record.changes(); }
std::vector<LevelChange> Board::level_changes(unsigned gpio) const { return impl_->record.changes(gpio); }
void Board::clear_record() { impl_->record.clear(); }
void Board::set_record_limits(size_t max_entries, size_t max_ext_bytes) {
  impl_->record.set_limits(max_entries, max_ext_bytes);
}

// ---- reset -----------------------------------------------------------------------------------

void Board::reset() {
  std::optional<EventScope> at;
  impl_->enter_outside_call(at);
  impl_->scheduler->cancel_all();
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const uint64_t now = impl_->stamp();
    for (unsigned gpio = 0; gpio < kUserLines; ++gpio) {
      impl_->stop_watchdog(gpio);
      std::vector<LineFilter::Output> out;
      impl_->filters[gpio].set_glitch(0, now, out);
      impl_->filters[gpio].set_noise(0, 0, now, out);
      impl_->publish(gpio, out);
    }
    for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
      Impl::Line& line = impl_->lines[gpio];
      line.mode = kInput;
      line.pull = power_on_pull(gpio);
      line.latch = 0;
      line.driver = -1;
      line.hardware = {};
      impl_->update_level(gpio, ticket);
    }
    impl_->i2c_slots.fill({});
    // A client learns levels only from reports on lines it watches; one report
    // with the new levels makes its idea of every line current again.
    const uint32_t tick = impl_->tick_at(impl_->stamp());
    for (Impl::Handle& handle : impl_->handles)
      if (handle.channel) handle.channel->push({handle.seqno++, 0, tick, impl_->reported});
  }
  impl_->hub.deliver(ticket);
  impl_->record.clear();

  std::vector<std::shared_ptr<std::function<void()>>> listeners;
  {
    std::lock_guard<std::mutex> lock(impl_->reset_mutex);
    for (auto& entry : impl_->reset_listeners) listeners.push_back(entry.second);
  }
  for (auto& listener : listeners) (*listener)();
}

}  // namespace pigsim
