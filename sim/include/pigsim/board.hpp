// The simulated board: 54 GPIO lines, the daemon's microsecond tick, glitch and
// noise filters, notification handles, I2C buses with attachable devices, and a
// record of every command and level change. The socket server (server.hpp) and
// the device models drive it; tests use it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// A device on an I2C bus. write() is one write transaction of the bytes;
// returning false means the device did not acknowledge (-82 to the client).
class I2CDevice {
 public:
  virtual ~I2CDevice() = default;
  virtual bool write(const uint8_t* data, size_t count) = 0;
};

// Receives the board's notification reports (12-byte records) for one handle.
// Called on the board's threads; must not block for long and must not call back
// into the board.
using ReportSink = std::function<void(uint16_t seqno, uint16_t flags, uint32_t tick, uint32_t level)>;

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
  using Action = std::function<void()>;
  uint64_t schedule_at(uint64_t board_us, Action action);
  uint64_t schedule_in(uint64_t delay_us, Action action);
  void cancel(uint64_t id);

  // ---- lines (daemon semantics; results are daemon codes) ----------------
  int set_mode(unsigned gpio, unsigned mode);
  int get_mode(unsigned gpio) const;
  int set_pull(unsigned gpio, unsigned pud);
  int read(unsigned gpio) const;             // raw level 0/1, or -3
  int write(unsigned gpio, unsigned level);  // also switches the line to output
  uint32_t read_bank1() const;               // raw levels of gpio 0-31
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level);
  int set_glitch_filter(unsigned gpio, unsigned steady_us);
  int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us);
  int set_watchdog(unsigned gpio, unsigned timeout_ms);
  int hardware_clock(unsigned gpio, unsigned frequency);
  int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty);
  unsigned pull(unsigned gpio) const;
  unsigned glitch_steady(unsigned gpio) const;

  // ---- what drives lines from outside (device models, tests) -------------
  // An input line's level is its outside driver if it has one, else its pull;
  // a floating line (no pull, no driver) reads 0. An output line shows its
  // output level whatever drives it.
  void drive(unsigned gpio, unsigned level);
  void release(unsigned gpio);
  bool driven(unsigned gpio) const;

  // Called for every raw level change, without the board lock held, on the
  // thread that made the change. Returns an id for remove_level_listener.
  using LevelListener = std::function<void(unsigned gpio, unsigned level, uint32_t tick)>;
  int add_level_listener(LevelListener listener);
  void remove_level_listener(int id);

  // ---- notifications ------------------------------------------------------
  int notify_open(ReportSink sink);           // handle 0-31, or -24
  int notify_begin(unsigned handle, uint32_t bits);
  int notify_close(unsigned handle);
  // Gpio 0-31 that some open handle watches.
  uint32_t watched_bits() const;
  // Sends a watchdog report (flags 0x20 | gpio) to every handle watching gpio.
  void inject_watchdog(unsigned gpio);

  // ---- I2C ------------------------------------------------------------------
  // Buses that exist (their device file could be opened). Default: bus 1.
  void set_buses(std::vector<unsigned> buses);
  void attach_i2c(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device);
  void detach_i2c(unsigned bus, unsigned address);
  int i2c_open(unsigned bus, unsigned address, unsigned flags);
  int i2c_close(unsigned handle);
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count);
  // Models the 100 kHz bus: a write of n bytes then takes (n + 1) * 90 µs.
  void set_i2c_bus_timing(bool on);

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

  // Back to the power-on state: all lines input with their power-on pulls,
  // outputs low, no drivers, no filters or watchdogs, no I2C handles, record
  // cleared. Attached I2C devices, listeners and notification handles stay.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigsim
