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
#include "pigsim/serial_device.hpp"
#include "pigsim/spi_device.hpp"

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
  // The board's state at any moment is what its actions make it by then,
  // however late the timer thread wakes: a call from outside (every read,
  // tick and mode query included) first runs the actions already due on its
  // own thread, each at its due time, one at a time and in order with the
  // timer thread; then it answers. catch_up() does only that (the server
  // calls it before each command).
  void catch_up();
  // For tests: `hook` runs on the timer thread, without any board lock, each
  // time an action falls due and before the thread runs it, as if the thread
  // woke that much later. Null removes it; when it returns, the hook it
  // replaced is not running.
  void set_timer_wake_hook(std::function<void(uint64_t due_us)> hook);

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
  // HC and HP connect the pin's clock or PWM channel (its alternative mode)
  // and run it; pins on the same clock or channel share it. Up to 25 kHz its
  // edges are on the timeline like any others; above, the pins show a steady
  // high (a duty of 0: low). What HC and HP last set on a pin's clock and PWM
  // channel (0 = stopped):
  struct HardwareOutput {
    unsigned clock_hz = 0;
    unsigned pwm_hz = 0;
    unsigned pwm_duty = 0;  // 0-1000000
  };
  HardwareOutput hardware_output(unsigned gpio) const;

  // ---- output functions -------------------------------------------------------
  // What the daemon remembers of a line's output: the function that drives it
  // (a MODES to another mode, a WRITE, PWM, SERVO, HP and HC change it, and
  // switching from one to another first stops the old one), the width
  // (dutycycle or pulse width) and the software PWM's range and frequency
  // index (defaults 255 and 5, that is 800 Hz), which the line keeps.
  enum class Function : unsigned { kUndefined, kWrite, kPwm, kServo, kHardwareClock, kHardwarePwm };
  struct LineFunction {
    Function function = Function::kUndefined;
    unsigned width = 0;
    unsigned range = 255;
    unsigned frequency_index = 5;
  };
  LineFunction line_function(unsigned gpio) const;

  // Software PWM and servo pulses on gpio 0-31 (PWM, PRS, PFS, SERVO), at
  // the daemon's 5 µs sample rate: every PWM line and servo rises at the same
  // grid points (multiples of its period from board time 0), PWM high for
  // floor(dutycycle x real range / range) samples of 5 µs, a servo for its
  // width rounded down to 5 µs every 20 ms. A change shows from the next
  // period on. Results are the daemon's: 0, the real range (PRS), the
  // frequency chosen (PFS), or a code.
  int set_pwm_dutycycle(unsigned gpio, unsigned dutycycle);
  int set_pwm_range(unsigned gpio, unsigned range);
  int set_pwm_frequency(unsigned gpio, unsigned frequency);
  int set_servo_pulsewidth(unsigned gpio, unsigned width);
  // PRG, PFG, PRRG, GDC, GPW: the daemon's answers for any function,
  // hardware ones included.
  int pwm_range(unsigned gpio) const;
  int pwm_frequency(unsigned gpio) const;
  int pwm_real_range(unsigned gpio) const;
  int pwm_dutycycle(unsigned gpio) const;
  int servo_pulsewidth(unsigned gpio) const;
  // A wave transmit starts: the first after power-on or after an HP with a
  // frequency needs the PWM peripheral for its clock, so every hardware PWM
  // line's channel is disabled and its function becomes undefined (modes are
  // kept). Later transmits change nothing.
  void wave_transmit_starts();

  // ---- a picture of the lines, for views -------------------------------------
  // Lines 0 to count-1 as the board's actions have made them so far, in one
  // call that waits for none of them (a live view that asked line by line,
  // many times a second, would make every call catch the board up).
  struct LineState {
    unsigned mode = 0;
    unsigned pull = 0;
    unsigned level = 0;
    bool driven = false;
    LineFunction function;
    HardwareOutput hardware;
  };
  std::vector<LineState> line_states(unsigned count) const;
  bool wave_running() const;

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
  // The daemon's NC: the handle is marked closing and freed at once, even
  // while its sink is stuck in a write to a reader that does not read; no
  // report starts after it returns, and the writer thread ends by itself
  // once the write in progress ends. The sink must stay usable until then
  // (a connection's sink checks that the connection is still open).
  int notify_close_without_wait(unsigned handle);
  bool notify_is_open(unsigned handle) const;
  // Waits until every report produced so far has been handed to its sink.
  bool wait_reports_delivered(double timeout_s = 5.0);
  // Gpio 0-31 that some open handle watches.
  uint32_t watched_bits() const;
  // Sends a watchdog report (flags 0x20 | gpio) to every handle watching gpio.
  void inject_watchdog(unsigned gpio);

  // ---- waiting for lines and events ------------------------------------------
  // Told of every change of a reported (filtered) level of gpio 0-31
  // (`changed_lines`, one bit a line) and of every event fired
  // (`fired_events`, bit n = event n). Called under the board's lock, in the
  // order things happen: it must be quick and must not call the board (set a
  // flag, wake a thread). After remove_wake_listener it is not called again.
  using WakeListener = std::function<void(uint32_t changed_lines, uint32_t fired_events)>;
  int add_wake_listener(WakeListener listener);
  void remove_wake_listener(int id);
  // Tells the wake listeners that the events in `events` fired. EVT's pass of
  // the alert loop (event_trigger) tells them itself, after its reports.
  void events_fired(uint32_t events);

  // ---- what the layers above keep with the board -----------------------------
  // One object of a layer above for the board's life (the daemon's stored
  // scripts): made by `make` on the first call with `key` (any address that
  // layer owns), then returned. reset() first calls its board_reset(); the
  // board destroys it first, newest first, while everything else still works.
  class Attachment {
   public:
    virtual ~Attachment() = default;
    virtual void board_reset() {}
  };
  Attachment& attachment(const void* key, const std::function<std::unique_ptr<Attachment>()>& make);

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
  bool i2c_attached(unsigned bus, unsigned address) const;
  int i2c_open(unsigned bus, unsigned address, unsigned flags);
  int i2c_close(unsigned handle);
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count);
  // Models the 100 kHz bus: each segment of n bytes then takes (n + 1) * 90 µs
  // (its address byte too) before the device sees it and the command
  // answers. Off by default.
  void set_i2c_bus_timing(bool on);
  bool i2c_bus_timing() const;
  int open_i2c_handles() const;
  // The bus and address of an open handle: 0, or -25.
  int i2c_target(unsigned handle, unsigned& bus, unsigned& address) const;
  // One transaction on `bus` (see I2cBus): repeated starts between the
  // segments, a stop after the last when `stop` is set or one failed; each
  // takes (bytes + 1) * byte_us, 0 untimed. Returns how many went through.
  size_t i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us);
  // A stop condition to the devices at `addresses` of `bus`.
  void i2c_stop(unsigned bus, const std::vector<unsigned>& addresses);
  // Bit-banging on SDA and SCL reaches the devices of `bus`; pairs not set
  // reach bus 1.
  void set_i2c_bus_lines(unsigned sda, unsigned scl, unsigned bus);
  unsigned i2c_bus_on_lines(unsigned sda, unsigned scl) const;

  // ---- bit-banged I2C (BI2CO/BI2CC) ------------------------------------------
  // Opening saves both lines' modes and releases them (input, the pull-ups
  // hold them high); closing gives the saved modes back. Daemon codes.
  int bb_i2c_open(unsigned sda, unsigned scl, unsigned baud);
  int bb_i2c_close(unsigned sda);
  struct BitBangI2cBus {
    unsigned scl = 0;
    unsigned half_period_us = 0;  // floor(500000 / baud)
  };
  // The open bus whose SDA is `sda`: 0, -2 or -108.
  int bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const;

  // ---- SPI -------------------------------------------------------------------
  // The main block (chip enables 0-1 on GPIO 8 and 7; MISO 9, MOSI 10, SCLK
  // 11) and the auxiliary one (chip enables 0-2 on 18, 17, 16; MISO 19, MOSI
  // 20, SCLK 21) through the daemon's 32 handles, with its checks, codes and
  // pin set-up. A transfer exchanges its bytes with the device on the main
  // block's chip enable (without one, every bit reads MISO's level), takes
  // the bus's time at the handle's speed and shows on the block's lines at
  // exact ticks: the chip enable for the whole transfer, SCLK, MOSI and MISO
  // for its first kSpiDrawnBytes bytes. Transfers on one block follow each
  // other. Above 500 kHz several edges share a microsecond.
  static constexpr size_t kSpiDrawnBytes = 256;
  void attach_spi(unsigned channel, std::shared_ptr<SpiDevice> device);
  void detach_spi(unsigned channel);
  int spi_open(unsigned channel, unsigned baud, uint32_t flags);
  int spi_close(unsigned handle);
  // Sends `count` bytes (zeros when `data` is null), fills `received` (when
  // not null) with what came back and answers once the transfer is over:
  // the count, or a daemon code.
  int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received);

  // ---- bit-bang SPI ----------------------------------------------------------
  // BSPIO, BSPIX and BSPIC on any four user lines, with the daemon's checks,
  // codes and timing; MISO is read from its line as the clock runs.
  int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags);
  int bb_spi_close(unsigned cs);
  int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received);

  // ---- serial ports ------------------------------------------------------------
  // A serial device exists while a part is attached at its name.
  void attach_serial(const std::string& device, std::shared_ptr<SerialDevice> part);
  void detach_serial(const std::string& device);
  int serial_open(const std::string& device, unsigned baud, unsigned flags);
  int serial_close(unsigned handle);
  int serial_write_byte(unsigned handle, unsigned byte);
  // Waits (in 50 ms naps, as the daemon does) while the output buffer is full.
  int serial_write(unsigned handle, const uint8_t* data, size_t count);
  int serial_read_byte(unsigned handle);
  int serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data);
  int serial_data_available(unsigned handle);
  // What the part at `device` sends (see SerialPorts): paced at the port's
  // baud rate, or arriving at once. Returns how many bytes were lost.
  size_t serial_send(const std::string& device, const uint8_t* data, size_t count, bool paced);
  unsigned serial_open_baud(const std::string& device) const;  // 0 while closed

  // SPI, bit-bang SPI and serial transfers take their bus's time (on by
  // default). Off, they complete at once: every edge of a transfer at the
  // present tick, serial bytes with no time between them (for fuzzing, where
  // a slow bus would only stall the search).
  void set_transfer_timing(bool on);
  bool transfer_timing() const;
  // Calls waiting for a transfer to end (SPI, bit-bang SPI, and SERW for room
  // in the output buffer) give up now with their error code. A stopping
  // server uses it: a bit-banged transfer at 50 baud may take hours.
  void interrupt_waits();

  // ---- BSC slave ---------------------------------------------------------------
  // BSCX: its pins, registers and transmit FIFO, with no master on the bus.
  // Fills the status word and the received bytes; the result is 4 + their count.
  int bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                   std::vector<uint8_t>& received);

  // ---- waves (daemon semantics; results are daemon codes) -----------------
  // One pulse of a wave: set the lines of `on`, clear those of `off` (gpio
  // 0-31; a line in both ends low), then wait `delay_us`.
  struct WavePulse {
    uint32_t on = 0;
    uint32_t off = 0;
    uint32_t delay_us = 0;
  };
  int wave_clear();  // WVCLR
  int wave_new();    // WVNEW
  // WVAG: overlays the pulses on the pending wave; its pulse count.
  int wave_add_generic(const std::vector<WavePulse>& pulses);
  // WVAS: a serial wave of `count` data bytes on gpio, idling high.
  int wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits, uint32_t offset_us,
                      const uint8_t* data, size_t count);
  int wave_create();  // WVCRE: the id
  // WVCAP: percentages of the wave memory the new wave takes (-81 outside 0-100).
  int wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent);
  int wave_delete(unsigned id);
  // WVTX (mode 0), WVTXR (1), WVTXM: 0 once, 1 repeat, 2 once and 3 repeat
  // after the current wave. The wave's control-block count.
  int wave_send(unsigned id, unsigned mode);
  int wave_chain(const uint8_t* bytes, size_t count);  // WVCHA
  int wave_tx_at();    // WVTAT: id, 9998 (not a wave) or 9999 (idle)
  int wave_busy();     // WVBSY: 1 or 0
  int wave_halt();     // WVHLT
  // WVSM, WVSP, WVSC with their sub-command (0 current, 1 highest, 2 maximum).
  enum WaveStat { kWaveMicros, kWavePulses, kWaveCbs };
  int wave_stat(WaveStat what, unsigned sub) const;

  // ---- bit-bang serial read ------------------------------------------------
  int bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits);  // SLRO
  // SLR: up to `max_bytes` (whole words) into `out`; the count.
  int bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out);
  int bb_serial_read_invert(unsigned gpio, unsigned invert);  // SLRI
  int bb_serial_read_close(unsigned gpio);                    // SLRC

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
  // At most `max_count` commands from sequence number `first_seq` on (the
  // oldest kept when that one was dropped), without copying the whole record.
  std::vector<CommandRecord> commands_since(uint64_t first_seq, size_t max_count) const;
  std::vector<LevelChange> level_changes() const;
  std::vector<LevelChange> level_changes(unsigned gpio) const;
  void clear_record();
  // The record keeps the most recent entries: at most `max_entries` commands
  // and as many level changes, and `max_ext_bytes` of command extensions
  // (defaults 1048576 and 64 MiB).
  void set_record_limits(size_t max_entries, size_t max_ext_bytes);

  // Back to the power-on state: attachments told first (stored scripts
  // halt), all lines input with their power-on pulls (up on 0-8, 34-36 and
  // 46-53, none on 28-29, down on the others), output latches low, no
  // drivers, no filters or watchdogs, no hardware clock or PWM, no I2C
  // handles or bit-banged buses, no SPI, bit-bang SPI or serial handles
  // (bytes under way dropped), no open files, the BSC slave off, pending
  // scheduled actions cancelled (so a MICS or MILS in progress ends) and
  // events not yet reported dropped, record cleared; then the reset
  // listeners run. The level changes this makes are reported and go to the
  // level listeners like any other, and every open notification handle then
  // gets one level report with the new levels (so a client's idea of lines
  // it does not watch is current too). Attached I2C, SPI and serial devices,
  // buses, bus and transfer timing, the hardware revision and the user mask,
  // listeners, notification handles (with their masks and events), the pipe
  // directory, the file sandbox, pads, the internals word and the tick stay.
  // Waves stop and are forgotten, their statistics go to 0, and serial
  // readers close.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigsim
