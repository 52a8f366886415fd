#include "hibsonar.h"

#include <chrono>
#include <thread>

hibSonar::hibSonar() = default;

hibSonar::hibSonar(hibrix::bcm_t trig, hibrix::bcm_t echo) : hibSonar() { init(trig, echo); }

hibSonar::~hibSonar() {
  std::unique_lock<std::mutex> lock(worker_mutex);
  running = false;
  worker_ended.wait(lock, [this] { return !worker_alive; });
}

void hibSonar::init(hibrix::bcm_t trig, hibrix::bcm_t echo) {
  echo_pin.init(echo, hibrix::PUD_OFF);
  trig_pin.init(trig, hibrix::PUD_OFF);
  trig_pin.set_level(0);
  hibrix::delay_millis(500);
}

void hibSonar::start(double max_distance_cm) {
  std::lock_guard<std::mutex> lock(worker_mutex);
  worker_limit = max_distance_cm;
  running = true;
  if (worker_alive) return;
  // The worker waits for the lock before it looks at running, so it is marked
  // alive only once it exists (a failed start leaves nothing to wait for).
  std::thread worker([sonar = this] { sonar->measure(); });
  worker_alive = true;
  worker.detach();
}

void hibSonar::stop() { running = false; }

double hibSonar::distance(int timeout_ms) {
  hibrix::delay_millis(10);

  trig_pin.set_level(1);
  hibrix::delay_micros(10);
  trig_pin.set_level(0);

  chrono.start();
  const double rise_limit = static_cast<double>(timeout_ms);
  while (echo_pin.get_level() == 0 && rise_limit > chrono.elapsed_millis()) {
  }
  echo_tick = hibrix::get_current_tick();

  // Bounded on the monotonic clock, so that setting the wall clock back
  // cannot hold the worker on a stuck echo.
  const auto fall_limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoEchoMillis);
  bool fell = true;
  while (echo_pin.get_level() == 1) {
    if (std::chrono::steady_clock::now() >= fall_limit) {
      fell = false;
      break;
    }
  }
  const uint32_t fall_tick = hibrix::get_current_tick();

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

void hibSonar::measure() {
  double max_distance_cm = 0.0;
  if (!keep_measuring(max_distance_cm)) return;
  do {
    report(distance(10), max_distance_cm);
    hibrix::delay_millis(50);
  } while (keep_measuring(max_distance_cm));
}

bool hibSonar::keep_measuring(double& max_distance_cm) {
  std::lock_guard<std::mutex> lock(worker_mutex);
  if (!running) {
    worker_alive = false;
    // Notified under the lock: the destructor cannot finish before this
    // thread has let go of the sonar.
    worker_ended.notify_all();
    return false;
  }
  max_distance_cm = worker_limit;
  return true;
}
