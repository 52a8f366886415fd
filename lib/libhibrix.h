// The hardware access layer: the daemon's numbering for pins, directions,
// pulls and edges; the abstract hardware interface; and the free functions
// through which every device reaches the one process-wide hardware object.
#pragma once

#include <cstdint>
#include <string>

class hibCall;
class hibI2C;

namespace hibrix {

// The numbers equal the daemon library's own, so they are passed through as they are.
enum bcm_t : uint32_t {};                         // a Broadcom GPIO number; 99 = not bound
enum io_t : uint32_t { IO_IN = 0, IO_OUT = 1 };
enum pud_t : uint32_t { PUD_OFF = 0, PUD_DOWN = 1, PUD_UP = 2 };
enum edge_t : uint32_t { EDGE_RISING = 0, EDGE_FALLING = 1, EDGE_EITHER = 2 };

constexpr bcm_t BCM_UNBOUND = bcm_t(99);

// Every int result: non-negative is success or the value asked for,
// negative is the daemon library's error code.
class hibCore {
 public:
  virtual int init(const std::string& host, const std::string& port) = 0;
  virtual int set_io_mode(bcm_t pin, io_t mode) = 0;
  virtual int get_io_mode(bcm_t pin) = 0;
  virtual int set_pud_mode(bcm_t pin, pud_t pud) = 0;
  virtual int set_glitch_filter(bcm_t pin, unsigned steady_us) = 0;
  virtual int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us) = 0;
  virtual int get_level(bcm_t pin) = 0;
  virtual int set_level(bcm_t pin, unsigned level) = 0;
  virtual int trigger_level(bcm_t pin, unsigned level, unsigned pulse_us) = 0;
  virtual int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) = 0;
  virtual int set_callback(bcm_t pin, hibCall* receiver, edge_t edge) = 0;
  virtual int cancel_callback(int callback_id) = 0;
  virtual int i2c_open(hibI2C& device) = 0;
  virtual int i2c_close(hibI2C& device) = 0;
  virtual int i2c_write_device(hibI2C& device, char* bytes, unsigned count) = 0;
  virtual int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty) = 0;
  virtual int hardware_clock(bcm_t pin, unsigned frequency) = 0;
  virtual uint32_t get_current_tick() = 0;
  virtual int get_hardware_revision() = 0;
  virtual int get_pigpio_version() = 0;
  virtual unsigned pigpiod_if_version() = 0;
  virtual int show_error(int code) = 0;
  virtual ~hibCore() = default;
};

// The process-wide hardware object; the first call connects to the daemon.
hibCore& get_instance();

int set_io_mode(bcm_t pin, io_t mode);
int get_io_mode(bcm_t pin);
int set_pud_mode(bcm_t pin, pud_t pud);
int set_glitch_filter(bcm_t pin, unsigned steady_us);
int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us);
int get_level(bcm_t pin);
int set_level(bcm_t pin, unsigned level);
// Takes the pulse length before the level (hibCore::trigger_level takes the level first).
int trigger_level(bcm_t pin, unsigned pulse_us, unsigned level);
int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s);
int set_callback(bcm_t pin, hibCall* receiver, edge_t edge);
int cancel_callback(int callback_id);
int i2c_open(hibI2C& device);
int i2c_close(hibI2C& device);
int i2c_write_device(hibI2C& device, char* bytes, unsigned count);
int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty);
int hardware_clock(bcm_t pin, unsigned frequency);
uint32_t get_current_tick();

void show_error(const std::string& text);
void show_hint(const std::string& text);
void show_error(int code);  // writes nothing

void delay_seconds(unsigned seconds);
void delay_millis(unsigned millis);
void delay_micros(unsigned micros);
// A device's time in int milliseconds (a pulse, a buzz, a timer phase): the
// same sleep as delay_millis, and none at all when it is 0 or negative.
void sleep_millis(int millis);
[[noreturn]] void wait_loop();

// The whole interval a delay asks nanosleep for.
struct delay_interval {
  uint64_t seconds;
  uint64_t nanoseconds;
};
delay_interval split_seconds(unsigned seconds);
delay_interval split_millis(unsigned millis);
delay_interval split_micros(unsigned micros);
// Sleeps the interval, resuming after EINTR with the time remaining.
void sleep_interval(delay_interval interval);

// The edge trampoline registered with the daemon library: forwards to the
// hibCall given as `user`.
void trigger(int handle, unsigned gpio, unsigned level, uint32_t tick, void* user);

void greet();

// The library's version and the banner line greet() starts with.
const char* version();
std::string banner();

}  // namespace hibrix
