/// @file
/// The hardware access layer: the daemon's numbering for pins, directions,
/// pulls and edges; the abstract hardware interface; and the free functions
/// through which every device reaches the one process-wide hardware object.
#pragma once

#include <cstdint>
#include <string>

class hibCall;
class hibI2C;

/// The hardware access layer. The numbers of its enumerations equal the
/// daemon library's own, so they are passed through as they are.
namespace hibrix {

/// A Broadcom GPIO number (the "GPIO 17" of pinout charts, not the header
/// pin); 99 = not bound. Write `hibrix::bcm_t(17)`.
enum bcm_t : uint32_t {};
/// A line's direction.
enum io_t : uint32_t {
  IO_IN = 0,  ///< input
  IO_OUT = 1  ///< output
};
/// A line's pull resistor.
enum pud_t : uint32_t {
  PUD_OFF = 0,   ///< no pull
  PUD_DOWN = 1,  ///< pulled to ground
  PUD_UP = 2     ///< pulled to 3.3 V
};
/// Which edges of a line are reported.
enum edge_t : uint32_t {
  EDGE_RISING = 0,   ///< 0 to 1
  EDGE_FALLING = 1,  ///< 1 to 0
  EDGE_EITHER = 2    ///< both
};

/// The line number of a pin that is not bound to a line.
constexpr bcm_t BCM_UNBOUND = bcm_t(99);

/// The abstract hardware interface; hibLinux implements it over the daemon.
///
/// Every int result: non-negative is success or the value asked for,
/// negative is the daemon library's error code. Times are in microseconds
/// unless a name says otherwise.
class hibCore {
 public:
  /// Connects anew to the daemon at @p host and @p port; returns the
  /// connection handle or a negative code. A connection already held is not stopped.
  virtual int init(const std::string& host, const std::string& port) = 0;
  /// Sets the line's direction.
  virtual int set_io_mode(bcm_t pin, io_t mode) = 0;
  /// The line's mode (0 input, 1 output, or an alternative function).
  virtual int get_io_mode(bcm_t pin) = 0;
  /// Sets the line's pull.
  virtual int set_pud_mode(bcm_t pin, pud_t pud) = 0;
  /// Reports a level change only after the level has been steady for @p steady_us.
  virtual int set_glitch_filter(bcm_t pin, unsigned steady_us) = 0;
  /// Ignores changes until the level has been steady for @p steady_us, then
  /// reports them for @p active_us, and starts over.
  virtual int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us) = 0;
  /// The line's level: 0 or 1.
  virtual int get_level(bcm_t pin) = 0;
  /// Writes the level (0 or 1).
  virtual int set_level(bcm_t pin, unsigned level) = 0;
  /// A pulse of @p pulse_us (at most 100) at @p level.
  virtual int trigger_level(bcm_t pin, unsigned level, unsigned pulse_us) = 0;
  /// Waits up to @p timeout_s seconds for the edge: 1 when it came, 0 when not.
  virtual int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) = 0;
  /// Registers @p receiver for the line's edges; returns the callback id.
  virtual int set_callback(bcm_t pin, hibCall* receiver, edge_t edge) = 0;
  /// Cancels a callback registered by set_callback().
  virtual int cancel_callback(int callback_id) = 0;
  /// Opens the device's bus and address; the handle (or error) is also stored in the device.
  virtual int i2c_open(hibI2C& device) = 0;
  /// Closes the device's handle.
  virtual int i2c_close(hibI2C& device) = 0;
  /// Sends @p count bytes to the device as one write transaction.
  virtual int i2c_write_device(hibI2C& device, char* bytes, unsigned count) = 0;
  /// Hardware PWM at @p frequency Hz with @p duty out of 1000000, on a line that has it.
  virtual int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty) = 0;
  /// A hardware clock of @p frequency Hz on a line that has one.
  virtual int hardware_clock(bcm_t pin, unsigned frequency) = 0;
  /// The daemon's microsecond tick; it wraps every 2^32 µs (about 72 minutes).
  virtual uint32_t get_current_tick() = 0;
  /// The board's hardware revision code.
  virtual int get_hardware_revision() = 0;
  /// The daemon's version.
  virtual int get_pigpio_version() = 0;
  /// The client library's interface version; needs no connection.
  virtual unsigned pigpiod_if_version() = 0;
  /// Reports a daemon error code on the console; returns the code.
  virtual int show_error(int code) = 0;
  virtual ~hibCore() = default;
};

/// The process-wide hardware object; the first call connects to the daemon
/// (and catches SIGPIPE process-wide, see hibLinux::hibLinux()).
hibCore& get_instance();

/// @name Forwarders to the process-wide hardware object
/// Each calls the hibCore operation of the same name on get_instance() and
/// returns its result: non-negative is success or the value asked for,
/// negative the daemon library's error code.
///@{

/// Sets the line's direction.
int set_io_mode(bcm_t pin, io_t mode);
/// The line's mode.
int get_io_mode(bcm_t pin);
/// Sets the line's pull.
int set_pud_mode(bcm_t pin, pud_t pud);
/// Glitch filter of @p steady_us microseconds.
int set_glitch_filter(bcm_t pin, unsigned steady_us);
/// Noise filter of @p steady_us and @p active_us microseconds.
int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us);
/// The line's level: 0 or 1.
int get_level(bcm_t pin);
/// Writes the level (0 or 1).
int set_level(bcm_t pin, unsigned level);
/// A pulse of @p pulse_us microseconds at @p level. Takes the pulse length
/// before the level (hibCore::trigger_level takes the level first).
int trigger_level(bcm_t pin, unsigned pulse_us, unsigned level);
/// Waits up to @p timeout_s seconds for the edge: 1 when it came, 0 when not.
int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s);
/// Registers @p receiver for the line's edges; returns the callback id.
int set_callback(bcm_t pin, hibCall* receiver, edge_t edge);
/// Cancels a callback, and returns once no call of its receiver is in
/// flight on another thread (a receiver that cancels from inside its own
/// call does not wait for itself), so the receiver may then be destroyed.
int cancel_callback(int callback_id);
/// Opens an I2C device; the handle is stored in it.
int i2c_open(hibI2C& device);
/// Closes an I2C device.
int i2c_close(hibI2C& device);
/// One I2C write transaction of @p count bytes.
int i2c_write_device(hibI2C& device, char* bytes, unsigned count);
/// Hardware PWM: @p frequency in Hz, @p duty out of 1000000.
int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty);
/// A hardware clock of @p frequency Hz.
int hardware_clock(bcm_t pin, unsigned frequency);
/// The daemon's microsecond tick (wraps every 2^32 µs).
uint32_t get_current_tick();

///@}

/// Writes "error: " and the text, as one line on standard output.
void show_error(const std::string& text);
/// Writes "hint: " and the text, as one line on standard output.
void show_hint(const std::string& text);
/// Writes nothing.
void show_error(int code);  // writes nothing

/// Sleeps the calling thread for whole seconds; an interrupting signal does not shorten it.
void delay_seconds(unsigned seconds);
/// Sleeps the calling thread for milliseconds; 0 returns at once.
void delay_millis(unsigned millis);
/// Sleeps the calling thread for microseconds; 0 returns at once.
void delay_micros(unsigned micros);
/// A device's time in int milliseconds (a pulse, a buzz, a timer phase): the
/// same sleep as delay_millis, and none at all when it is 0 or negative.
void sleep_millis(int millis);
/// Never returns: sleeps ten seconds at a time while callbacks do the work.
[[noreturn]] void wait_loop();

/// The whole interval a delay asks nanosleep for.
struct delay_interval {
  uint64_t seconds;      ///< whole seconds
  uint64_t nanoseconds;  ///< the rest, below one second
};
/// @p seconds as an interval.
delay_interval split_seconds(unsigned seconds);
/// @p millis as an interval, without overflow.
delay_interval split_millis(unsigned millis);
/// @p micros as an interval, without overflow.
delay_interval split_micros(unsigned micros);
/// Sleeps the interval, resuming after EINTR with the time remaining.
void sleep_interval(delay_interval interval);

/// The edge trampoline registered with the daemon library: forwards to the
/// hibCall given as `user`. A null `user` writes "-- ONPULSE FAIL" and the line number.
void trigger(int handle, unsigned gpio, unsigned level, uint32_t tick, void* user);

/// Writes the banner and the daemon's, the board's and the interface's version numbers.
void greet();

/// The library's version, e.g. "0.1.0".
const char* version();
/// The banner line greet() starts with.
std::string banner();

}  // namespace hibrix
