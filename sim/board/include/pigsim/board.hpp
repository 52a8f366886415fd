// The simulated board: 54 GPIO lines, the daemon's microsecond tick, glitch and
// noise filters, notification handles, I2C buses with attachable devices, and a
// record of every command and level change. The socket server (server.hpp) and
// the device models drive it; tests use it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pigsim/file_sandbox.hpp"
#include "pigsim/i2c_device.hpp"

namespace pigsim {

constexpr unsigned kLineCount = 54;

// Daemon mode numbers (MODES/MODEG).
enum Mode : unsigned { kInput = 0, kOutput = 1, kAlt5 = 2, kAlt4 = 3, kAlt0 = 4, kAlt1 = 5, kAlt2 = 6, kAlt3 = 7 };
enum Pull : unsigned { kPullOff = 0, kPullDown = 1, kPullUp = 2 };

// One level change of a line's raw (unfiltered) level.
struct LevelChange {
  uint32_t tick;   // board tick at the change
  unsigned gpio;
  unsigned level;  // 0 or 1
};

// One command as the server received and answered it.
struct CommandRecord {
  uint64_t seq;     // counts up over the board's life, from 0
  int client;       // connection number, from 1
  uint32_t cmd, p1, p2, p3;
  std::vector<uint8_t> ext;
  int32_t result;
  uint32_t tick;    // board tick when the command was handled
};

// Receives the board's notification reports (12-byte records) for one handle.
// Called in order on the handle's own writer thread; must not call back into
// the board. A slow sink delays only its own handle's reports.
using ReportSink = std::function<void(uint16_t seqno, uint16_t flags, uint32_t tick, uint32_t level)>;

// One notification report as a handle's sink receives it.
struct Report {
  uint16_t seqno;
  uint16_t flags;
  uint32_t tick;
  uint32_t level;
};
// Receives a handle's reports in batches: everything that waited for the
// writer thread goes in one call (so one send carries it), in order.
using ReportBatchSink = std::function<void(const Report* reports, size_t count)>;

class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- time -------------------------------------------------------------
  // Monotonic microseconds since the board was made (never wraps).
  uint64_t now_us() const;
  // The daemon's tick: (start + microseconds since set) mod 2^32.
  uint32_t tick() const;
  uint32_t tick_at(uint64_t board_us) const;
  // From now on tick() reads `start` now and counts up from there.
  void set_tick(uint32_t start);

  // Timed actions on the board's timer thread, in time order (ties in the
  // order they were scheduled). Actions run without any board lock held and
  // may call any board method, including schedule_*. Returns an id for cancel.
  //
  // Board time is exact even when the timer thread runs an action late: while
  // an action runs, the board's event time is the action's due time, and
  // level changes it makes are stamped with it. Inside a level listener the
  // event time is the time of the change. Elsewhere it is now_us(): a call
  // that changes the board from another thread (drive, a client's command)
  // first waits until the actions due by then have run, so their changes keep
  // their own times and come before the call's.
  // schedule_in() counts from the event time, so a chain of actions (a dial's
  // quadrature steps, a sensor's echo after its trigger) keeps exact spacing.
  using Action = std::function<void()>;
  uint64_t schedule_at(uint64_t board_us, Action action);
  uint64_t schedule_in(uint64_t delay_us, Action action);
  // An action already running is not stopped; one still pending never runs.
  void cancel(uint64_t id);
  uint64_t event_time_us() const;

  // ---- lines (daemon semantics; results are daemon codes) ----------------
  int set_mode(unsigned gpio, unsigned mode);
  int get_mode(unsigned gpio) const;
  int set_pull(unsigned gpio, unsigned pud);
  int read(unsigned gpio) const;             // raw level 0/1, or -3
  int write(unsigned gpio, unsigned level);  // also switches the line to output
  uint32_t read_bank1() const;               // raw levels of gpio 0-31
  uint32_t read_bank2() const;               // raw levels of gpio 32-53 (bit 0 = gpio 32)
  // Sets (level 1) or clears (level 0) the output latch of the lines in `bits`
  // of bank 1 (gpio 0-31) or bank 2 (gpio 32-53); modes are unchanged.
  int write_bank(unsigned bank, uint32_t bits, unsigned level);
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level);
  int set_glitch_filter(unsigned gpio, unsigned steady_us);
  int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us);
  int set_watchdog(unsigned gpio, unsigned timeout_ms);
  int hardware_clock(unsigned gpio, unsigned frequency);
  int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty);
  unsigned pull(unsigned gpio) const;
  unsigned glitch_steady(unsigned gpio) const;
  unsigned noise_steady(unsigned gpio) const;
  unsigned noise_active(unsigned gpio) const;
  unsigned watchdog_timeout(unsigned gpio) const;  // ms, 0 = off
  unsigned output_latch(unsigned gpio) const;      // the level WRITE last set
  // The filtered levels of gpio 0-31 as reports carry them.
  uint32_t reported_bank1() const;
  // What HC and HP last set on a line (0 = stopped). The line's mode and
  // level are not changed by them.
  struct HardwareOutput {
    unsigned clock_hz = 0;
    unsigned pwm_hz = 0;
    unsigned pwm_duty = 0;  // 0-1000000
  };
  HardwareOutput hardware_output(unsigned gpio) const;

  // ---- what drives lines from outside (device models, tests) -------------
  // An input line's level is its outside driver if it has one, else its pull;
  // a floating line (no pull, no driver) reads 0. An output line shows its
  // output level whatever drives it. Lines in an alternative mode (ALT0-5)
  // read like inputs. Levels other than 0 count as 1.
  void drive(unsigned gpio, unsigned level);
  void release(unsigned gpio);
  bool driven(unsigned gpio) const;

  // Called for every raw level change, without the board lock held, one call
  // at a time and in the order the changes were made. Normally the thread that
  // made the change calls the listeners before its call returns; if another
  // thread is delivering changes just then, that thread delivers this one too,
  // right after. A listener may call the board (drive, schedule_in, ...); the
  // changes it makes are delivered after it returns. Returns an id for
  // remove_level_listener.
  using LevelListener = std::function<void(unsigned gpio, unsigned level, uint32_t tick)>;
  int add_level_listener(LevelListener listener);
  // When it returns, the listener is not running and is never called again
  // (so a device may remove its listener in its destructor). Do not hold a
  // lock your listener takes while removing it.
  void remove_level_listener(int id);

  // Called at the end of reset(), without the board lock held: device models
  // return to their own power-on state here.
  int add_reset_listener(std::function<void()> listener);
  void remove_reset_listener(int id);

  // ---- notifications ------------------------------------------------------
  // A report goes to every handle whose mask holds a line whose reported
  // (filtered) level changed; its level word holds the reported levels of
  // gpio 0-31 and its seqno counts up per handle. Each handle has its own
  // queue and writer thread, so a slow sink never stalls the board.
  int notify_open(ReportSink sink);           // handle 0-31, or -24
  // As above; `serial` identifies this opening, for notify_close_if.
  int notify_open(ReportSink sink, uint64_t& serial);
  int notify_open_batches(ReportBatchSink sink, uint64_t& serial);
  // NO: a handle whose reports go to the FIFO DIR/pigpioN (N the handle),
  // made afresh with mode 0664 in the directory set_pipe_directory named.
  // Writes never block: at most 341 reports a write, and what a full pipe
  // does not take is dropped. Closing the handle removes the FIFO. Without a
  // directory, or when the FIFO cannot be made, the daemon's codes: -24, -23.
  int notify_open_pipe();
  void set_pipe_directory(std::string directory);  // "" = none (the default)
  std::string pipe_directory() const;
  int notify_begin(unsigned handle, uint32_t bits);
  int notify_pause(unsigned handle);          // no reports until the next notify_begin
  // Reports still queued are dropped. When it returns the sink is not running
  // and is never called again.
  int notify_close(unsigned handle);
  // Closes `handle` only if it is still the opening `serial` (a connection
  // closing its own handle must not close a reused number).
  int notify_close_if(unsigned handle, uint64_t serial);
  bool notify_is_open(unsigned handle) const;
  // Waits until every report produced so far has been handed to its sink.
  bool wait_reports_delivered(double timeout_s = 5.0);
  // Gpio 0-31 that some open handle watches.
  uint32_t watched_bits() const;
  // Sends a watchdog report (flags 0x20 | gpio) to every handle watching gpio.
  void inject_watchdog(unsigned gpio);

  // ---- events (EVM, EVT) -------------------------------------------------------
  // The events (bit n = event n) a handle receives; open handles get them
  // whether started, paused or neither.
  int event_monitor(unsigned handle, uint32_t events);
  // Fires event 0-31. The next pass of the daemon's alert loop (within
  // kEventPassUs) sends one report (flags 0x80 | event) to every handle
  // monitoring it, however often it fired before that pass.
  int event_trigger(unsigned event);
  static constexpr uint64_t kEventPassUs = 900;

  // ---- permissions ---------------------------------------------------------------
  // The lines a client may change (bit n = gpio n): the daemon's default for
  // the board's revision, unless set_user_mask replaced it (as the daemon's
  // -x option does). Kept by reset().
  uint64_t user_mask() const;
  void set_user_mask(uint64_t mask);
  void use_default_user_mask();
  // Lines above 53 pass: the command's own range check answers for them.
  bool permitted(unsigned gpio) const;
  static uint64_t default_user_mask(uint32_t revision);

  // ---- pads, internals, delays -------------------------------------------------
  // PADS/PADG: pad 0 (gpio 0-27), 1 (28-45), 2 (46-53); 1-16 mA, read back as
  // the even value the hardware field holds. Power-on: 8 mA each.
  int set_pad_strength(unsigned pad, unsigned milliamps);
  int pad_strength(unsigned pad) const;
  // CGI/CSI: the daemon's internals word (stored, not acted on).
  uint32_t internals() const;
  void set_internals(uint32_t word);
  // Waits on this thread until the board's time is `delay_us` past the event
  // time (MICS, MILS): other clients and the board go on meanwhile. Returns
  // false when wake_sleepers() cut it short.
  bool sleep_for(uint64_t delay_us);
  // Ends every sleep_for now in progress (a server that stops).
  void wake_sleepers();

  // ---- I2C ------------------------------------------------------------------
  // Buses that exist (their device file could be opened). Default: bus 1.
  void set_buses(std::vector<unsigned> buses);
  void attach_i2c(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device);
  void detach_i2c(unsigned bus, unsigned address);
  int i2c_open(unsigned bus, unsigned address, unsigned flags);
  int i2c_close(unsigned handle);
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count);
  // Models the 100 kHz bus: a write of n bytes then takes (n + 1) * 90 µs
  // before the device sees it and the command answers. Off by default.
  void set_i2c_bus_timing(bool on);
  bool i2c_bus_timing() const;
  int open_i2c_handles() const;

  // ---- files (FO, FC, FR, FW, FS, FL) ----------------------------------------
  // The daemon's file commands, confined to a sandbox directory (file_sandbox.hpp).
  FileSandbox& files();

  // ---- identity ---------------------------------------------------------------
  uint32_t hardware_revision() const;  // 0xA02082 unless set
  void set_hardware_revision(uint32_t rev);
  static constexpr uint32_t kDaemonVersion = 79;

  // ---- record -------------------------------------------------------------
  void record_command(const CommandRecord& record);  // the server calls this
  std::vector<CommandRecord> commands() const;
  std::vector<LevelChange> level_changes() const;
  std::vector<LevelChange> level_changes(unsigned gpio) const;
  void clear_record();
  // The record keeps the most recent entries: at most `max_entries` commands
  // and as many level changes, and `max_ext_bytes` of command extensions
  // (defaults 1048576 and 64 MiB).
  void set_record_limits(size_t max_entries, size_t max_ext_bytes);

  // Back to the power-on state: all lines input with their power-on pulls
  // (up on 0-8, 34-36 and 46-53, none on 28-29, down on the others), output
  // latches low, no drivers, no filters or watchdogs, no hardware clock or
  // PWM, no I2C handles or open files, pending scheduled actions cancelled
  // (so a MICS or MILS in progress ends) and events not yet reported
  // dropped, record cleared; then the reset listeners run. The level changes
  // this makes are reported and go to the level listeners like any other,
  // and every open notification handle then gets one level report with the
  // new levels (so a client's idea of lines it does not watch is current
  // too). Attached I2C devices, buses, bus timing, the hardware revision and
  // the user mask, listeners, notification handles (with their masks and
  // events), the pipe directory, the file sandbox, pads, the internals word
  // and the tick stay.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigsim
