#include "hibdaemonwatch.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "console_lines.h"
#include "libhiblinux.h"
#include "libhibrix.h"
#include "notification_probe.h"

const char* const hibDaemonWatch::kSilentText = "the daemon does not answer";
const char* const hibDaemonWatch::kRefusedHint = "end one of the daemon's other clients, then start the program again";

namespace {

using Clock = std::chrono::steady_clock;

// The daemon's code for a request for a handle when all are taken.
constexpr int kNoHandleAvailable = -24;

// How often the watch looks at the requests in flight.
constexpr std::chrono::milliseconds kLookEvery(50);

// The line that ends the program is written once, by whichever thread comes
// first (the watch, a program's own stop, the main thread), and stays the
// last: any later line or ending waits until the process is gone.
[[noreturn]] void end_program(const std::string& error, const std::string& hint) {
  std::vector<std::string> lines = {"error: " + error};
  if (!hint.empty()) lines.push_back("hint: " + hint);
  hibrix::write_last_lines_and_exit(lines, 1);
}

// kSilentMillis, or the test suites' own limit (see the header).
int silent_limit_millis() {
  const char* text = std::getenv("HIBRIX_TEST_SILENT_MILLIS");
  if (text == nullptr || *text == '\0') return hibDaemonWatch::kSilentMillis;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > 600000) return hibDaemonWatch::kSilentMillis;
  return int(value);
}

}  // namespace

hibDaemonWatch::hibDaemonWatch(std::string hint, std::string refused_hint)
    : hint_(std::move(hint)), refused_hint_(std::move(refused_hint)), silent_millis_(silent_limit_millis()) {
  asker_ = std::thread([this] { ask_when_told(); });
  watcher_ = std::thread([this] { watch(); });
}

hibDaemonWatch::~hibDaemonWatch() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A program that ends by itself asks once more, so that one whose daemon
    // went in its last moments does not end as if all had gone well.
    if (asking_) ask_and_wait(lock);
    stopping_ = true;
    changed_.notify_all();
  }
  // The watcher ends once the asker is idle (or ends the program when the
  // asker's question stays unanswered); the asker then sees stopping_.
  watcher_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  asker_.join();
}

void hibDaemonWatch::check() {
  std::unique_lock<std::mutex> lock(mutex_);
  ask_and_wait(lock);
  asking_ = true;
}

void hibDaemonWatch::ask_and_wait(std::unique_lock<std::mutex>& lock) {
  // A question already on its way may have been asked before the daemon went:
  // its answer is awaited first, then a new one asked.
  changed_.wait(lock, [this] { return answered_; });
  ask_ = true;
  answered_ = false;
  changed_.notify_all();
  // A failure ends the program on the asker's thread; silence, on the watcher's.
  changed_.wait(lock, [this] { return answered_; });
}

void hibDaemonWatch::give_up(const std::string& text) {
  end_program(text, "");
}

void hibDaemonWatch::end_for(int level) {
  if (level != hibrix::hibLinux::kNotConnected) give_up("lost the connection to the daemon");
  // The client library connects only with a notification handle: when the
  // daemon refused one, say what it answered rather than that there is none.
  if (const std::optional<int> refusal = hibrix::notification_handle_refusal()) {
    end_program("the daemon answers, but refused a notification handle: it answered " + std::to_string(*refusal) +
                    (*refusal == kNoHandleAvailable ? " (no handle available: all 32 are taken)" : ""),
                refused_hint_);
  }
  end_program("no connection to the daemon", hint_);
}

void hibDaemonWatch::ask_when_told() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ask_ || stopping_; });
    if (!ask_) return;
    ask_ = false;
    lock.unlock();
    const int level = hibrix::get_level(hibrix::bcm_t(0));
    if (level < 0) end_for(level);
    lock.lock();
    answered_ = true;
    changed_.notify_all();
  }
}

void hibDaemonWatch::watch() {
  hibrix::hibLinux::request_count last = hibrix::hibLinux::requests();
  bool waiting = false;
  Clock::time_point waiting_since;
  Clock::time_point next_ask = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait_for(lock, kLookEvery);
    const Clock::time_point now = Clock::now();
    // A request in flight whose answer has not come since the last look:
    // timed from the look that first saw nothing answered.
    const hibrix::hibLinux::request_count requests = hibrix::hibLinux::requests();
    if (requests.sent == requests.answered) {
      waiting = false;
    } else if (!waiting || requests.answered != last.answered) {
      waiting = true;
      waiting_since = now;
    } else if (now - waiting_since >= std::chrono::milliseconds(silent_millis_)) {
      lock.unlock();
      give_up(kSilentText);
    }
    last = requests;

    if (stopping_) {
      if (answered_) return;
      continue;
    }
    if (asking_ && answered_ && now >= next_ask) {
      ask_ = true;
      answered_ = false;
      next_ask = now + std::chrono::milliseconds(kAskMillis);
      changed_.notify_all();
    }
  }
}
