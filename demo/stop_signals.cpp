#include "stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hibdaemonwatch.h"

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

struct StopRequest {
  std::mutex mutex;
  std::condition_variable came;
  int signal = 0;
  // Set once static destruction has gone past the connection's end: the
  // stop is then done, whatever the runtime still does on its way out.
  std::atomic<bool> done{false};
};

// Never destroyed: the thread that takes the signals lives until the
// process ends, also through the static destruction after main.
StopRequest& stop_request() {
  static StopRequest* const request = new StopRequest;
  return *request;
}

// Made before the process-wide hardware object, so destroyed after it.
struct StopDoneMark {
  ~StopDoneMark() { stop_request().done = true; }
};

void take_stop_signals() {
  const sigset_t set = stop_set();
  int taken = 0;
  while (sigwait(&set, &taken) != 0 || taken == 0) {
  }
  StopRequest& request = stop_request();
  {
    std::lock_guard<std::mutex> lock(request.mutex);
    request.signal = taken;
  }
  request.came.notify_all();
  timespec left{StopSignals::kOrderlyStopMillis / 1000, (StopSignals::kOrderlyStopMillis % 1000) * 1000000L};
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
  if (!request.done) hibDaemonWatch::give_up(hibDaemonWatch::kSilentText);
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  stop_request();
  static StopDoneMark mark;
  std::thread(take_stop_signals).detach();
}

int StopSignals::wait() const {
  StopRequest& request = stop_request();
  std::unique_lock<std::mutex> lock(request.mutex);
  request.came.wait(lock, [&] { return request.signal != 0; });
  return request.signal;
}
