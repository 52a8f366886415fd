// What a KernelBackend is made of: the devices, one lock over the lines'
// state, the daemon's pure pieces (filters and watchdogs, report handles,
// pulse trains) and the threads that drive them: the edge reader, which
// waits on the line requests itself (LineChip::wait_edges) and turns the
// kernel's edge events into level changes at their timestamps, and the
// timer thread (filters, watchdogs, the events' alert pass), and the
// timing thread that makes the software PWM, servo and trigger edges.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "deadline_timer.hpp"
#include "edge_burst.hpp"
#include "edge_waiter.hpp"
#include "kernel_clock.hpp"
#include "i2c_front.hpp"
#include "lines_front.hpp"
#include "notify_front.hpp"
#include "paced_train.hpp"
#include "pwm_front.hpp"
#include "refusal_log.hpp"
#include "serial_front.hpp"
#include "spi_front.hpp"
#include "system_front.hpp"
#include "waves_front.hpp"
#include "pigcdev/kernel_backend.hpp"
#include "pigd/daemon_state.hpp"
#include "pigd/priority_inheritance_condition.hpp"
#include "pigd/priority_inheritance_mutex.hpp"
#include "pigd/pulse_train.hpp"

namespace pigd::cdev {

// What the backend knows of one line of the chip.
struct KernelLine {
  bool claimed = false;
  unsigned mode = 0;   // kInput or kOutput once claimed
  unsigned pull = 0;   // what PUD last set
  unsigned latch = 0;  // the level last written
  unsigned level = 0;  // the last level known
  uint64_t floor_us = 0;  // no change of the line is earlier than this
  uint64_t read_us = 0;   // when `level` was last read from the kernel: older events are in it
  // When the last reconfiguring began, on the kernel's monotonic clock in
  // ns: an event stamped before it is in the level read after it.
  uint64_t stale_before_ns = 0;
  // The level the kernel read for the line's last edge event, and when the
  // backend takes it as the line's level if no other event comes first (0:
  // `level` agrees with it).
  unsigned event_level = 0;
  uint64_t event_us = 0;
  uint64_t settle_at_us = 0;
  // A reconfiguring of the input (a new pull, an output turned input) moved
  // its level, which the daemon read back and reported. The kernel may make
  // an event of that move too, stamped after the read: until this time the
  // first event carrying the level read is that move, not an edge of its own.
  uint64_t moved_until_us = 0;
};

// A software PWM or servo output of gpio 0-31, and what a line's output
// function is, as PRG, GDC and GPW answer.
struct SoftOutput {
  enum class Function { kNone, kWrite, kPwm, kServo, kHardwarePwm };
  Function function = Function::kNone;
  unsigned width = 0;  // a hardware PWM's duty, 0-1000000
  unsigned hardware_hz = 0;
  unsigned range = 255;
  unsigned frequency_index = 5;
  PacedTrain train;
  bool told_behind = false;  // the log said the train skipped periods
  // A trigger pulse: its rise made as soon as the timing thread can, its
  // fall `width_us` after the rise was made.
  struct Trigger {
    bool rise_pending = false;
    unsigned level = 1;
    uint64_t width_us = 0;
    uint64_t fall_us = PulseTrain::kNever;
    bool busy() const { return rise_pending || fall_us != PulseTrain::kNever; }
  } trigger;
};

struct KernelImpl {
  explicit KernelImpl(KernelDevices devices);
  ~KernelImpl();

  void log(const std::string& line) const;

  // ---- lines (all need `mutex`) ----
  // The line claimed (once, as it is: an output keeps its level, an input
  // gets edge events): 0, or the daemon's code after the log said why.
  int claim(unsigned gpio);
  // The claimed line reconfigured in place to `mode` (the output at its
  // latch), keeping its pull, or claimed so anew on a chip come back: 0 or
  // the daemon's code. A level the change moved is reported at the time the
  // change was applied.
  int set_direction(unsigned gpio, unsigned mode);
  // A raw level change at `us`: the filters, reports and wake listeners.
  void level_changed(unsigned gpio, unsigned level, uint64_t us);
  // The line's level now: a claimed line's, or one read by taking a line
  // nobody holds as it is for a moment (it stays as it was); -1 when the
  // kernel will not tell (a line held elsewhere).
  // What it reads is also what reports carry for the line.
  int peek(unsigned gpio);
  // Drives the claimed output line to `level` now; the change's time, taken
  // just before the write, in `made_us`.
  int drive(unsigned gpio, unsigned level);
  int drive(unsigned gpio, unsigned level, uint64_t& made_us);
  // The daemon's code for the kernel's `error` on gpio, which the log tells.
  int fault(unsigned gpio, int error, const char* doing);

  // ---- software PWM, servo and triggers (all need `mutex`) ----
  void stop_soft(unsigned gpio);
  void update_soft(unsigned gpio);
  // The timing thread takes the changed trains and triggers into account.
  void arm_outputs() { output_waiter.wake(); }
  // The timing thread: makes the edges due, then waits for the next.
  void run_outputs();
  // Makes every edge due by now, oldest first: when the next is due.
  uint64_t make_due_edges();
  uint64_t due_of(unsigned gpio) const;
  // A trigger pulse ends at `us`.
  bool trigger_falls_at(uint64_t us) const;
  void make_edge(unsigned gpio, uint64_t now_us);

  // ---- edge events (all need `mutex`) ----
  // An edge event of a claimed input: every event is a change of level, the
  // level the kernel read for it being trusted only where it dropped events
  // before it, the event is older than the level last read, or the line is
  // filtered. An event from before set_direction read the line, or the
  // kernel's own event of a move that read found, changes nothing.
  void take_edge(const EdgeEvent& edge);
  // The lines quiet since an event whose level disagrees with theirs take
  // the kernel's level: the edges of a short pulse made one event.
  void settle_edges(uint64_t now_us);
  // How long the edge reader may wait before the next line is due to settle.
  int settle_wait_ms(uint64_t now_us) const;
  // A line waits to settle.
  bool settling() const;
  // How long the edge reader waits when no line waits to settle.
  static constexpr int kIdleWaitMs = 200;
  // How long a line is left at a level the kernel's last event disagrees
  // with, for the next event (which the kernel makes at once when the line
  // changed again before it read the level).
  static constexpr uint64_t kSettleUs = 10000;
  // How often a chip gone away is looked for again.
  static constexpr int kChipRetryMs = 500;

  // The edge thread: each pass takes the events that came and sends their
  // reports. An edge that finds the thread idle has its reports written by
  // the thread itself (see NotifyChannel::hold_direct); a burst goes to the
  // handles' writers (EdgeBurst: a send of its own each pass would slow the
  // thread further, and a guest short of processor time then makes fewer
  // events of the edges).
  void read_edges();
  // Waits for the chip to come back (until the backend stops): true once
  // it is, its lines claimed again as they were.
  bool wait_for_chip();
  // The lines the daemon had claimed, claimed again on the chip come back.
  void reclaim_lines();

  KernelDevices devices;
  TickClock ticks;
  DeadlineTimer timer{ticks};
  // The lines, the soft outputs, the watch, the handles, the clock's stamp.
  // The timing thread takes it at real-time priority: a command thread that
  // holds it runs at that priority until it lets go.
  mutable PriorityInheritanceMutex mutex;
  KernelClock clock{ticks, timer};
  // What the simulated board keeps too: reports, watch, events, settings,
  // sleepers, files, attachments.
  DaemonState daemon{mutex, clock, NotifyChannel::Pace::kWhenIdle};
  unsigned line_count = 0;   // the chip's lines the daemon numbers
  bool chip_gone = false;
  RefusalLog refusals{[this](const std::string& line) { log(line); }};
  std::array<KernelLine, 54> lines{};
  std::array<SoftOutput, 32> soft{};
  EdgeWaiter output_waiter{ticks, std::min(devices.timing.spin_us, OutputTiming::kMaxSpinUs)};
  PriorityInheritanceCondition triggers_done;
  std::atomic<bool> told_pipes_off{false};
  std::atomic<bool> told_no_pwm{false};
  std::thread edge_reader;
  std::thread output_thread;

  LinesFront lines_front{*this};
  NotifyFront notify_front{*this};
  PwmFront pwm_front{*this};
  I2cFront i2c_front{*this};
  SpiFront spi_front{*this};
  SerialFront serial_front{*this};
  WavesFront waves_front;
  SystemFront system_front{*this};
};

}  // namespace pigd::cdev
