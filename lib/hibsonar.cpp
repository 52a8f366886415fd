#include "hibsonar.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The client library's own failures (its codes run from -2000 down), as an
// unsigned tick read gives them. Real ticks pass there for 100 µs every 72
// minutes; a measurement that meets them is dropped.
bool is_failed_tick(uint32_t tick) {
  const int32_t as_code = static_cast<int32_t>(tick);
  return as_code <= -2000 && as_code > -2100;
}

}  // namespace

struct hibSonar::Worker {
  std::mutex mutex;
  std::condition_variable ended;
  bool alive = false;
  std::thread::id thread;
  double limit = 0.0;
  // Set when the sonar was destroyed on the worker's own thread.
  bool sonar_gone = false;
};

hibSonar::hibSonar() : worker(std::make_shared<Worker>()) {}

hibSonar::hibSonar(hibrix::bcm_t trig, hibrix::bcm_t echo) : hibSonar() { init(trig, echo); }

hibSonar::~hibSonar() {
  std::unique_lock<std::mutex> lock(worker->mutex);
  running = false;
  if (worker->alive && worker->thread == std::this_thread::get_id()) {
    // A slot of this sonar's own signal destroys it: waiting here would wait
    // for this very thread.
    worker->sonar_gone = true;
    return;
  }
  worker->ended.wait(lock, [this] { return !worker->alive; });
}

void hibSonar::init(hibrix::bcm_t trig, hibrix::bcm_t echo) {
  echo_pin.init(echo, hibrix::PUD_OFF);
  trig_pin.init(trig, hibrix::PUD_OFF);
  trig_pin.set_level(0);
  hibrix::delay_millis(500);
}

void hibSonar::start(double max_distance_cm) {
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->limit = max_distance_cm;
  running = true;
  if (worker->alive) return;
  // The worker waits for the lock before it looks at running, so it is marked
  // alive only once it exists (a failed start leaves nothing to wait for).
  std::thread thread(&hibSonar::measure, this, worker);
  worker->alive = true;
  worker->thread = thread.get_id();
  thread.detach();
}

void hibSonar::stop() { running = false; }

double hibSonar::distance(int timeout_ms) {
  hibrix::delay_millis(10);

  trig_pin.set_level(1);
  hibrix::delay_micros(10);
  trig_pin.set_level(0);

  chrono.start();
  const double rise_limit = static_cast<double>(timeout_ms);
  int level;
  while ((level = echo_pin.get_level()) == 0 && rise_limit > chrono.elapsed_millis()) {
  }
  bool failed = level < 0;
  echo_tick = hibrix::get_current_tick();

  // Bounded on the monotonic clock, so that setting the wall clock back
  // cannot hold the worker on a stuck echo.
  const auto fall_limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoEchoMillis);
  bool fell = true;
  while (!failed && (level = echo_pin.get_level()) == 1) {
    if (std::chrono::steady_clock::now() >= fall_limit) {
      fell = false;
      break;
    }
  }
  failed = failed || level < 0;
  const uint32_t fall_tick = hibrix::get_current_tick();
  // A failed read ends both waits at once and leaves an interval of nothing
  // (or of the error codes' difference): no distance at all.
  if (failed || is_failed_tick(echo_tick) || is_failed_tick(fall_tick)) {
    last_distance = kFailed;
    return last_distance;
  }

  // A read sent just before the bound but answered after it (the thread was
  // held up) can still see the fall: an echo timed longer than the bound is
  // no echo either.
  const uint32_t interval = echo_interval(echo_tick, fall_tick);
  const bool in_bound = interval <= uint32_t(kNoEchoMillis) * 1000u;
  last_distance = fell && in_bound ? distance_from_interval(interval) : kNoEcho;
  return last_distance;
}

bool hibSonar::report(double distance_cm, double max_distance_cm) {
  if (!(distance_cm < max_distance_cm)) return false;
  value = distance_cm;
  value_changed(distance_cm);
  return true;
}

uint32_t hibSonar::echo_interval(uint32_t rise_tick, uint32_t fall_tick) { return fall_tick - rise_tick; }

double hibSonar::distance_from_interval(uint32_t interval_us) {
  return static_cast<double>(interval_us) / 1000000 * 340.29 * 100 * 0.5;
}

void hibSonar::measure(hibSonar* sonar, std::shared_ptr<Worker> worker) {
  double max_distance_cm = 0.0;
  if (!keep_measuring(sonar, *worker, max_distance_cm)) return;
  do {
    sonar->report(sonar->distance(10), max_distance_cm);
    // Only this thread sets it, in a slot called by report().
    if (worker->sonar_gone) return;
    hibrix::delay_millis(50);
  } while (keep_measuring(sonar, *worker, max_distance_cm));
}

bool hibSonar::keep_measuring(hibSonar* sonar, Worker& worker, double& max_distance_cm) {
  std::lock_guard<std::mutex> lock(worker.mutex);
  if (!sonar->running) {
    worker.alive = false;
    // Notified under the lock: the destructor cannot finish before this
    // thread has let go of the sonar.
    worker.ended.notify_all();
    return false;
  }
  max_distance_cm = worker.limit;
  return true;
}
