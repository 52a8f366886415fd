// The kernel backend's fronts, one a command family; each works on the
// backend's units (kernel_core.hpp). Their members live in kernel_NAME.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pigsim/daemon_backend.hpp"

namespace pigsim {

// The fronts hold it only by reference, so an incomplete type is enough here; the bodies that
// reach into it need kernel_core.hpp.
struct KernelImpl;

// The single-line commands check their arguments, take k_.mutex and claim the line before they
// touch it, so a refused claim returns its code with nothing changed. get_mode and the two bank
// reads look without claiming.
class KernelLines : public LinesApi {
 public:
  explicit KernelLines(KernelImpl& k) : k_(k) {}
  int set_mode(unsigned gpio, unsigned mode) override;
  // A claimed line answers with its stored mode, an unclaimed one with the direction the chip
  // reports, so asking does not take the line.
  int get_mode(unsigned gpio) const override;
  // The new pull reaches the line through set_direction with the mode unchanged; if that fails,
  // the stored pull goes back to its former value.
  int set_pull(unsigned gpio, unsigned pud) override;
  int read(unsigned gpio) const override;
  int write(unsigned gpio, unsigned level) override;
  uint32_t read_bank1() const override;
  uint32_t read_bank2() const override;
  // Bank 2 starts at gpio 32, so its bit 5 is gpio 37. A line that cannot be claimed is skipped
  // and the answer is still 0.
  int write_bank(unsigned bank, uint32_t bits, unsigned level) override;
  // The pulse of 1 to 100 µs is a busy wait with k_.mutex held, so other work that needs the mutex
  // stands still until it ends.
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level) override;
  int set_watchdog(unsigned gpio, unsigned timeout_ms) override;

 private:
  KernelImpl& k_;
};

class KernelNotify : public NotifyApi {
 public:
  explicit KernelNotify(KernelImpl& k) : k_(k) {}
  int notify_open_batches(ReportBatchSink sink, uint64_t& serial) override;
  int notify_open_pipe() override;
  // The lines named in bits are claimed under k_.mutex, which is let go before the notify service
  // starts the handle.
  int notify_begin(unsigned handle, uint32_t bits) override;
  int notify_pause(unsigned handle) override;
  int notify_close_if(unsigned handle, uint64_t serial) override;
  int notify_close_without_wait(unsigned handle) override;
  int set_glitch_filter(unsigned gpio, unsigned steady_us) override;
  int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) override;
  int event_monitor(unsigned handle, uint32_t events) override;
  // Events gather as bits in fired_events and one timer pass, 900 µs after the first, sends them
  // all. Event 3 triggered twice before that pass goes out once.
  int event_trigger(unsigned event) override;
  // Tells only the wake listeners; unlike event_trigger it sends no event to the handles.
  void events_fired(uint32_t events) override;
  int add_wake_listener(WakeListener listener) override;
  void remove_wake_listener(int id) override;

 private:
  KernelImpl& k_;
};

// PWM, servo and hardware PWM share one SoftOutput a line, and its function says how width is to
// be read. A new function must therefore stop the old one first, through stop_soft.
class KernelPwm : public PwmApi {
 public:
  explicit KernelPwm(KernelImpl& k) : k_(k) {}
  // The duty is compared with the line's range under the mutex, since set_pwm_range can change
  // that range from another thread.
  int set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) override;
  // A running duty keeps its proportion: 128 of 255 becomes 1000 * 128 / 255 = 501 when the range
  // is set to 1000. The answer is the real range, not the one asked for.
  int set_pwm_range(unsigned gpio, unsigned range) override;
  int set_pwm_frequency(unsigned gpio, unsigned frequency) override;
  // Width 0 ends the pulses. Others are cut to the 5 µs grid only for the train: 1502 gives pulses
  // of 1500 µs, while servo_pulsewidth still answers 1502.
  int set_servo_pulsewidth(unsigned gpio, unsigned width) override;
  int pwm_range(unsigned gpio) const override;
  int pwm_frequency(unsigned gpio) const override;
  int pwm_real_range(unsigned gpio) const override;
  int pwm_dutycycle(unsigned gpio) const override;
  int servo_pulsewidth(unsigned gpio) const override;
  int hardware_clock(unsigned gpio, unsigned frequency) override;
  // The duty counts millionths of the period: 50 Hz with 75000 gives a period of 20000000 ns and a
  // pulse of 1500000 ns. The line is released only once the channel runs, so a failed start leaves
  // its claim as it was.
  int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) override;

 private:
  KernelImpl& k_;
};

// A handle is an index into k_.i2c_handles. These calls use i2c_mutex and not the lines' mutex, so
// a slow transfer does not hold up the gpio commands.
class KernelI2c : public I2cApi {
 public:
  explicit KernelI2c(KernelImpl& k) : k_(k) {}
  int i2c_open(unsigned bus, unsigned address, unsigned flags) override;
  int i2c_close(unsigned handle) override;
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count) override;
  int i2c_target(unsigned handle, unsigned& bus, unsigned& address) const override;
  // All or nothing: the answer is the number of segments or 0. Segments with differing addresses
  // are refused, and stop and byte_us have no effect.
  size_t i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) override;
  void i2c_stop(unsigned bus, const std::vector<unsigned>& addresses) override;
  bool i2c_bus_timing() const override { return false; }
  int bb_i2c_open(unsigned sda, unsigned scl, unsigned baud) override;
  int bb_i2c_close(unsigned sda) override;
  int bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const override;
  unsigned i2c_bus_on_lines(unsigned sda, unsigned scl) const override;
  int bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                   std::vector<uint8_t>& received) override;

 private:
  KernelImpl& k_;
};

class KernelSpi : public SpiApi {
 public:
  explicit KernelSpi(KernelImpl& k) : k_(k) {}
  int spi_open(unsigned channel, unsigned baud, uint32_t flags) override;
  int spi_close(unsigned handle) override;
  int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) override;
  int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) override;
  int bb_spi_close(unsigned cs) override;
  int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) override;

 private:
  KernelImpl& k_;
};

class KernelSerial : public SerialApi {
 public:
  explicit KernelSerial(KernelImpl& k) : k_(k) {}
  int serial_open(const std::string& device, unsigned baud, unsigned flags) override;
  int serial_close(unsigned handle) override;
  int serial_write_byte(unsigned handle, unsigned byte) override;
  int serial_write(unsigned handle, const uint8_t* data, size_t count) override;
  int serial_read_byte(unsigned handle) override;
  int serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) override;
  int serial_data_available(unsigned handle) override;
  int bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits) override;
  int bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) override;
  int bb_serial_read_invert(unsigned gpio, unsigned invert) override;
  int bb_serial_read_close(unsigned gpio) override;

 private:
  KernelImpl& k_;
};

// No wave can be sent from a timing thread with the daemon's exactness, so
// every wave command answers "unknown command", as a daemon without them.
class KernelWaves : public WavesApi {
 public:
  // KernelWaves has no field and no KernelImpl reference, so it keeps no wave from one call to the
  // next.
  int wave_clear() override;
  int wave_new() override;
  int wave_add_generic(const std::vector<WavePulse>& pulses) override;
  int wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits, uint32_t offset_us,
                      const uint8_t* data, size_t count) override;
  int wave_create() override;
  int wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent) override;
  int wave_delete(unsigned id) override;
  int wave_send(unsigned id, unsigned mode) override;
  int wave_chain(const uint8_t* bytes, size_t count) override;
  int wave_tx_at() override;
  int wave_busy() override;
  int wave_halt() override;
  int wave_stat(WaveStat what, unsigned sub) const override;
};

class KernelSystem : public SystemApi {
 public:
  explicit KernelSystem(KernelImpl& k) : k_(k) {}
  uint64_t now_us() const override;
  uint32_t tick() const override;
  uint32_t hardware_revision() const override;
  int set_pad_strength(unsigned pad, unsigned milliamps) override;
  int pad_strength(unsigned pad) const override;
  uint32_t internals() const override;
  void set_internals(uint32_t word) override;
  uint64_t user_mask() const override;
  bool permitted(unsigned gpio) const override;
  bool sleep_for(uint64_t delay_us) override;
  void wake_sleepers() override;
  // Empty, so a caller cannot count on it to end a wait.
  void interrupt_waits() override {}
  void catch_up() override {}
  void record_command(const CommandRecord&) override {}
  // The result is a reference, so the attachment has to outlive the call; make hands over
  // ownership through its unique_ptr.
  BackendAttachment& attachment(const void* key,
                                const std::function<std::unique_ptr<BackendAttachment>()>& make) override;
  void reset() override;

 private:
  KernelImpl& k_;
};

}  // namespace pigsim
