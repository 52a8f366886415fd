#include "script_slot.hpp"

#include <sys/prctl.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "command_table.hpp"

namespace pigd {
namespace script {

namespace {

// How long a script that never waits leaves the other threads alone, every
// few thousand instructions.
constexpr std::chrono::microseconds kPause{100};
// Delays up to this many microseconds are a busy wait.
constexpr uint64_t kLongestSpin = 100;

}  // namespace

ScriptSlot::ScriptSlot(DaemonBackend& backend, Program program)
    : backend_(backend), program_(std::move(program)), session_(backend, 0, [](const uint8_t*, size_t) {}) {}

ScriptSlot::~ScriptSlot() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ScriptSlot::start() {
  try {
    thread_ = std::thread([this] { main(); });
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return state_ != kIniting; });
  return true;
}

void ScriptSlot::main() {
  // MILS and MICS end close to their time, as the daemon's sleeps do.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::unique_lock<std::mutex> lock(mutex_);
  state_ = kHalted;
  changed_.notify_all();
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || run_requested_; });
    if (quit_) return;
    run_requested_ = false;
    stop_ = false;
    wait_ended_early_ = false;
    lock.unlock();
    ScriptMachine machine(program_, registers_, *this);
    machine.run();
    lock.lock();
    // A failed run (stack over- or underflow) is FAILED only until the thread
    // is back in its idle wait, which is at once: the daemon shows HALTED too.
    state_ = kHalted;
    changed_.notify_all();
  }
}

std::vector<int32_t> ScriptSlot::params() const {
  std::vector<int32_t> values;
  for (const auto& param : registers_.params) values.push_back(param.load(std::memory_order_relaxed));
  return values;
}

void ScriptSlot::set_params(const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size() && i < kParams; ++i)
    registers_.params[i].store(values[i], std::memory_order_relaxed);
}

bool ScriptSlot::run(const std::vector<int32_t>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == kIniting) return false;
  set_params(values);
  if (state_ == kHalted) {
    // RUNNING from now, so a status asked right after the answer says so.
    state_ = kRunning;
    run_requested_ = true;
  } else {
    wait_ended_early_ = true;
  }
  changed_.notify_all();
  return true;
}

void ScriptSlot::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (run_requested_) {
    // Asked to run, but not begun yet: it does not begin.
    run_requested_ = false;
    state_ = kHalted;
  } else if (state_ == kRunning || state_ == kWaiting) {
    stop_ = true;
  }
  changed_.notify_all();
}

void ScriptSlot::halt() {
  stop();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return state_ == kHalted || state_ == kIniting || quit_; });
}

int32_t ScriptSlot::run_command(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext) {
  CommandCall call{session_, backend_, cmd, p1, p2, ext, {}};
  return dispatch_command(call);
}

bool ScriptSlot::delay(uint64_t us) {
  const uint64_t due = backend_.system().now_us() + us;
  if (us <= kLongestSpin) {
    // As the daemon does: a sleep would overshoot a delay this short.
    while (backend_.system().now_us() < due)
      if (stop_requested()) return false;
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (ending()) return false;
    const uint64_t now = backend_.system().now_us();
    if (now >= due) return true;
    changed_.wait_for(lock, std::chrono::microseconds(due - now));
  }
}

std::optional<uint32_t> ScriptSlot::wait_lines(uint32_t mask) { return wait_for_bits(mask, 0); }
std::optional<uint32_t> ScriptSlot::wait_events(uint32_t mask) { return wait_for_bits(0, mask); }

std::optional<uint32_t> ScriptSlot::wait_for_bits(uint32_t line_mask, uint32_t event_mask) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_bits_ = 0;
    wait_ended_early_ = false;
  }
  // The listener runs under the backend's lock and takes only this slot's lock;
  // this thread never holds the slot's lock while it calls the backend.
  const int listener = backend_.notify().add_wake_listener([this, line_mask, event_mask](uint32_t lines, uint32_t events) {
    const uint32_t hit = (lines & line_mask) | (events & event_mask);
    if (!hit) return;
    std::lock_guard<std::mutex> lock(mutex_);
    woken_bits_ |= hit;
    changed_.notify_all();
  });
  std::optional<uint32_t> result;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    state_ = kWaiting;
    changed_.wait(lock, [this] { return ending() || wait_ended_early_ || woken_bits_; });
    if (!ending()) result = woken_bits_;
    if (state_ == kWaiting) state_ = kRunning;
  }
  backend_.notify().remove_wake_listener(listener);
  return result;
}

void ScriptSlot::park() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ending(); });
}

void ScriptSlot::pace() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, kPause, [this] { return ending(); });
}

}  // namespace script
}  // namespace pigd
