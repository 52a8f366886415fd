#include "edge_waiter.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "pigd/pulse_train.hpp"

namespace pigd::cdev {

namespace {

// wake() interrupts the sleep with this signal. Its handler also moves the
// sleep's deadline into the past, so a signal that lands between the check
// for a wake and the call to clock_nanosleep still ends the sleep at once.
int wake_signal() { return SIGRTMIN + 3; }

thread_local timespec* volatile sleeping_until = nullptr;

void on_wake_signal(int) {
  timespec* until = sleeping_until;
  if (until) until->tv_sec = 0, until->tv_nsec = 0;
}

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_wake_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep returns EINTR
    sigaction(wake_signal(), &action, nullptr);
  });
}

constexpr int kRealtimePriority = 50;
constexpr uint64_t kLongestSleepUs = 3600ull * 1000000;

}  // namespace

std::string EdgeWaiter::prepare_thread(bool realtime) {
  install_wake_handler();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wake_signal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  thread_ = pthread_self();
  prepared_ = true;
  std::string refused;
  if (prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0) refused += std::string("timer slack: ") + std::strerror(errno);
  if (!realtime) return refused;
  sched_param param{};
  param.sched_priority = kRealtimePriority;
  if (const int rc = pthread_setschedparam(thread_, SCHED_FIFO, &param)) {
    refused += std::string(refused.empty() ? "" : "; ") + "real-time priority: " + std::strerror(rc);
  }
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
    refused += std::string(refused.empty() ? "" : "; ") + "locked memory: " + std::strerror(errno);
  return refused;
}

bool EdgeWaiter::wait_until(uint64_t at_us) {
  const uint64_t sleep_to = at_us == PulseTrain::kNever ? at_us : at_us - std::min<uint64_t>(at_us, spin_us_);
  const auto origin_ns =
      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.origin().time_since_epoch()).count());
  for (uint64_t now = clock_.now_us(); !woken_.load() && now < sleep_to; now = clock_.now_us()) {
    // A wait for a wake alone sleeps an hour at a time.
    const uint64_t ns = origin_ns + std::min(sleep_to, now + kLongestSleepUs) * 1000;
    timespec until{time_t(ns / 1000000000), long(ns % 1000000000)};
    sleeping_until = &until;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!woken_.load()) clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    sleeping_until = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  return spin_until(at_us);
}

bool EdgeWaiter::spin_until(uint64_t at_us) {
  while (!woken_.load() && clock_.now_us() < at_us) {
  }
  return woken_.exchange(false);
}

void EdgeWaiter::wake() {
  woken_ = true;
  if (prepared_) pthread_kill(thread_, wake_signal());
}

}  // namespace pigd::cdev
