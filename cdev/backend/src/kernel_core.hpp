// What a KernelBackend is made of: the devices, one lock over the lines'
// state, the daemon's pure pieces (filters and watchdogs, report handles,
// pulse trains) and the two threads that drive them: the edge reader, which
// waits on the line requests itself (LineChip::wait_edges) and turns the
// kernel's edge events into level changes at their timestamps, and
// the timing thread (filters, watchdogs, software PWM and servo edges, the
// events' alert pass).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "deadline_timer.hpp"
#include "kernel_clock.hpp"
#include "i2c_front.hpp"
#include "lines_front.hpp"
#include "notify_front.hpp"
#include "pwm_front.hpp"
#include "serial_front.hpp"
#include "spi_front.hpp"
#include "system_front.hpp"
#include "waves_front.hpp"
#include "pigd/backend_attachments.hpp"
#include "pigd/file_sandbox.hpp"
#include "pigcdev/kernel_backend.hpp"
#include "pigd/line_watch.hpp"
#include "pigd/notify_service.hpp"
#include "pigd/pulse_train.hpp"
#include "pigd/report_handles.hpp"
#include "pigd/wake_listeners.hpp"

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
  // The level the kernel read for the line's last edge event, and when the
  // backend takes it as the line's level if no other event comes first (0:
  // `level` agrees with it).
  unsigned event_level = 0;
  uint64_t event_us = 0;
  uint64_t settle_at_us = 0;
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
  PulseTrain train;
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
  // the daemon's code.
  int set_direction(unsigned gpio, unsigned mode);
  // A raw level change at `us`: the filters, reports and wake listeners.
  void level_changed(unsigned gpio, unsigned level, uint64_t us);
  // The line's level now: a claimed line's, or one read by taking a line
  // nobody holds as it is for a moment (it stays as it was); -1 when the
  // kernel will not tell (a line held elsewhere).
  // What it reads is also what reports carry for the line.
  int peek(unsigned gpio);
  // Drives the claimed output line to `level` now.
  int drive(unsigned gpio, unsigned level);
  // The daemon's code for the kernel's `error` on gpio, which the log tells.
  int fault(unsigned gpio, int error, const char* doing);

  // ---- software PWM and servo (all need `mutex`) ----
  void stop_soft(unsigned gpio);
  void update_soft(unsigned gpio);
  void arm_outputs();
  void run_output_edges(uint64_t generation);

  // ---- edge events (all need `mutex`) ----
  // An edge event of a claimed input: every event is a change of level, the
  // level the kernel read for it being trusted only where it dropped events
  // before it, the event is older than the level last read, or the line is
  // filtered.
  void take_edge(const EdgeEvent& edge);
  // The lines quiet since an event whose level disagrees with theirs take
  // the kernel's level: the edges of a short pulse made one event.
  void settle_edges(uint64_t now_us);
  // How long the edge reader may wait before the next line is due to settle.
  int settle_wait_ms(uint64_t now_us) const;
  // How long a line is left at a level the kernel's last event disagrees
  // with, for the next event (which the kernel makes at once when the line
  // changed again before it read the level).
  static constexpr uint64_t kSettleUs = 10000;
  // How often a chip gone away is looked for again.
  static constexpr int kChipRetryMs = 500;

  void read_edges();
  // Waits for the chip to come back (until the backend stops): true once
  // it is, its lines claimed again as they were.
  bool wait_for_chip();
  // The lines the daemon had claimed, claimed again on the chip come back.
  void reclaim_lines();

  KernelDevices devices;
  TickClock ticks;
  DeadlineTimer timer{ticks};
  mutable std::mutex mutex;  // the lines, the soft outputs, the watch, the handles, the clock's stamp
  KernelClock clock{ticks, timer};
  unsigned line_count = 0;   // the chip's lines the daemon numbers
  bool chip_gone = false;
  std::array<KernelLine, 54> lines{};
  std::array<SoftOutput, 32> soft{};
  uint64_t outputs_generation = 0;
  uint64_t outputs_armed_us = PulseTrain::kNever;
  ReportHandles handles{NotifyChannel::Pace::kWhenIdle};
  NotifyService notify{mutex, handles};
  WakeListeners wakers;
  LineWatch watch{mutex, clock, handles, wakers};
  uint32_t fired_events = 0;
  bool event_pass_pending = false;
  uint64_t user_mask = 0;
  bool user_mask_set = false;
  uint32_t internals = 0;

  BackendAttachments attachments;
  FileSandbox files;

  // Threads in sleep_for; a new generation ends their waits.
  std::mutex sleep_mutex;
  std::condition_variable sleep_wake;
  uint64_t sleep_generation = 0;

  // I2C handles: bus and address (guarded by i2c_mutex, which transfers hold).
  struct I2cHandle {
    bool open = false;
    unsigned bus = 0, address = 0;
  };
  std::mutex i2c_mutex;
  std::array<I2cHandle, 512> i2c_handles{};

  std::mutex spi_mutex;
  std::array<int, 32> spi_handles;  // device ids, -1 free

  std::mutex serial_mutex;
  std::array<int, 32> serial_handles;  // tty ids, -1 free

  std::atomic<bool> stopping{false};
  std::atomic<bool> told_pipes_off{false};
  std::atomic<bool> told_no_pwm{false};
  std::thread edge_reader;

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
