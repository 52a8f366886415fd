/// @file
/// The hardware interface over the GPIO daemon.
#pragma once

#include "libhibrix.h"

namespace hibrix {

/// The hardware interface over the GPIO daemon, through its C client library
/// `libpigpiod_if2`: every operation is one call of that library. A negative
/// result is printed as "Error: " with the library's text and returned.
class hibLinux : public hibCore {
 public:
  /// Connects to the daemon at the client library's default address and port
  /// (PIGPIO_ADDR, else localhost; PIGPIO_PORT, else 8888). A failed
  /// connection prints "-- hibLinux(): FAIL" (one write).
  ///
  /// SIGPIPE: unless the program has set its disposition already, connecting
  /// installs a handler for it that does nothing, process-wide, so that a
  /// request to a daemon that has gone fails with the client library's code
  /// instead of killing the program. Every write to a pipe or socket without
  /// a reader then fails with EPIPE rather than ending the program. Programs
  /// it starts get SIGPIPE's default back at exec (a handler, unlike an
  /// ignored signal, does not survive it).
  hibLinux();
  /// Stops the connection, whatever the handle holds.
  ~hibLinux() override;
  hibLinux(const hibLinux&) = delete;
  hibLinux& operator=(const hibLinux&) = delete;

  int init(const std::string& host, const std::string& port) override;
  int set_io_mode(bcm_t pin, io_t mode) override;
  int get_io_mode(bcm_t pin) override;
  int set_pud_mode(bcm_t pin, pud_t pud) override;
  int set_glitch_filter(bcm_t pin, unsigned steady_us) override;
  int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us) override;
  int get_level(bcm_t pin) override;
  int set_level(bcm_t pin, unsigned level) override;
  int trigger_level(bcm_t pin, unsigned level, unsigned pulse_us) override;
  int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) override;
  int set_callback(bcm_t pin, hibCall* receiver, edge_t edge) override;
  int cancel_callback(int callback_id) override;
  int i2c_open(hibI2C& device) override;
  int i2c_close(hibI2C& device) override;
  int i2c_write_device(hibI2C& device, char* bytes, unsigned count) override;
  int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty) override;
  int hardware_clock(bcm_t pin, unsigned frequency) override;
  uint32_t get_current_tick() override;
  int get_hardware_revision() override;
  int get_pigpio_version() override;
  unsigned pigpiod_if_version() override;
  /// Writes "Error: " and the client library's text for the code; returns the code.
  int show_error(int code) override;

  /// The client library's code for a handle that holds no connection
  /// (pigif_unconnected_pi in its manual). Without a connection every
  /// operation that needs one returns it, reported like any other failure,
  /// and calls nothing in the library: some of its functions (callback_ex
  /// among them) index their tables with the handle unchecked.
  static constexpr int kNotConnected = -2011;

  /// How many requests the process has sent to the daemon, and how many of
  /// them it has seen answered (a failure is an answer too), over every
  /// connection, the connecting included and edge waits left out. A request
  /// that stays unanswered shows as sent > answered: hibDaemonWatch times it.
  struct request_count {
    uint64_t sent;      ///< requests sent
    uint64_t answered;  ///< requests that came back
  };
  /// The counts so far; safe to read from any thread.
  static request_count requests();

 protected:
  /// The connection handle; negative when connecting failed.
  int pi;

 private:
  int connect(const char* host, const char* port);
  // Routes a negative result through show_error (virtually), so an override reports it.
  int reported(int result) { return result < 0 ? show_error(result) : result; }
  bool connected() const { return pi >= 0; }
  // The library call's result, or kNotConnected without calling it; reported either way.
  template <class LibraryCall>
  int when_connected(LibraryCall call) {
    return reported(connected() ? counted(call) : kNotConnected);
  }
  // The library call's result; the call is counted in requests().
  template <class LibraryCall>
  static auto counted(LibraryCall call) {
    count_sent();
    auto result = call();
    count_answered();
    return result;
  }
  static void count_sent();
  static void count_answered();
};

}  // namespace hibrix
