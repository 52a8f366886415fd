/*
 * Runs the off and on phases while blocking the caller: start() repeats sleepCycle(), whose
 * sleepThread() calls each sleep and toggle the state on a joined thread.
 */
#include "hibtimer.h"

#include <thread>

#include "libhibrix.h"

hibTimer::hibTimer() : hibState(false), on_time(0), off_time(0), running(false), repetition_count(-1) {}

hibTimer::hibTimer(int on_ms, int off_ms, int repetitions)
    : hibState(false), on_time(on_ms), off_time(off_ms == 0 ? on_ms : off_ms), running(false),
      repetition_count(repetitions) {}

int hibTimer::timeOn() { return on_time; }
void hibTimer::setTimeOn(int ms) { on_time = ms; }
int hibTimer::timeOff() { return off_time; }
void hibTimer::setTimeOff(int ms) { off_time = ms; }
int hibTimer::repetitions() { return repetition_count; }
void hibTimer::setRepetitions(int count) { repetition_count = count; }

void hibTimer::start() {
  // Picks the kind of loop once: setting the count to 0 during a counted run ends it after the
  // current cycle rather than making it endless.
  const int planned = repetition_count;
  running = true;
  if (planned > 0) {
    int done = 0;
    do {
      sleepCycle();
      ++done;
    } while (done < repetition_count);
  } else {
    do {
      sleepCycle();
    } while (running);
  }
}

void hibTimer::stop() { running = false; }

// A full cycle toggles twice, so the state ends it as it began.
void hibTimer::sleepCycle() {
  sleepThread(off_time);
  if (running) sleepThread(on_time);
}

void hibTimer::sleepThread(int ms) {
  std::thread worker([timer = this, ms] {
    if (!timer->running) return;
    hibrix::sleep_millis(ms);
    timer->toggle_state();
  });
  worker.join();
}

void hibTimer::change_state(bool new_state) { set_state(new_state); }
